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

// Runs of one byte, `count` of them, 1 to 3 or 20 to 400 bytes long; every `every`-th run (0:
// none) is `change` bytes longer, so all data after it moves.
inline Bytes runs(std::size_t count, std::size_t every = 0, int change = 0)
{
    Bytes bytes;
    std::uint32_t state = 12345;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 16;
    };
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t kind = next() % 4;
        std::size_t length = kind < 3 ? kind + 1 : 20 + next() % 380;
        const auto value = static_cast<std::uint8_t>(next());
        if (every != 0 && k % every == every - 1)
            length = static_cast<std::size_t>(static_cast<long>(length) + change);
        bytes.insert(bytes.end(), length, value);
    }
    return bytes;
}

// 8 KiB of tiles whose rows come from a few patterns; the second set takes the rows in another
// order, so its tiles are found only as copies of a few bytes.
inline Bytes patternTiles(unsigned order)
{
    static constexpr std::uint8_t Rows[] = {0x00, 0x18, 0x3C, 0x7E, 0xFF, 0x81, 0x66, 0xC3};
    Bytes bytes;
    for (unsigned tile = 0; tile < 512; ++tile)
        for (unsigned row = 0; row < 16; ++row)
            bytes.push_back(Rows[(tile * order + row * row + tile / 7) % 8]);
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
        {"three bytes to four", text("Bse"), text("0PeS")},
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
        {"runs moved", runs(600), runs(600, 7, 3)},
        {"runs cut", runs(600), runs(600, 5, -1)},
        {"tiles of other rows", concat(rom, patternTiles(3)), concat(rom, patternTiles(5))},
    };
}

} // namespace kestrom::test
