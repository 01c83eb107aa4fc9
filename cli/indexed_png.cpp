#include "cli/indexed_png.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <span>
#include <vector>

namespace kestrom::cli {

namespace {

void writeBytes(png_structp png, png_bytep data, png_size_t length)
{
    if (!(*static_cast<const WriteBytes*>(png_get_io_ptr(png)))(data, length))
        png_error(png, "write failed");
}

void flushNothing(png_structp) {}

[[noreturn]] void failSilently(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// How encodePng lays out an image: the bytes of a pixel row, the colour type and, for a palette
// image, its colours.
struct PngLayout {
    std::size_t rowBytes = 0;
    int colourType = PNG_COLOR_TYPE_RGB;
    std::span<const png_color> palette;
};

// Writes a `width` × `height` PNG whose rows come from `fill` in bands of `bandHeight` rows.
bool encodePng(std::size_t width, std::size_t height, const PngLayout& layout,
               std::size_t bandHeight, const FillBand& fill, const WriteBytes& write)
{
    if (width == 0 || height == 0 || bandHeight == 0 || layout.rowBytes > PNG_UINT_31_MAX ||
        height > PNG_UINT_31_MAX)
        return false;
    // Everything with a destructor exists before setjmp, so a jump back skips no destructor.
    std::vector<std::uint8_t> band(layout.rowBytes * bandHeight);
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failSilently, ignoreWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, const_cast<WriteBytes*>(&write), writeBytes, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 layout.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!layout.palette.empty()) {
        png_set_PLTE(png, info, layout.palette.data(), static_cast<int>(layout.palette.size()));
        // Filters rarely pay off for palette images (the PNG recommendation); trying all five per
        // row would cost more time than the encode itself.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        // Tile sheets are runs of few values: run-length matching is 5-10× faster than zlib's
        // default search (2 MiB of CHR: 0.15 s instead of 0.9-1.9 s here) for files 0-25%
        // larger, and on noisy data even smaller.
        png_set_compression_strategy(png, Z_RLE);
    }
    png_write_info(png, info);
    for (std::size_t y = 0; y < height; y += bandHeight) {
        fill(y / bandHeight, band.data());
        const std::size_t rows = std::min(bandHeight, height - y);
        for (std::size_t r = 0; r < rows; ++r)
            png_write_row(png, band.data() + r * layout.rowBytes);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool writeIndexedPng(std::size_t width, std::size_t height, const TilePalette& palette,
                     std::size_t bandHeight, const FillBand& fill, const WriteBytes& write)
{
    png_color colours[4];
    for (std::size_t i = 0; i < palette.size(); ++i)
        colours[i] = {static_cast<png_byte>(palette[i] >> 16),
                      static_cast<png_byte>(palette[i] >> 8), static_cast<png_byte>(palette[i])};
    return encodePng(width, height, {width, PNG_COLOR_TYPE_PALETTE, colours}, bandHeight, fill,
                     write);
}

bool writeRgbPng(std::size_t width, std::size_t height, const FillRow& fill,
                 const WriteBytes& write)
{
    if (width > PNG_UINT_31_MAX / 3)
        return false;
    return encodePng(width, height, {width * 3, PNG_COLOR_TYPE_RGB, {}}, 1, fill, write);
}

} // namespace kestrom::cli
