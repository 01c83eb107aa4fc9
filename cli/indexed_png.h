#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/nes/nes_palette.h"

namespace kestrom::cli {

// Fills band `band` (pixel rows band × bandHeight onwards) with colour indices 0-3: bandHeight
// rows of `width` bytes, packed, from `out`.
using FillBand = std::function<void(std::size_t band, std::uint8_t* out)>;
// Takes the encoded bytes as they come; false stops the encode.
using WriteBytes = std::function<bool(const std::uint8_t* data, std::size_t size)>;

// Writes a `width` × `height` image as an 8-bit indexed PNG (colour type 3) whose palette is
// exactly the four colours of `palette`. Pixels come from `fill` in bands of `bandHeight` rows,
// band 0 first, so the whole image is never held in memory. The file's bytes go to `write`.
// False when libpng fails or `write` refuses.
bool writeIndexedPng(std::size_t width, std::size_t height, const TilePalette& palette,
                     std::size_t bandHeight, const FillBand& fill, const WriteBytes& write);

// Fills pixel row `y` with `width` RGB triples (3 × width bytes) at `out`.
using FillRow = std::function<void(std::size_t y, std::uint8_t* out)>;

// Writes a `width` × `height` image as an 8-bit RGB PNG (colour type 2), its rows from `fill`
// top to bottom and the file's bytes to `write`. False when libpng fails or `write` refuses.
bool writeRgbPng(std::size_t width, std::size_t height, const FillRow& fill,
                 const WriteBytes& write);

} // namespace kestrom::cli
