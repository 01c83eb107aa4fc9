#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/text/hex_digits.h"

namespace kestrom {
namespace {

TEST(HexDigits, DigitsOfBothCasesAndTheirNeighbours)
{
    const struct {
        char c;
        int value;
    } cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'/', -1},
                 {':', -1}, {'`', -1}, {'g', -1}, {'@', -1}, {'G', -1}, {' ', -1}, {'\0', -1}};
    for (const auto& c : cases)
        EXPECT_EQ(hexDigit(c.c), c.value) << c.c;
}

TEST(HexDigits, TextOfDigitsWithinItsLengths)
{
    EXPECT_TRUE(isHexText("00aF", 1, 8));
    EXPECT_FALSE(isHexText("", 1, 8));
    EXPECT_FALSE(isHexText("123456789", 1, 8));
    EXPECT_FALSE(isHexText("12 4", 1, 8));
    EXPECT_FALSE(isHexText("12g4", 1, 8));

    const std::string_view sha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
    EXPECT_TRUE(isSha1Text(sha1));
    EXPECT_TRUE(isSha1Text("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"));
    EXPECT_FALSE(isSha1Text(sha1.substr(1)));
    EXPECT_FALSE(isSha1Text(std::string(sha1) + "0"));
    EXPECT_FALSE(isSha1Text("da39a3ee5e6b4b0d3255bfef95601890afd8070x"));
}

} // namespace
} // namespace kestrom
