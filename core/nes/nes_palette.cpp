#include "core/nes/nes_palette.h"

#include "core/text/hex_digits.h"

namespace kestrom {

std::optional<TilePalette> parseTilePalette(std::string_view text)
{
    TilePalette palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const std::size_t comma = text.find(',');
        // Commas between the four colours only.
        if ((comma == std::string_view::npos) != (i + 1 == palette.size()))
            return std::nullopt;
        const std::string_view item = text.substr(0, comma);
        if (item.size() != 6 && item.size() != 2)
            return std::nullopt;
        std::uint32_t value = 0;
        for (char c : item) {
            const int digit = hexDigit(c);
            if (digit < 0)
                return std::nullopt;
            value = value << 4 | std::uint32_t(digit);
        }
        if (item.size() == 2 && value >= MasterPalette.size())
            return std::nullopt;
        palette[i] = item.size() == 2 ? MasterPalette[value] : value;
        text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
    }
    return palette;
}

std::string tilePaletteText(const TilePalette& palette)
{
    std::string text;
    for (std::uint32_t colour : palette) {
        if (!text.empty())
            text += ',';
        for (int shift = 20; shift >= 0; shift -= 4)
            text += "0123456789ABCDEF"[colour >> shift & 0xF];
    }
    return text;
}

} // namespace kestrom
