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
#include "core/nes/load_plan.h"
#include "core/text/messages.h"

namespace kestrom {

namespace {

// Below this many bytes a piece is hashed on one thread: waking the second costs more.
constexpr std::size_t ParallelPiece = 128 * KiB;
constexpr std::size_t ReadChunk = 1 * MiB;

enum Algorithm { Md5, Sha1, Sha256, AlgorithmCount };
constexpr const char* AlgorithmNames[AlgorithmCount] = {"MD5", "SHA1", "SHA256"};

// An algorithm of the loaded libcrypto, fetched once: a fetch per context would cost more than
// hashing a small file. Null, with the error, when libcrypto refuses it.
const EVP_MD* algorithm(const Libcrypto& api, Algorithm which, DigestError& error)
{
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

std::string DigestFileError::message(std::string_view what) const
{
    return file ? file.message(what) : digest.message();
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
    for (int i = 7; i >= 0; --i, crc >>= 4)
        text[std::size_t(i)] = "0123456789ABCDEF"[crc & 0xF];
    return text;
}

struct MultiDigest::State {
    const Libcrypto* api = nullptr;
    DigestError error;
    std::size_t streams = 0;
    std::vector<std::uint32_t> crc;
    std::vector<Context> md5;
    std::vector<Context> sha1;
    std::vector<Context> sha256;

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
    s.jobData = data;
    s.jobSize = size;
    s.jobStreams = streams;
    s.start.release();
    s.md5AndCrc(data, size, streams);
    s.done.acquire();
}

std::vector<Digest> MultiDigest::finish()
{
    State& s = *m_state;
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

namespace {

// A part of a file as at most two byte ranges (ROM: PRG, then CHR when they are not adjacent).
struct Span {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool operator==(const Span&) const = default;
};
struct PartRanges {
    std::array<Span, 2> spans{};
    std::size_t count = 0;

    void add(Span s)
    {
        if (s.begin >= s.end)
            return;
        if (count > 0 && spans[count - 1].end == s.begin)
            spans[count - 1].end = s.end;
        else
            spans[count++] = s;
    }
    bool contains(std::uint64_t offset) const
    {
        for (std::size_t i = 0; i < count; ++i)
            if (offset >= spans[i].begin && offset < spans[i].end)
                return true;
        return false;
    }
    bool operator==(const PartRanges& other) const
    {
        return count == other.count &&
               std::equal(spans.begin(), spans.begin() + count, other.spans.begin());
    }
};

Span clipped(std::uint64_t offset, std::uint64_t length, std::uint64_t size)
{
    const std::uint64_t begin = std::min(offset, size);
    return {begin, begin + std::min(length, size - begin)};
}

} // namespace

DigestFileError digestRomFile(const std::filesystem::path& path, RomFileDigests& result,
                              std::optional<std::uint32_t> rawPrgKB)
{
    const InputFile in(path);
    if (!in.isOpen())
        return in.error();
    return digestRomFile(in, path, result, rawPrgKB);
}

DigestFileError digestRomFile(const InputFile& in, const std::filesystem::path& path,
                              RomFileDigests& result, std::optional<std::uint32_t> rawPrgKB)
{
    std::uint64_t size = in.size();
    // A file that does not report its size is read whole first, so its size is known.
    std::vector<std::uint8_t> whole;
    if (size == 0) {
        for (;;) {
            const std::size_t had = whole.size();
            whole.resize(had + ReadChunk);
            const ReadResult read = readFully(in.fd(), whole.data() + had, ReadChunk, had);
            if (read.error != 0)
                return FileError::system(read.error, path);
            whole.resize(had + read.bytes);
            if (whole.size() > MaxUnsizedRead)
                return FileError{FileError::Problem::SizeUnknownTooLarge, 0, path};
            if (read.bytes < ReadChunk)
                break;
        }
        size = whole.size();
    }
    const auto readAt = [&](std::uint8_t* buffer, std::size_t length, std::uint64_t offset) {
        if (whole.empty() && size > 0)
            return readFully(in.fd(), buffer, length, offset);
        const std::size_t n =
            std::size_t(std::min<std::uint64_t>(length, size - std::min(offset, size)));
        std::copy_n(whole.data() + offset, n, buffer);
        return ReadResult{n, 0};
    };

    HeaderBytes header{};
    const ReadResult headerRead = readAt(header.data(), header.size(), 0);
    if (headerRead.error != 0)
        return FileError::system(headerRead.error, path);
    result.facts = decodeHeader(header, size);
    const LoadPlan plan = planLoad(result.facts, rawPrgKB);
    const bool raw = result.facts.format() == RomFormat::Raw;

    std::array<PartRanges, RomPartCount> parts{};
    const Span prg = clipped(plan.prgOffset, plan.prgLength, size);
    const Span chr = clipped(plan.chrOffset, plan.chrLength, size);
    result.prgBytes = prg.end - prg.begin;
    result.chrBytes = chr.end - chr.begin;
    parts[std::size_t(RomPart::File)].add({0, size});
    parts[std::size_t(RomPart::Headerless)].add(
        {raw ? 0 : std::min<std::uint64_t>(HeaderSize, size), size});
    parts[std::size_t(RomPart::Rom)].add(prg);
    parts[std::size_t(RomPart::Rom)].add(chr);
    parts[std::size_t(RomPart::Prg)].add(prg);
    parts[std::size_t(RomPart::Chr)].add(chr);

    // Parts that are the same bytes share one stream.
    std::array<std::size_t, RomPartCount> streamOf{};
    std::vector<PartRanges> streams;
    for (std::size_t p = 0; p < RomPartCount; ++p) {
        const auto same = std::find(streams.begin(), streams.end(), parts[p]);
        streamOf[p] = std::size_t(same - streams.begin());
        if (same == streams.end())
            streams.push_back(parts[p]);
    }
    // Offsets where the set of streams a byte belongs to may change.
    std::vector<std::uint64_t> cuts;
    for (const PartRanges& ranges : streams)
        for (std::size_t i = 0; i < ranges.count; ++i)
            cuts.insert(cuts.end(), {ranges.spans[i].begin, ranges.spans[i].end});
    std::sort(cuts.begin(), cuts.end());

    MultiDigest digest(streams.size());
    if (digest.error())
        return digest.error();
    std::vector<std::uint8_t> buffer(
        std::min<std::uint64_t>(ReadChunk, std::max<std::uint64_t>(size, 1)));
    std::uint64_t offset = 0;
    while (offset < size) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(buffer.size(), size - offset));
        const ReadResult read = readAt(buffer.data(), want, offset);
        if (read.error != 0)
            return FileError::system(read.error, path);
        if (read.bytes < want)
            return FileError{FileError::Problem::Shrunk, 0, path};
        std::uint64_t at = offset;
        const std::uint64_t chunkEnd = offset + want;
        while (at < chunkEnd) {
            const auto next = std::upper_bound(cuts.begin(), cuts.end(), at);
            const std::uint64_t pieceEnd =
                next == cuts.end() ? chunkEnd : std::min(*next, chunkEnd);
            std::uint32_t mask = 0;
            for (std::size_t s = 0; s < streams.size(); ++s)
                if (streams[s].contains(at))
                    mask |= 1u << s;
            if (mask != 0)
                digest.update(buffer.data() + (at - offset), std::size_t(pieceEnd - at), mask);
            at = pieceEnd;
        }
        offset = chunkEnd;
    }
    const std::vector<Digest> digests = digest.finish();
    for (std::size_t p = 0; p < RomPartCount; ++p)
        result.parts[p] = digests[streamOf[p]];
    return {};
}

} // namespace kestrom
