#include <gtest/gtest.h>

#include "core/nes/nes_palette.h"

namespace kestrom {
namespace {

TEST(TilePaletteText, ReadsRgbAndNesNumbersAndRefusesTheRest)
{
    EXPECT_EQ(parseTilePalette("000000,55aa55,AAAAAA,ffffff"),
              (TilePalette{0x000000, 0x55AA55, 0xAAAAAA, 0xFFFFFF}));
    EXPECT_EQ(
        parseTilePalette("0F,16,3f,FFFFFF"),
        (TilePalette{MasterPalette[0x0F], MasterPalette[0x16], MasterPalette[0x3F], 0xFFFFFF}));
    for (const char* text :
         {"", "00,00,00", "00,00,00,00,00", "00,00,00,", ",00,00,00", "00,00,,00", "40,00,00,00",
          "0,00,00,00", "1234567,00,00,00", "0x0000,00,00,00", "GG0000,00,00,00", "00,00,00,00 "}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseTilePalette(text), std::nullopt);
    }
    const TilePalette palette{0x0A0B0C, 0x123456, 0xABCDEF, 0};
    EXPECT_EQ(tilePaletteText(palette), "0A0B0C,123456,ABCDEF,000000");
    EXPECT_EQ(parseTilePalette(tilePaletteText(palette)), palette);
}

} // namespace
} // namespace kestrom
