#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kestrom {

// How a chip's space beyond its data is filled: 0xFF (erased flash/EPROM), 0x00, or the chip's
// data repeated, so a board that ignores the upper address lines sees the same bytes everywhere.
enum class ChipFill { Ff, Zero, Repeat };

// "ff", "00", "repeat".
std::optional<ChipFill> parseChipFill(std::string_view word);

// Fills `chip` after its first `used` bytes as `fill` says (Repeat repeats those bytes; with none
// it fills 0xFF).
void fillChipSpace(std::span<std::uint8_t> chip, std::size_t used, ChipFill fill);

} // namespace kestrom
