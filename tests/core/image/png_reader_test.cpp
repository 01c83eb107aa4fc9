/*
 * Builds PNGs with encodePng from PngPicture descriptions and checks what readPng decodes from
 * them. Samples of 16 bits are kept whole with deep set, and narrower samples are widened to 16
 * bits. Palette images come back as indices plus a palette carrying the transparency alphas, and
 * interlaced files must give the same pixels as plain ones. It also checks the problem codes for
 * non-PNG, truncated and checksum-failing input, and that the size callback sees the dimensions
 * before any pixel is decoded and can refuse the image.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/image/png_reader.h"
#include "support/test_png.h"

namespace kestrom {
namespace {

using test::encodePng;
using test::PngPicture;

// A size callback that accepts every width and height.
const AcceptPngSize AnySize = [](std::size_t, std::size_t) { return true; };

PixelColour grey8(std::uint8_t level, std::uint8_t alpha = 0xFF)
{
    // Multiplying by 257 maps 8-bit 0..255 onto 16-bit 0..65535, so 0xFF becomes 0xFFFF.
    const auto wide = static_cast<std::uint16_t>(level * 257);
    return {wide, wide, wide, static_cast<std::uint16_t>(alpha * 257)};
}

// A 9×5 test card: every pixel differs from its neighbours, so a misplaced interlace pass shows.
std::uint8_t level(std::size_t x, std::size_t y)
{
    // The cast wraps modulo 256. For example, (8, 4) gives 232 + 284 + 3 = 519, which becomes 7.
    return static_cast<std::uint8_t>(x * 29 + y * 71 + 3);
}

TEST(PngReader, EveryFormInterlacedOrNotGivesTheStoredSamples)
{
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "plain");
        // 16-bit grey with alpha: the samples stay 16 bits wide, alpha included.
        PngPicture deep{9, 5, PNG_COLOR_TYPE_GRAY_ALPHA, 16, interlaced, {}, {}, {}};
        for (std::size_t y = 0; y < 5; ++y)
            for (std::size_t x = 0; x < 9; ++x) {
                // Spreads the 8-bit level over 16 bits so both bytes vary. At (8, 4): 7 × 251 + 1
                // = 1758.
                const std::uint16_t grey = static_cast<std::uint16_t>(level(x, y) * 251 + 1);
                const std::uint16_t alpha = x == 0 ? 0 : 0xFFFF;
                for (const std::uint16_t sample : {grey, alpha}) {
                    // The high byte is pushed first, the order PNG stores 16-bit samples in.
                    deep.samples.push_back(static_cast<std::uint8_t>(sample >> 8));
                    deep.samples.push_back(static_cast<std::uint8_t>(sample));
                }
            }
        const PngReadResult grey = readPng(encodePng(deep), AnySize);
        ASSERT_EQ(grey.problem, PngProblem::None) << grey.detail;
        EXPECT_TRUE(grey.image.deep);
        ASSERT_EQ(grey.image.colours.size(), 45u);
        // Index 8 + 4 × 9 = 44 is the last pixel, x 8 and y 4.
        const PixelColour corner = grey.image.colours[8 * 1 + 4 * 9];
        const auto expected = static_cast<std::uint16_t>(level(8, 4) * 251 + 1);
        EXPECT_EQ(corner, (PixelColour{expected, expected, expected, 0xFFFF}));
        // Pixels in column 0 were given alpha 0, so this pixel checks that alpha survives.
        EXPECT_EQ(grey.image.colours[9].alpha, 0); // (0, 1)

        // 8-bit RGB widened by 257.
        PngPicture rgb{9, 5, PNG_COLOR_TYPE_RGB, 8, interlaced, {}, {}, {}};
        for (std::size_t y = 0; y < 5; ++y)
            for (std::size_t x = 0; x < 9; ++x)
                rgb.samples.insert(rgb.samples.end(),
                                   {level(x, y), std::uint8_t(level(x, y) + 1), 0x80});
        const PngReadResult colour = readPng(encodePng(rgb), AnySize);
        ASSERT_EQ(colour.problem, PngProblem::None) << colour.detail;
        EXPECT_FALSE(colour.image.deep);
        for (std::size_t i = 0; i < 45; ++i) {
            const std::uint8_t l = level(i % 9, i / 9);
            ASSERT_EQ(colour.image.colours[i],
                      (PixelColour{std::uint16_t(l * 257), std::uint16_t((l + 1) % 256 * 257),
                                   0x8080, 0xFFFF}))
                << i;
        }

        // 2-bit indexed with transparency: one entry a pixel, the palette with its alpha.
        PngPicture indexed{9, 5, PNG_COLOR_TYPE_PALETTE, 2, interlaced, {}, {}, {}};
        indexed.palette = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};
        // Only entry 0 gets an alpha, 0, so it is transparent and the other entries stay opaque.
        indexed.alphas = {0};
        for (std::size_t y = 0; y < 5; ++y) {
            std::uint8_t packed[3] = {};
            for (std::size_t x = 0; x < 9; ++x)
                packed[x / 4] |= static_cast<std::uint8_t>((level(x, y) & 3) << (6 - 2 * (x % 4)));
            indexed.samples.insert(indexed.samples.end(), packed, packed + 3);
        }
        const PngReadResult entries = readPng(encodePng(indexed), AnySize);
        ASSERT_EQ(entries.problem, PngProblem::None) << entries.detail;
        ASSERT_TRUE(entries.image.indexed);
        for (std::size_t i = 0; i < 45; ++i)
            ASSERT_EQ(entries.image.indices[i], level(i % 9, i / 9) & 3) << i;
        EXPECT_EQ(entries.image.palette,
                  (std::vector<PixelColour>{grey8(0, 0), grey8(0x55), grey8(0xAA), grey8(0xFF)}));
    }

    // 1-bit grey: black and white, not 0 and 1.
    const PngPicture bits{8, 1, PNG_COLOR_TYPE_GRAY, 1, false, {0b10000001}, {}, {}};
    const PngReadResult bw = readPng(encodePng(bits), AnySize);
    ASSERT_EQ(bw.problem, PngProblem::None);
    // A set 1-bit sample reads as full white, 0xFFFF, and a clear one as black.
    EXPECT_EQ(bw.image.colours[0], grey8(0xFF));
    EXPECT_EQ(bw.image.colours[1], grey8(0));
}

TEST(PngReader, RefusesWhatIsNoWholePng)
{
    PngPicture picture{16, 16, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, {}};
    for (std::size_t i = 0; i < 16 * 16 * 3; ++i)
        picture.samples.push_back(static_cast<std::uint8_t>(i * 7919 >> 3));
    const std::vector<std::uint8_t> good = encodePng(picture);
    ASSERT_EQ(readPng(good, AnySize).problem, PngProblem::None);

    const std::string text = "NES\x1a not an image";
    EXPECT_EQ(
        readPng({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, AnySize).problem,
        PngProblem::NotPng);
    // An empty buffer counts as not a PNG, not as a corrupt one.
    EXPECT_EQ(readPng({}, AnySize).problem, PngProblem::NotPng);

    // Cut inside the header, inside the image data, and before the end chunk.
    for (const std::size_t length :
         {std::size_t(8), std::size_t(20), good.size() / 2, good.size() - 12}) {
        // Lengths 8 and 20 cut near the start. Dropping 12 bytes removes the end chunk, which is
        // 12 bytes: length, type and CRC with no data.
        SCOPED_TRACE(length);
        const PngReadResult cut = readPng({good.data(), length}, AnySize);
        EXPECT_EQ(cut.problem, PngProblem::Corrupt);
        EXPECT_FALSE(cut.detail.empty());
    }
    // A flipped byte in the image data fails its chunk's checksum.
    std::vector<std::uint8_t> flipped = good;
    flipped[good.size() - 20] ^= 0x40;
    const PngReadResult bad = readPng(flipped, AnySize);
    EXPECT_EQ(bad.problem, PngProblem::Corrupt);
    EXPECT_FALSE(bad.detail.empty());

    // The caller sees the size before any pixel is decoded.
    std::size_t seenWidth = 0;
    const PngReadResult refused = readPng(good, [&](std::size_t width, std::size_t height) {
        seenWidth = width;
        // Refuses any image 16 or more pixels high, which this 16×16 picture is.
        return height < 16;
    });
    EXPECT_EQ(refused.problem, PngProblem::Refused);
    EXPECT_EQ(seenWidth, 16u);
    // A refused result still reports the image's dimensions.
    EXPECT_EQ(refused.image.height, 16u);
}

} // namespace
} // namespace kestrom
