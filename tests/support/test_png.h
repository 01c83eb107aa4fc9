#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrom::test {

// An image to write as PNG: `samples` rows packed as libpng takes them at `bitDepth` (16-bit
// samples big-endian, bit depths below 8 packed), `palette` as 0xRRGGBB and `alphas` as tRNS.
struct PngPicture {
    std::size_t width = 0;
    std::size_t height = 0;
    int colourType = PNG_COLOR_TYPE_PALETTE;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<std::uint8_t> samples;
    std::vector<std::uint32_t> palette;
    std::vector<std::uint8_t> alphas;
};

// The PNG file of `picture`, written by libpng.
inline std::vector<std::uint8_t> encodePng(const PngPicture& picture)
{
    std::vector<std::uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &file,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), picture.bitDepth, picture.colourType,
                 picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    for (std::uint32_t rgb : picture.palette)
        colours.push_back({static_cast<png_byte>(rgb >> 16), static_cast<png_byte>(rgb >> 8),
                           static_cast<png_byte>(rgb)});
    if (!colours.empty())
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    if (!picture.alphas.empty())
        png_set_tRNS(png, info, picture.alphas.data(), static_cast<int>(picture.alphas.size()),
                     nullptr);
    png_write_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows;
    for (std::size_t y = 0; y < picture.height; ++y)
        rows.push_back(const_cast<png_bytep>(picture.samples.data() + y * rowBytes));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

// An 8-bit RGB image of 0xRRGGBB pixels.
inline PngPicture rgbPng(std::size_t width, std::size_t height,
                         const std::vector<std::uint32_t>& rgb)
{
    PngPicture picture{width, height, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, {}};
    for (std::uint32_t c : rgb) {
        picture.samples.push_back(static_cast<std::uint8_t>(c >> 16));
        picture.samples.push_back(static_cast<std::uint8_t>(c >> 8));
        picture.samples.push_back(static_cast<std::uint8_t>(c));
    }
    return picture;
}

} // namespace kestrom::test
