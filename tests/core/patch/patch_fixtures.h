#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/patch/patch_types.h"
#include "support/test_support.h"

namespace kestrom::test {

// Bytes from hex digits; spaces are ignored ("42505331 81").
inline Bytes fromHex(std::string_view hex)
{
    Bytes bytes;
    int high = -1;
    for (char c : hex) {
        if (c == ' ')
            continue;
        const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    return bytes;
}

inline Bytes text(std::string_view s)
{
    return Bytes(s.begin(), s.end());
}

// The same bytes with some changed in place: every `step`-th byte from `from` gets `delta` added.
inline Bytes edited(Bytes bytes, std::size_t from, std::size_t step, std::uint8_t delta = 1)
{
    for (std::size_t i = from; i < bytes.size(); i += step)
        bytes[i] = static_cast<std::uint8_t>(bytes[i] + delta);
    return bytes;
}

// Source/target pairs every format must round-trip, named for the failure messages.
struct PatchPair {
    const char* name;
    Bytes source;
    Bytes target;
};

inline std::vector<PatchPair> patchPairs()
{
    const Bytes rom = banks("ABCDEFGH"); // 64 KiB of eight distinct banks
    return {
        {"equal", rom, rom},
        {"empty to data", {}, text("new")},
        {"data to empty", rom, {}},
        {"scattered edits", rom, edited(rom, 3, 997)},
        {"a run of one byte", rom,
         concat(slice(rom, 0, 100),
                concat(Bytes(5000, 0x5A), slice(rom, 5100, rom.size() - 5100)))},
        {"minus a zero tail", concat(rom, zeros(4096)), rom},
        {"plus a zero tail", rom, concat(rom, zeros(4096))},
        {"grown with data", rom, concat(rom, banks("XY"))},
        {"cut short", rom, slice(rom, 0, 40000)},
        {"banks moved", rom, banks("HGFEDCBA")},
        {"banks repeated", rom, banks("AAAABBBB")},
        {"all new", rom, banks("STUVWXYZ")},
    };
}

} // namespace kestrom::test
