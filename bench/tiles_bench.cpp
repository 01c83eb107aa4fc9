// Throughput of the tile decoder and of the PNG writer behind `kestrom-cli tiles`, and of the PNG
// reader and tile import behind `kestrom-cli import-tiles`, on 2 MiB of CHR (131,072 tiles):
// every figure is bytes of CHR data per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "cli/indexed_png.h"
#include "core/image/png_reader.h"
#include "core/image/tile_import.h"
#include "core/nes/nes_palette.h"
#include "core/nes/tile_codec.h"

namespace {

constexpr std::size_t ChrBytes = 2 * 1024 * 1024;

const std::vector<std::uint8_t>& chr()
{
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> out(ChrBytes);
        std::uint64_t state = 2026;
        for (auto& b : out) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            b = static_cast<std::uint8_t>(state >> 56);
        }
        return out;
    }();
    return bytes;
}

// 2 MiB to colour indices, 16 tiles per row, into a sheet allocated once.
void BM_DecodeTiles(benchmark::State& state)
{
    const kestrom::TileLayout layout{std::size_t(state.range(0)), state.range(1) != 0};
    const kestrom::TileSheetShape shape = kestrom::shapeTileSheet(ChrBytes, layout);
    std::vector<std::uint8_t> sheet(shape.width * shape.height);
    for (auto _ : state) {
        kestrom::decodeTileBands(chr(), layout, 0, shape.bands, sheet.data(), shape.width);
        benchmark::DoNotOptimize(sheet.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(ChrBytes));
}
BENCHMARK(BM_DecodeTiles)->Args({16, 0})->Args({32, 1})->Unit(benchmark::kMillisecond);

// The PNG encode alone (libpng + zlib): the indices are decoded beforehand and only copied in.
void BM_PngEncodeAlone(benchmark::State& state)
{
    const kestrom::TileLayout layout;
    const kestrom::TileSheetShape shape = kestrom::shapeTileSheet(ChrBytes, layout);
    const std::vector<std::uint8_t> sheet = kestrom::decodeTileSheet(chr(), layout);
    const std::size_t bandBytes = shape.width * shape.bandHeight;
    std::size_t written = 0;
    for (auto _ : state) {
        written = 0;
        kestrom::cli::writeIndexedPng(
            shape.width, shape.height, kestrom::DefaultTilePalette, shape.bandHeight,
            [&](std::size_t band, std::uint8_t* out) {
                std::memcpy(out, sheet.data() + band * bandBytes, bandBytes);
            },
            [&](const std::uint8_t*, std::size_t size) {
                written += size;
                return true;
            });
    }
    state.counters["png_bytes"] = double(written);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(ChrBytes));
}
BENCHMARK(BM_PngEncodeAlone)->Unit(benchmark::kMillisecond);

// What `kestrom-cli tiles` does between loading and writing: decode band by band into the encoder.
void BM_DecodeAndEncode(benchmark::State& state)
{
    const kestrom::TileLayout layout;
    const kestrom::TileSheetShape shape = kestrom::shapeTileSheet(ChrBytes, layout);
    for (auto _ : state) {
        kestrom::cli::writeIndexedPng(
            shape.width, shape.height, kestrom::DefaultTilePalette, shape.bandHeight,
            [&](std::size_t band, std::uint8_t* out) {
                kestrom::decodeTileBands(chr(), layout, band, 1, out, shape.width);
            },
            [](const std::uint8_t*, std::size_t) { return true; });
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(ChrBytes));
}
BENCHMARK(BM_DecodeAndEncode)->Unit(benchmark::kMillisecond);

// What `kestrom-cli import-tiles` does between reading the PNG file and writing the ROM: decode
// the exported sheet, take its entries as colour numbers, encode and compare with the CHR.
void BM_ImportSheet(benchmark::State& state)
{
    const kestrom::TileLayout layout;
    const kestrom::TileSheetShape shape = kestrom::shapeTileSheet(ChrBytes, layout);
    std::vector<std::uint8_t> png;
    kestrom::cli::writeIndexedPng(
        shape.width, shape.height, kestrom::DefaultTilePalette, shape.bandHeight,
        [&](std::size_t band, std::uint8_t* out) {
            kestrom::decodeTileBands(chr(), layout, band, 1, out, shape.width);
        },
        [&](const std::uint8_t* data, std::size_t size) {
            png.insert(png.end(), data, data + size);
            return true;
        });
    for (auto _ : state) {
        const kestrom::PngReadResult read =
            kestrom::readPng(png, [](std::size_t, std::size_t) { return true; });
        const kestrom::TileImport import =
            kestrom::importTileSheet(read.image, chr(), false, kestrom::DefaultTilePalette);
        if (import.problem != kestrom::TileImportProblem::None || !import.changedTiles.empty())
            state.SkipWithError("the exported sheet did not import unchanged");
        benchmark::DoNotOptimize(import.bytes.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(ChrBytes));
}
BENCHMARK(BM_ImportSheet)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
