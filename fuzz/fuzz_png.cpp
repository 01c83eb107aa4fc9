// Bytes as [options][PNG file]: bit 0 of the options byte asks for 8×16 tiles, bit 1 for a palette
// with one colour twice. The PNG reader refuses or decodes without reading out of bounds; an image
// it decodes is matched against a fixed target of 129 tiles (the last one short), and an accepted
// import replaces the target's first tiles and reports exactly the tiles whose bytes differ.
#include <cstring>
#include <span>
#include <vector>

#include "core/image/png_reader.h"
#include "core/image/tile_import.h"
#include "core/nes/tile_codec.h"
#include "fuzz/fuzz_support.h"

using namespace kestrom;

namespace {

std::vector<std::uint8_t> makeTarget()
{
    std::vector<std::uint8_t> bytes(128 * TileBytes + 5);
    std::uint32_t state = 1;
    for (std::uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const std::vector<std::uint8_t> target = makeTarget();
    const bool tall = (data[0] & 1) != 0;
    const TilePalette palette = (data[0] & 2) != 0
                                    ? TilePalette{0x000000, 0x555555, 0x555555, 0xFFFFFF}
                                    : DefaultTilePalette;

    TileImport sizeCheck;
    const PngReadResult png = readPng({data + 1, size - 1}, [&](std::size_t w, std::size_t h) {
        sizeCheck = checkTileSheetSize(w, h, tall, target.size());
        return sizeCheck.problem == TileImportProblem::None;
    });
    if (png.problem == PngProblem::Refused) {
        if (describeTileImport(sizeCheck, tall).empty())
            fuzz::fail("a refused size has no reason");
        return 0;
    }
    if (png.problem != PngProblem::None)
        return 0;
    const PixelImage& image = png.image;
    const std::size_t pixels = image.width * image.height;
    if ((image.indexed ? image.indices.size() : image.colours.size()) != pixels)
        fuzz::fail("the decoded pixels do not fill the image");

    const TileImport import = importTileSheet(image, target, tall, palette);
    if (import.problem != TileImportProblem::None) {
        if (describeTileImport(import, tall).empty() || !import.bytes.empty())
            fuzz::fail("a refused import has no reason or keeps bytes");
        return 0;
    }
    if (import.bytes.size() != std::min(import.tiles * TileBytes, target.size()))
        fuzz::fail("the new bytes do not cover the replaced tiles");
    std::size_t next = 0;
    for (std::size_t tile = 0; tile < import.tiles; ++tile) {
        const std::size_t at = tile * TileBytes;
        const std::size_t length = std::min(TileBytes, import.bytes.size() - at);
        const bool differs = std::memcmp(import.bytes.data() + at, target.data() + at, length) != 0;
        const bool listed = next < import.changedTiles.size() && import.changedTiles[next] == tile;
        if (differs != listed)
            fuzz::fail("the changed tiles are not the tiles whose bytes differ");
        next += listed ? 1 : 0;
    }
    if (next != import.changedTiles.size())
        fuzz::fail("a changed tile lies past the replaced ones");
    return 0;
}
