#include <gtest/gtest.h>

#include "core/nes/nes_header.h"
#include "core/util/size_text.h"

namespace kestrom {
namespace {

TEST(sizeText, WholeMiBThenWholeKiBThenBytes)
{
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 字节"},
        {1000, "1000 字节"},
        {KiB, "1 KiB"},
        {MiB - KiB, "1023 KiB"},
        {MiB, "1 MiB"},
        {MiB + KiB, "1025 KiB"},
        {MiB + 1, "1048577 字节"},
        {64 * MiB, "64 MiB"},
        {std::uint64_t(4096) * MiB, "4096 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(sizeText(c.bytes), c.text);
    }
}

} // namespace
} // namespace kestrom
