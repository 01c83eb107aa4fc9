#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/rom/chip_images.h"

namespace kestrom {
namespace {

// Every number of a set has the width of its last, so the names sort in chip order.
TEST(ChipImages, NumbersOfASetShareOneWidth)
{
    struct Case {
        std::size_t chips;
        std::string first;
        std::string last;
    } cases[] = {
        {1, "g.prg.bin", "g.prg.bin"},        {2, "g.prg.0.bin", "g.prg.1.bin"},
        {10, "g.prg.0.bin", "g.prg.9.bin"},   {11, "g.prg.00.bin", "g.prg.10.bin"},
        {64, "g.prg.00.bin", "g.prg.63.bin"}, {101, "g.prg.000.bin", "g.prg.100.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chips);
        const std::vector<std::uint8_t> prg(c.chips * 16, 0x5A);
        const std::vector<ChipFile> files = planChipFiles(prg, {}, "", "g", 16, ChipFill::Ff);
        ASSERT_EQ(files.size(), c.chips);
        EXPECT_EQ(files.front().path.string(), c.first);
        EXPECT_EQ(files.back().path.string(), c.last);
        for (std::size_t i = 1; i < files.size(); ++i)
            EXPECT_LT(files[i - 1].path.string(), files[i].path.string());
    }
}

} // namespace
} // namespace kestrom
