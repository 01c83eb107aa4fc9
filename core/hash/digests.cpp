/*
 * Computes CRC-32, MD5, SHA-1 and SHA-256 through libdeflate and a libcrypto loaded at run time,
 * and words digests as hexadecimal text. MultiDigest holds one CRC and three contexts per stream,
 * and it feeds a piece to each stream whose bit is set in the mask. For pieces of ParallelPiece
 * bytes or more, a worker thread runs the SHAs while the caller runs CRC and MD5, and two
 * semaphores join them before update returns. The order of use is construction, a check of
 * error(), any number of updates and one finish.
 */
#include "core/hash/digests.h"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <semaphore>
#include <system_error>
#include <thread>

#include "core/hash/libcrypto.h"
#include "core/text/messages.h"
#include "core/util/units.h"

namespace kestrom {

namespace {

// Below this many bytes a piece is hashed on one thread: waking the second costs more.
constexpr std::size_t ParallelPiece = 128 * KiB;

enum Algorithm { Md5, Sha1, Sha256, AlgorithmCount };
constexpr const char* AlgorithmNames[AlgorithmCount] = {"MD5", "SHA1", "SHA256"};

// An algorithm of the loaded libcrypto, fetched once: a fetch per context would cost more than
// hashing a small file. Null, with the error, when libcrypto refuses it.
const EVP_MD* algorithm(const Libcrypto& api, Algorithm which, DigestError& error)
{
    // The cache is shared by all threads, hence the mutex, and it is emptied when a different
    // libcrypto is passed in.
    static std::mutex mutex;
    static const Libcrypto* fetchedFrom = nullptr;
    static std::array<const EVP_MD*, AlgorithmCount> fetched{};
    const std::lock_guard lock(mutex);
    if (fetchedFrom != &api) {
        fetchedFrom = &api;
        fetched = {};
    }
    if (fetched[which] == nullptr)
        fetched[which] = api.mdFetch(nullptr, AlgorithmNames[which], nullptr);
    // A refused algorithm is not cached, so the next call asks libcrypto again.
    if (fetched[which] == nullptr)
        error = {DigestError::Problem::AlgorithmRefused, AlgorithmNames[which]};
    return fetched[which];
}

const Libcrypto* loadedApi(DigestError& error)
{
    std::string reason;
    const Libcrypto* api = libcrypto(&reason);
    if (api == nullptr)
        error = {DigestError::Problem::LibraryMissing, reason};
    return api;
}

struct ContextDeleter {
    const Libcrypto* api = nullptr;
    // Each context is freed through the api it was made with, which the deleter carries.
    void operator()(EVP_MD_CTX* ctx) const { api->ctxFree(ctx); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

// A context for `which`; null, with the error, when libcrypto refuses it.
Context newContext(const Libcrypto& api, Algorithm which, DigestError& error)
{
    const EVP_MD* md = algorithm(api, which, error);
    if (md == nullptr)
        return Context(nullptr, {&api});
    Context ctx(api.ctxNew(), {&api});
    // A context that cannot be created or initialised is freed here and reported as a refused
    // algorithm.
    if (!ctx || api.digestInit(ctx.get(), md, nullptr) != 1) {
        error = {DigestError::Problem::AlgorithmRefused, AlgorithmNames[which]};
        ctx.reset();
    }
    return ctx;
}

template <std::size_t N>
void finalDigest(const Libcrypto& api, EVP_MD_CTX* ctx, std::array<std::uint8_t, N>& out)
{
    unsigned int length = 0;
    api.digestFinal(ctx, out.data(), &length);
}

} // namespace

std::string hexDigest(std::span<const std::uint8_t> bytes)
{
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // High nibble first, in lower case, so byte 0xAB becomes "ab" and the text is twice the
        // byte count.
        text += "0123456789abcdef"[b >> 4];
        text += "0123456789abcdef"[b & 0xF];
    }
    return text;
}

std::string DigestError::message() const
{
    switch (problem) {
    case Problem::None:
        break;
    case Problem::LibraryMissing:
        return std::string(msg::LibcryptoMissing) + ": " + detail;
    case Problem::AlgorithmRefused:
        return msg::digestRefused(detail);
    }
    return {};
}

Sha1Result sha1Hex(std::initializer_list<std::span<const std::uint8_t>> pieces)
{
    Sha1Result result;
    const Libcrypto* api = loadedApi(result.error);
    if (api == nullptr)
        return result;
    const Context ctx = newContext(*api, Sha1, result.error);
    if (!ctx)
        return result;
    for (std::span<const std::uint8_t> piece : pieces)
        api->digestUpdate(ctx.get(), piece.data(), piece.size());
    std::array<std::uint8_t, 20> digest{};
    finalDigest(*api, ctx.get(), digest);
    result.hex = hexDigest(digest);
    return result;
}

std::string crc32Hex(std::uint32_t crc)
{
    std::string text(8, '0');
    // Digits fill from the right, so the text keeps its leading zeros: 0x1F gives 0000001F.
    for (int i = 7; i >= 0; --i, crc >>= 4)
        text[std::size_t(i)] = "0123456789ABCDEF"[crc & 0xF];
    return text;
}

struct MultiDigest::State {
    const Libcrypto* api = nullptr;
    DigestError error;
    // There are at most 32 streams, one bit each in the 32-bit mask that update takes.
    std::size_t streams = 0;
    std::vector<std::uint32_t> crc;
    std::vector<Context> md5;
    std::vector<Context> sha1;
    std::vector<Context> sha256;

    // The worker, the semaphores and the job fields hand one piece at a time to work. The caller
    // keeps owning jobData and waits for done before it returns.
    std::thread worker;
    std::binary_semaphore start{0};
    std::binary_semaphore done{0};
    const std::uint8_t* jobData = nullptr;
    std::size_t jobSize = 0;
    std::uint32_t jobStreams = 0;
    bool quit = false;

    void md5AndCrc(const std::uint8_t* data, std::size_t size, std::uint32_t mask)
    {
        for (std::size_t i = 0; i < streams; ++i) {
            if (mask >> i & 1) {
                crc[i] = libdeflate_crc32(crc[i], data, size);
                api->digestUpdate(md5[i].get(), data, size);
            }
        }
    }
    void shas(const std::uint8_t* data, std::size_t size, std::uint32_t mask)
    {
        for (std::size_t i = 0; i < streams; ++i) {
            if (mask >> i & 1) {
                api->digestUpdate(sha1[i].get(), data, size);
                api->digestUpdate(sha256[i].get(), data, size);
            }
        }
    }
    void work()
    {
        for (;;) {
            start.acquire();
            // quit is read only after start is acquired, so stopWorker must set it before
            // releasing the semaphore.
            if (quit)
                return;
            shas(jobData, jobSize, jobStreams);
            done.release();
        }
    }
    void stopWorker()
    {
        if (!worker.joinable())
            return;
        quit = true;
        start.release();
        worker.join();
    }
};

MultiDigest::MultiDigest(std::size_t streams) : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.api = loadedApi(s.error);
    if (s.api == nullptr)
        return;
    // Streams beyond 32 get no contexts, and their mask bits are never read.
    s.streams = std::min<std::size_t>(streams, 32);
    s.crc.assign(s.streams, 0);
    // The first algorithm refused is the one told.
    for (std::size_t i = 0; i < s.streams && !s.error; ++i) {
        s.md5.push_back(newContext(*s.api, Md5, s.error));
        if (!s.error)
            s.sha1.push_back(newContext(*s.api, Sha1, s.error));
        if (!s.error)
            s.sha256.push_back(newContext(*s.api, Sha256, s.error));
    }
    if (s.error) {
        // Nothing is hashed: every stream's digests stay zero.
        s.md5.clear();
        s.sha1.clear();
        s.sha256.clear();
        s.streams = 0;
    }
}

const DigestError& MultiDigest::error() const
{
    return m_state->error;
}

MultiDigest::~MultiDigest()
{
    m_state->stopWorker();
}

void MultiDigest::update(const std::uint8_t* data, std::size_t size, std::uint32_t streams)
{
    State& s = *m_state;
    // The worker starts on the first large piece and is kept for later ones. If the system gives
    // no thread, the piece is hashed here.
    if (size >= ParallelPiece && !s.worker.joinable()) {
        try {
            s.worker = std::thread([&s] { s.work(); });
        } catch (const std::system_error&) {
            // No second thread to be had: everything runs here.
        }
    }
    if (size < ParallelPiece || !s.worker.joinable()) {
        s.md5AndCrc(data, size, streams);
        s.shas(data, size, streams);
        return;
    }
    // The job fields are written before start is released, which makes them visible to the worker
    // once it acquires.
    s.jobData = data;
    s.jobSize = size;
    s.jobStreams = streams;
    s.start.release();
    s.md5AndCrc(data, size, streams);
    // Waiting for done keeps the caller from reusing data while the worker still reads it.
    s.done.acquire();
}

std::vector<Digest> MultiDigest::finish()
{
    State& s = *m_state;
    // The worker is stopped first, so no SHA update is still running when the contexts are
    // finalised. After a construction error, streams is 0 and the result is empty.
    s.stopWorker();
    std::vector<Digest> digests(s.streams);
    for (std::size_t i = 0; i < s.streams; ++i) {
        digests[i].crc32 = s.crc[i];
        finalDigest(*s.api, s.md5[i].get(), digests[i].md5);
        finalDigest(*s.api, s.sha1[i].get(), digests[i].sha1);
        finalDigest(*s.api, s.sha256[i].get(), digests[i].sha256);
    }
    return digests;
}

} // namespace kestrom
