// Throughput of the core's hot paths: CRC-32, cataloguing 64 MiB in 1 KiB blocks, writing a
// 4 MiB ROM from rows, and making a BPS delta patch of run-heavy data. Every figure is bytes per
// second of data handled.

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/facts/rom_digests.h"
#include "core/patch/bps.h"
#include "core/rom/rom_image.h"
#include "core/rom/session.h"
#include "core/rows/block_row.h"
#include "core/rows/rom_writer.h"
#include "core/text/messages.h"

namespace {

using kestrom::KiB;
using kestrom::MiB;

constexpr std::size_t AreaBytes = 64 * MiB;
constexpr std::size_t CrcChunk = 1 * KiB;

// A folder under the system's temporary folder, removed with everything in it at exit.
class TempDir {
  public:
    TempDir()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrom-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

TempDir& tempDir()
{
    static TempDir dir;
    return dir;
}

// Deterministic pseudo-random bytes (splitmix64), fast enough that 64 MiB take a moment.
void fillRandom(std::uint8_t* out, std::size_t size, std::uint64_t seed)
{
    std::uint64_t state = seed;
    for (std::size_t i = 0; i < size; i += 8) {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (std::size_t b = 0; b < 8 && i + b < size; ++b)
            out[i + b] = static_cast<std::uint8_t>(z >> (8 * b));
    }
}

std::vector<std::uint8_t> randomBytes(std::size_t size, std::uint64_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    fillRandom(bytes.data(), bytes.size(), seed);
    return bytes;
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Raw data (no iNES magic) of 64 MiB. With `distinctBlocks` > 0 every 1 KiB block is a copy of one
// of that many patterns, so nearly every block is a duplicate of an earlier one.
std::vector<std::uint8_t> rawData(std::size_t distinctBlocks)
{
    std::vector<std::uint8_t> bytes = randomBytes(AreaBytes, 1);
    if (distinctBlocks > 0) {
        const std::size_t blocks = AreaBytes / KiB;
        for (std::size_t i = distinctBlocks; i < blocks; ++i) {
            const std::size_t source = (i * 2654435761u) % distinctBlocks;
            std::copy_n(bytes.begin() + source * KiB, KiB, bytes.begin() + i * KiB);
        }
    }
    bytes[0] = 0; // never the iNES magic
    return bytes;
}

// A 64 MiB raw file in the temporary folder (and so in the page cache).
const std::filesystem::path& rawFile(const char* name, std::size_t distinctBlocks)
{
    static std::map<std::string, std::filesystem::path> files;
    auto& path = files[name];
    if (path.empty()) {
        path = tempDir().path() / name;
        writeFile(path, rawData(distinctBlocks));
    }
    return path;
}

// A session holding a 64 MiB raw file loaded from disk, catalogued at 1 KiB.
std::unique_ptr<kestrom::Session> loadedSession(const char* name, std::size_t distinctBlocks)
{
    const auto& path = rawFile(name, distinctBlocks);
    auto session = std::make_unique<kestrom::Session>();
    session->prgBlockKB = session->chrBlockKB = 1;
    if (!kestrom::ComputeBlocks(*session, path) || session->image.prgBytes != AreaBytes ||
        session->prg.count != AreaBytes / KiB) {
        std::fprintf(stderr, "loading %s failed\n", path.c_str());
        std::exit(1);
    }
    return session;
}

kestrom::Session& distinctSession()
{
    static const auto session = loadedSession("distinct.bin", 0);
    return *session;
}

kestrom::Session& duplicateSession()
{
    static const auto session = loadedSession("duplicates.bin", 1024);
    return *session;
}

const std::vector<std::uint8_t>& crcBuffer()
{
    static const auto buffer = randomBytes(AreaBytes, 2);
    return buffer;
}

// --- CRC-32 in 1 KiB calls: the core's wrapper against libdeflate called directly -------------

void BM_Crc32_Kestrom(benchmark::State& state)
{
    const auto& buffer = crcBuffer();
    for (auto _ : state) {
        std::uint32_t sum = 0;
        for (std::size_t offset = 0; offset < buffer.size(); offset += CrcChunk)
            sum ^= kestrom::Crc32(buffer.data() + offset, CrcChunk);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(buffer.size()));
}
BENCHMARK(BM_Crc32_Kestrom)->Unit(benchmark::kMillisecond);

void BM_Crc32_LibdeflateRaw(benchmark::State& state)
{
    const auto& buffer = crcBuffer();
    for (auto _ : state) {
        std::uint32_t sum = 0;
        for (std::size_t offset = 0; offset < buffer.size(); offset += CrcChunk)
            sum ^= libdeflate_crc32(0, buffer.data() + offset, CrcChunk);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(buffer.size()));
}
BENCHMARK(BM_Crc32_LibdeflateRaw)->Unit(benchmark::kMillisecond);

// --- Cataloguing 64 MiB raw data at 1 KiB (65,536 blocks) next to its CRC pass alone ----------

void crcPass(benchmark::State& state, const kestrom::Session& session)
{
    const std::uint8_t* area = session.image.DataArea();
    for (auto _ : state) {
        std::uint32_t sum = 0;
        for (std::size_t offset = 0; offset < AreaBytes; offset += KiB)
            sum ^= kestrom::Crc32(area + offset, KiB);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(AreaBytes));
}

void recompute(benchmark::State& state, kestrom::Session& session)
{
    session.prgBlockKB = session.chrBlockKB = 1;
    for (auto _ : state) {
        kestrom::RecomputeBlocks(session);
        benchmark::DoNotOptimize(session.prg.dup.data());
    }
    std::size_t duplicates = 0;
    for (std::uint32_t i = 0; i < session.prg.count; ++i)
        duplicates += session.prg.dup[i] != kestrom::NoDuplicate;
    state.counters["blocks"] = session.prg.count;
    state.counters["duplicates"] = double(duplicates);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(AreaBytes));
}

void BM_CrcPass_64MiB_1KiB_Distinct(benchmark::State& state)
{
    crcPass(state, distinctSession());
}
void BM_Recompute_64MiB_1KiB_Distinct(benchmark::State& state)
{
    recompute(state, distinctSession());
}
void BM_CrcPass_64MiB_1KiB_Duplicates(benchmark::State& state)
{
    crcPass(state, duplicateSession());
}
void BM_Recompute_64MiB_1KiB_Duplicates(benchmark::State& state)
{
    recompute(state, duplicateSession());
}
BENCHMARK(BM_CrcPass_64MiB_1KiB_Distinct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recompute_64MiB_1KiB_Distinct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrcPass_64MiB_1KiB_Duplicates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recompute_64MiB_1KiB_Duplicates)->Unit(benchmark::kMillisecond);

// The whole load as the window's fill does it: read the 64 MiB file (from the page cache) into the
// image, which first hands the previous load's pages back, then catalogue it.
void BM_ComputeBlocks_64MiB_1KiB_FromFile(benchmark::State& state)
{
    kestrom::Session& session = distinctSession();
    const auto& path = rawFile("distinct.bin", 0);
    session.prgBlockKB = session.chrBlockKB = 1;
    for (auto _ : state) {
        if (!kestrom::ComputeBlocks(session, path)) {
            state.SkipWithError("loading failed");
            break;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(AreaBytes));
}
BENCHMARK(BM_ComputeBlocks_64MiB_1KiB_FromFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Digests of a 64 MiB file ------------------------------------------------------------------
// `info`'s pass: one read of the file (from the page cache), CRC-32, MD5, SHA-1 and SHA-256 of
// every part; a raw file's parts are all the same bytes, so each algorithm runs once over them.
void BM_DigestRomFile_64MiB(benchmark::State& state)
{
    const auto& path = rawFile("distinct.bin", 0);
    for (auto _ : state) {
        kestrom::RomFileDigests digests;
        if (kestrom::digestRomFile(path, digests)) {
            state.SkipWithError("digesting the file failed");
            break;
        }
        benchmark::DoNotOptimize(digests);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(AreaBytes));
}
BENCHMARK(BM_DigestRomFile_64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor to compare with: the same four digests of the same bytes already in one buffer,
// OpenSSL's EVP one algorithm after the other and libdeflate's CRC-32, on one thread.
void BM_DigestsAlone_64MiB_OneBuffer(benchmark::State& state)
{
    const std::vector<std::uint8_t> bytes = rawData(0);
    const EVP_MD* const algorithms[] = {EVP_md5(), EVP_sha1(), EVP_sha256()};
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(libdeflate_crc32(0, bytes.data(), bytes.size()));
        for (const EVP_MD* algorithm : algorithms) {
            EVP_DigestInit_ex(context.get(), algorithm, nullptr);
            EVP_DigestUpdate(context.get(), bytes.data(), bytes.size());
            EVP_DigestFinal_ex(context.get(), digest, &length);
            benchmark::DoNotOptimize(digest);
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(AreaBytes));
}
BENCHMARK(BM_DigestsAlone_64MiB_OneBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Writing a 4 MiB ROM from all its input rows ----------------------------------------------
// The ROM is a large multicart shape that still fits an iNES 1.0 header: 3 MiB PRG (192 x 16 KiB)
// and 1 MiB CHR (128 x 8 KiB), 4 MiB of data plus the 16-byte header.

constexpr std::size_t WritePrgBytes = 3 * MiB;
constexpr std::size_t WriteChrBytes = 1 * MiB;

kestrom::Session& romSession()
{
    static const auto session = [] {
        std::vector<std::uint8_t> file =
            randomBytes(kestrom::HeaderSize + WritePrgBytes + WriteChrBytes, 3);
        const std::uint8_t header[16] = {'N',
                                         'E',
                                         'S',
                                         0x1A,
                                         WritePrgBytes / kestrom::PrgUnit,
                                         WriteChrBytes / kestrom::ChrUnit,
                                         0x40,
                                         0x00};
        std::copy(std::begin(header), std::end(header), file.begin());
        const auto path = tempDir().path() / "rom4m.nes";
        writeFile(path, file);
        auto s = std::make_unique<kestrom::Session>();
        if (!kestrom::ComputeBlocks(*s, path) || s->image.prgBytes != WritePrgBytes ||
            s->image.chrBytes != WriteChrBytes) {
            std::fprintf(stderr, "loading %s failed\n", path.c_str());
            std::exit(1);
        }
        return s;
    }();
    return *session;
}

// Argument: the rows' block size in KiB. The writer syncs the file to disk on every save.
void BM_WriteRom_4MiB(benchmark::State& state)
{
    kestrom::Session& session = romSession();
    const auto blockKB = static_cast<std::uint32_t>(state.range(0));
    session.prgBlockKB = session.chrBlockKB = blockKB;
    kestrom::RecomputeBlocks(session);
    std::vector<kestrom::BlockRow> rows;
    for (std::size_t i = 0; i < kestrom::inputRowCount(session); ++i)
        rows.push_back(kestrom::inputRowAt(session, blockKB, i));

    // The target exists beforehand: every iteration replaces an earlier save of the same ROM.
    const auto target = tempDir().path() / "written.nes";
    writeFile(target, {});
    kestrom::RecordingSink sink;
    for (auto _ : state) {
        if (!kestrom::WriteRomFromRows(session.image, rows, target, sink) ||
            !sink.messages.empty()) {
            state.SkipWithError(sink.messages.empty() ? "writing the ROM failed"
                                                      : sink.messages.front().c_str());
            break;
        }
    }
    std::error_code ec;
    const auto written = std::filesystem::file_size(target, ec);
    if (ec || written != kestrom::HeaderSize + WritePrgBytes + WriteChrBytes)
        state.SkipWithError("written ROM has the wrong size");
    state.counters["rows"] = double(rows.size());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(written));
}
BENCHMARK(BM_WriteRom_4MiB)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 256 KiB of runs of one byte (1 to 3 bytes, or 4 to 599), and a copy with one run in 20
// lengthened, shortened or refilled so the data after it moves: the encoding alone, without
// starting a process.
void BM_BpsDelta_Runs256KiB(benchmark::State& state)
{
    std::uint32_t seed = 25;
    const auto next = [&](std::uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> target;
    while (source.size() < 256 * KiB) {
        const auto value = static_cast<std::uint8_t>(next(256));
        const std::size_t length = next(4) < 3 ? 1 + next(3) : 4 + next(596);
        source.insert(source.end(), length, value);
        if (next(20) == 0)
            target.insert(target.end(), 1 + next(600), static_cast<std::uint8_t>(next(256)));
        else
            target.insert(target.end(), length, value);
    }
    std::size_t patchBytes = 0;
    for (auto _ : state)
        patchBytes = kestrom::createBpsDelta(source, target).bytes.size();
    state.counters["patch_bytes"] = double(patchBytes);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(target.size()));
}
BENCHMARK(BM_BpsDelta_Runs256KiB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
