#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrom {

// Four colours as 0xRRGGBB, for colour indices 0 to 3.
using TilePalette = std::array<std::uint32_t, 4>;

// Four even greys from black to white: the tile view's and `kestrom-cli tiles`'s default.
inline constexpr TilePalette DefaultTilePalette = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};

// The 64 colours of the NES (2C02 PPU) master palette as 0xRRGGBB, by colour number $00-$3F: the
// RGB table commonly published for the NTSC 2C02 (as in Wikipedia's "List of video game console
// palettes", Famicom/NES section).
inline constexpr std::array<std::uint32_t, 64> MasterPalette = {
    0x7C7C7C, 0x0000FC, 0x0000BC, 0x4428BC, 0x940084, 0xA80020, 0xA81000, 0x881400, // $00
    0x503000, 0x007800, 0x006800, 0x005800, 0x004058, 0x000000, 0x000000, 0x000000, // $08
    0xBCBCBC, 0x0078F8, 0x0058F8, 0x6844FC, 0xD800CC, 0xE40058, 0xF83800, 0xE45C10, // $10
    0xAC7C00, 0x00B800, 0x00A800, 0x00A844, 0x008888, 0x000000, 0x000000, 0x000000, // $18
    0xF8F8F8, 0x3CBCFC, 0x6888FC, 0x9878F8, 0xF878F8, 0xF85898, 0xF87858, 0xFCA044, // $20
    0xF8B800, 0xB8F818, 0x58D854, 0x58F898, 0x00E8D8, 0x787878, 0x000000, 0x000000, // $28
    0xFCFCFC, 0xA4E4FC, 0xB8B8F8, 0xD8B8F8, 0xF8B8F8, 0xF8A4C0, 0xF0D0B0, 0xFCE0A8, // $30
    0xF8D878, 0xD8F878, 0xB8F8B8, 0xB8F8D8, 0x00FCFC, 0xF8D8F8, 0x000000, 0x000000, // $38
};

// A palette as text: four colours separated by commas, each RRGGBB in hexadecimal or a two-digit
// NES colour number 00-3F ("0F,16,27,30"); empty for anything else. The CLI's --palette and the
// tile window's saved setting.
std::optional<TilePalette> parseTilePalette(std::string_view text);
// "000000,555555,AAAAAA,FFFFFF": what parseTilePalette reads back.
std::string tilePaletteText(const TilePalette& palette);

} // namespace kestrom
