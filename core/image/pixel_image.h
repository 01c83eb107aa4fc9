#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrom {

// One pixel's colour at 16 bits a channel; 8-bit samples are widened by × 257 (0xAB → 0xABAB), so
// a value is exactly an 8-bit colour when every channel is a multiple of 257.
struct PixelColour {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
    std::uint16_t alpha = 0xFFFF;
    bool operator==(const PixelColour&) const = default;
};

// A decoded image. An indexed image keeps each pixel's palette entry (so the entry, not the colour
// it shows, can be the colour number); any other image keeps each pixel's colour.
struct PixelImage {
    std::size_t width = 0;
    std::size_t height = 0;
    bool indexed = false;
    bool deep = false;                 // 16 bits a sample in the file
    std::vector<std::uint8_t> indices; // indexed: width × height palette entries, rows packed
    std::vector<PixelColour> palette;  // indexed: the palette with its transparency
    std::vector<PixelColour> colours;  // otherwise: width × height colours, rows packed
};

} // namespace kestrom
