#include "core/image/png_reader.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace kestrom {

namespace {

// Rows of the non-indexed form are read straight into the colours.
static_assert(sizeof(PixelColour) == 8 && alignof(PixelColour) == 2);

struct MemoryInput {
    std::span<const std::uint8_t> file;
    std::size_t at = 0;
};

void readBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
    if (input->file.size() - input->at < length)
        png_error(png, "file ends early");
    std::memcpy(data, input->file.data() + input->at, length);
    input->at += length;
}

// libpng's message is kept for the caller; the jump back ends the decode.
[[noreturn]] void keepError(png_structp png, png_const_charp message)
{
    auto* detail = static_cast<std::string*>(png_get_error_ptr(png));
    detail->assign(message != nullptr ? message : "");
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

PixelColour widen(png_byte red, png_byte green, png_byte blue, png_byte alpha)
{
    return {static_cast<std::uint16_t>(red * 257), static_cast<std::uint16_t>(green * 257),
            static_cast<std::uint16_t>(blue * 257), static_cast<std::uint16_t>(alpha * 257)};
}

} // namespace

PngReadResult readPng(std::span<const std::uint8_t> file, const AcceptPngSize& acceptSize)
{
    PngReadResult result;
    if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) {
        result.problem = PngProblem::NotPng;
        return result;
    }

    // Everything with a destructor exists before setjmp, so a jump back skips no destructor.
    MemoryInput input{file, 0};
    std::vector<png_bytep> rows;
    PixelImage& image = result.image;

    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &result.detail, keepError, ignoreWarning);
    if (png == nullptr) {
        result.problem = PngProblem::Corrupt;
        return result;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        result.problem = PngProblem::Corrupt;
        result.image = {};
        return result;
    }
    png_set_read_fn(png, &input, readBytes);
    // The caller's size check is the one that counts; libpng's own stops at a million rows.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Ancillary chunks with bad checksums are skipped with a warning rather than failing the read.
    png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_WARN_DISCARD);
    png_read_info(png, info);

    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    if (!acceptSize(image.width, image.height)) {
        png_destroy_read_struct(&png, &info, nullptr);
        result.problem = PngProblem::Refused;
        return result;
    }
    const int colourType = png_get_color_type(png, info);
    image.deep = png_get_bit_depth(png, info) == 16;
    image.indexed = colourType == PNG_COLOR_TYPE_PALETTE;

    if (image.indexed) {
        png_colorp entries = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &entries, &count);
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        if (png_get_valid(png, info, PNG_INFO_tRNS) != 0)
            png_get_tRNS(png, info, &alphas, &alphaCount, nullptr);
        for (int i = 0; i < count; ++i)
            image.palette.push_back(widen(entries[i].red, entries[i].green, entries[i].blue,
                                          i < alphaCount ? alphas[i] : 0xFF));
        png_set_packing(png); // 1, 2 and 4-bit entries one to a byte
    } else {
        // Every other form as red, green, blue, alpha at 16 bits, in the machine's byte order.
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_set_expand_16(png);
        png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
        png_set_swap(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const std::size_t rowBytes = png_get_rowbytes(png, info);
    const std::size_t pixels = image.width * image.height;
    if (image.indexed) {
        image.indices.resize(pixels);
        for (std::size_t y = 0; y < image.height; ++y)
            rows.push_back(image.indices.data() + y * image.width);
    } else {
        image.colours.resize(pixels);
        for (std::size_t y = 0; y < image.height; ++y)
            rows.push_back(reinterpret_cast<png_bytep>(image.colours.data() + y * image.width));
    }
    if (rowBytes != (image.indexed ? image.width : image.width * 8))
        png_error(png, "unexpected row size");
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

} // namespace kestrom
