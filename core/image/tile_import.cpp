/*
 * Turns a decoded picture into tile bytes for a target of tile data, and explains any refusal.
 * checkTileSheetSize compares the picture's dimensions with the target's tile count.
 * importTileSheet repeats that check and maps every pixel to a colour number 0-3, either straight
 * from indexed entries or by exact colour match through ColourMatcher. It then encodes the numbers
 * with encodeTileSheet and compares the result tile by tile with the target. findForeignTiles
 * locates pixels that matched no colour, and describeTileImport and pixelColourText turn a
 * TileImport's problem fields into messages.
 */
#include "core/image/tile_import.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "core/nes/tile_codec.h"
#include "core/text/messages.h"

namespace kestrom {

namespace {

// Marks a pixel that matches none of the palette's colours; colour numbers are 0-3, so 0xFF is
// never mistaken for one.
constexpr std::uint8_t NoColour = 0xFF;

// Widens a 0xRRGGBB value to 16 bits a channel with full alpha, the same × 257 widening readPng
// applies, so red 0x12 becomes 0x1212 and compares equal with an 8-bit PNG pixel.
PixelColour opaque(std::uint32_t rgb)
{
    return {static_cast<std::uint16_t>((rgb >> 16 & 0xFF) * 257),
            static_cast<std::uint16_t>((rgb >> 8 & 0xFF) * 257),
            static_cast<std::uint16_t>((rgb & 0xFF) * 257), 0xFFFF};
}

// The colour number of one pixel colour, or NoColour.
class ColourMatcher {
  public:
    explicit ColourMatcher(const TilePalette& palette)
    {
        for (std::size_t i = 0; i < palette.size(); ++i)
            m_colours[i] = opaque(palette[i]);
    }
    // Any pixel with alpha 0 is colour 0, whatever its red, green and blue. Otherwise all four
    // channels must match exactly, so a half-transparent pixel (alpha 0x8080) matches nothing and
    // gives NoColour.
    std::uint8_t operator()(const PixelColour& colour) const
    {
        if (colour.alpha == 0)
            return 0;
        for (std::size_t i = 0; i < m_colours.size(); ++i)
            if (colour == m_colours[i])
                return static_cast<std::uint8_t>(i);
        return NoColour;
    }

  private:
    std::array<PixelColour, 4> m_colours;
};

// A palette entry past the end of the PLTE chunk shows as opaque black, as decoders draw it.
PixelColour entryColour(const PixelImage& image, std::uint8_t entry)
{
    return entry < image.palette.size() ? image.palette[entry] : PixelColour{0, 0, 0, 0xFFFF};
}

// The top-left pixel of `tile` on a sheet of `columns` cells a row.
TileOrigin tileOrigin(std::size_t tile, std::size_t columns, bool tall)
{
    // When tall, a cell holds two stacked tiles, 2k on top and 2k+1 below. With 8-pixel tiles,
    // tall, 4 columns and tile 11: cell 5, half 1, so x = 8 × 1 = 8 and y = 1 × 16 + 8 = 24.
    const std::size_t cell = tall ? tile / 2 : tile;
    const std::size_t half = tall ? tile % 2 : 0;
    return {TileSide * (cell % columns),
            (cell / columns) * TileSide * (tall ? 2 : 1) + half * TileSide};
}

// Finds the tiles that hold a pixel without a colour number: the first one's first such pixel (in
// reading order) and how many there are.
void findForeignTiles(const PixelImage& image, std::span<const std::uint8_t> numbers, bool tall,
                      TileImport& result)
{
    const std::size_t columns = image.width / TileSide;
    // Scanning imageTiles tiles covers every cell of the sheet, because checkTileSheetSize derived
    // imageTiles from the full width and height.
    for (std::size_t tile = 0; tile < result.imageTiles; ++tile) {
        const TileOrigin origin = tileOrigin(tile, columns, tall);
        bool found = false;
        // A tile's scan stops at its first row holding NoColour, so badTiles counts tiles, not
        // pixels.
        for (std::size_t y = origin.y; y < origin.y + TileSide && !found; ++y) {
            const std::uint8_t* row = numbers.data() + y * image.width + origin.x;
            const std::uint8_t* bad = std::find(row, row + TileSide, NoColour);
            if (bad == row + TileSide)
                continue;
            found = true;
            // Only the first bad tile records its place and colour; later ones just add to
            // badTiles.
            if (result.badTiles++ == 0) {
                const std::size_t at = y * image.width + origin.x + std::size_t(bad - row);
                result.problem = TileImportProblem::ForeignColour;
                result.tile = tile;
                result.x = at % image.width;
                result.y = y;
                // The reported colour is the pixel as decoded; for an indexed image that is the
                // colour its entry shows, not the entry number.
                result.colour =
                    image.indexed ? entryColour(image, image.indices[at]) : image.colours[at];
            }
        }
    }
}

} // namespace

TileImport checkTileSheetSize(std::size_t width, std::size_t height, bool tall,
                              std::size_t targetBytes)
{
    TileImport result;
    result.width = width;
    result.height = height;
    // Rounds up, so a target one byte past a whole number of tiles counts one more tile.
    result.targetTiles = (targetBytes + TileBytes - 1) / TileBytes;
    const std::size_t perCell = tall ? 2 : 1;
    const std::size_t bandHeight = TileSide * perCell;
    if (width == 0 || width % TileSide != 0) {
        result.problem = TileImportProblem::WidthNotMultiple;
        return result;
    }
    if (height == 0 || height % bandHeight != 0) {
        result.problem = TileImportProblem::HeightNotMultiple;
        return result;
    }
    const std::size_t columns = width / TileSide;
    const std::size_t bands = height / bandHeight;
    result.imageTiles = columns * bands * perCell;
    if (result.imageTiles > result.targetTiles) {
        // The export of the target at this width draws its last row of cells whole, and any width
        // up to the widest sheet it offers.
        const std::size_t cells = (result.targetTiles + perCell - 1) / perCell;
        const std::size_t targetBands = (cells + columns - 1) / columns;
        if (bands > targetBands || columns > std::max(cells, MaxTileColumns)) {
            result.problem = TileImportProblem::TooManyTiles;
            return result;
        }
    }
    // Padding cells beyond the target are never written back.
    result.tiles = std::min(result.imageTiles, result.targetTiles);
    return result;
}

TileImport importTileSheet(const PixelImage& image, std::span<const std::uint8_t> target, bool tall,
                           const TilePalette& palette)
{
    TileImport result = checkTileSheetSize(image.width, image.height, tall, target.size());
    if (result.problem != TileImportProblem::None)
        return result;

    const std::size_t pixels = image.width * image.height;
    std::span<const std::uint8_t> numbers;
    std::vector<std::uint8_t> mapped;
    // What the export writes: the entries are the colour numbers, whatever colours they show.
    const bool entriesAreNumbers =
        image.indexed && std::all_of(image.indices.begin(), image.indices.end(),
                                     [](std::uint8_t entry) { return entry < 4; });
    // Only when every entry is 0-3; a single entry of 4 or above sends the whole image through
    // colour matching instead.
    if (entriesAreNumbers) {
        numbers = image.indices;
    } else {
        // If two palette numbers share a colour, a pixel of that colour could mean either, so
        // matching is refused before it starts. Indexed images taken by entry skip this check.
        for (std::size_t i = 0; i < palette.size(); ++i)
            for (std::size_t j = i + 1; j < palette.size(); ++j)
                if (palette[i] == palette[j]) {
                    result.problem = TileImportProblem::AmbiguousPalette;
                    result.first = i;
                    result.second = j;
                    result.colour = opaque(palette[i]);
                    return result;
                }
        const ColourMatcher match(palette);
        mapped.resize(pixels);
        if (image.indexed) {
            // Each of the 256 possible entries is matched once, so the per-pixel step is a table
            // look-up. Entries past the PLTE chunk match as opaque black through entryColour.
            std::array<std::uint8_t, 256> byEntry{};
            for (std::size_t entry = 0; entry < byEntry.size(); ++entry)
                byEntry[entry] = match(entryColour(image, static_cast<std::uint8_t>(entry)));
            for (std::size_t i = 0; i < pixels; ++i)
                mapped[i] = byEntry[image.indices[i]];
        } else {
            for (std::size_t i = 0; i < pixels; ++i)
                mapped[i] = match(image.colours[i]);
        }
        numbers = mapped;
        // Any unmatched pixel ends the import with ForeignColour, and findForeignTiles fills in
        // where the first one lies.
        if (std::find(mapped.begin(), mapped.end(), NoColour) != mapped.end()) {
            findForeignTiles(image, numbers, tall, result);
            return result;
        }
    }

    const std::vector<std::uint8_t> encoded =
        encodeTileSheet(numbers, image.width, image.height, tall);
    // True when the encoded bytes in [from, to) are all zero, which is how cells of colour 0
    // throughout encode.
    const auto blank = [&encoded](std::size_t from, std::size_t to) {
        return std::all_of(encoded.begin() + std::ptrdiff_t(from),
                           encoded.begin() + std::ptrdiff_t(to),
                           [](std::uint8_t byte) { return byte == 0; });
    };
    // Cells past the target's last tile are the export's blank padding; anything drawn there
    // would have nowhere to go.
    if (result.imageTiles > result.targetTiles &&
        !blank(result.targetTiles * TileBytes, encoded.size())) {
        result.problem = TileImportProblem::TooManyTiles;
        return result;
    }
    // When the target ends partway through its last tile and that tile is replaced, the encoded
    // bytes past the target's end must be zero. For example, a target ending 4 bytes into its last
    // tile gives shortBytes 4, and any nonzero byte after those is ShortTileOverflow.
    const std::size_t shortBytes = target.size() % TileBytes;
    if (result.tiles == result.targetTiles && shortBytes != 0 &&
        !blank(target.size(), result.tiles * TileBytes)) {
        result.problem = TileImportProblem::ShortTileOverflow;
        result.tile = result.tiles - 1;
        result.shortBytes = shortBytes;
        return result;
    }

    // The bytes stop at the target's end, so a short last tile gets only the bytes it has.
    result.bytes.assign(encoded.begin(),
                        encoded.begin() +
                            std::ptrdiff_t(std::min(result.tiles * TileBytes, target.size())));
    for (std::size_t tile = 0; tile < result.tiles; ++tile) {
        const std::size_t at = tile * TileBytes;
        // Shortens the last tile's comparison to the bytes that exist; tiles identical to the
        // target's are left out of changedTiles.
        const std::size_t length = std::min(TileBytes, result.bytes.size() - at);
        if (std::memcmp(result.bytes.data() + at, target.data() + at, length) != 0)
            result.changedTiles.push_back(tile);
    }
    return result;
}

std::string describeTileImport(const TileImport& import, bool tall)
{
    switch (import.problem) {
    case TileImportProblem::None:
        return {};
    case TileImportProblem::WidthNotMultiple:
        return msg::tileImageWidth(import.width);
    case TileImportProblem::HeightNotMultiple:
        // The height must be a multiple of a band, which is two tiles high when tall.
        return msg::tileImageHeight(import.height, tall ? 2 * TileSide : TileSide);
    case TileImportProblem::TooManyTiles:
        return msg::tileImageTooManyTiles(import.imageTiles, import.targetTiles);
    case TileImportProblem::AmbiguousPalette:
        return msg::tilePaletteAmbiguous(import.first, import.second,
                                         pixelColourText(import.colour));
    case TileImportProblem::ForeignColour:
        return msg::tileForeignColour(import.tile, import.x, import.y,
                                      pixelColourText(import.colour), import.badTiles);
    case TileImportProblem::ShortTileOverflow:
        return msg::tileShortOverflow(import.tile, import.shortBytes);
    }
    return {};
}

std::string pixelColourText(const PixelColour& colour)
{
    // A colour prints at 8 bits unless some channel, alpha included, is not a multiple of 257. For
    // example, {0x1212, 0x3434, 0x5656, 0xFFFF} prints 123456, while red 0x1213 switches every
    // channel to four digits: 121334345656.
    const bool deep = colour.red % 257 != 0 || colour.green % 257 != 0 || colour.blue % 257 != 0 ||
                      colour.alpha % 257 != 0;
    const unsigned divisor = deep ? 1 : 257;
    char text[40];
    const int width = deep ? 4 : 2;
    int length = std::snprintf(text, sizeof text, "%0*X%0*X%0*X", width, colour.red / divisor,
                               width, colour.green / divisor, width, colour.blue / divisor);
    // Alpha is appended only when the colour is not fully opaque; the colour above with alpha 0
    // gives 123456(alpha=00).
    if (colour.alpha != 0xFFFF)
        std::snprintf(text + length, sizeof text - std::size_t(length), "(alpha=%0*X)", width,
                      colour.alpha / divisor);
    return text;
}

} // namespace kestrom
