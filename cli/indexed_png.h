#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/nes_palette.h"

namespace kestrom {
class AtomicFile;
}

namespace kestrom::cli {

// Fills band `band` (pixel rows band × bandHeight onwards) with colour indices 0-3: bandHeight
// rows of `width` bytes, packed, from `out`.
using FillBand = std::function<void(std::size_t band, std::uint8_t* out)>;

// Writes a `width` × `height` image as an 8-bit indexed PNG (colour type 3) whose palette is
// exactly the four colours of `palette`. Pixels come from `fill` in bands of `bandHeight` rows,
// band 0 first, so the whole image is never held in memory. False when libpng fails or a write
// to `file` fails; the caller decides whether to commit.
bool WriteIndexedPng(AtomicFile& file, std::size_t width, std::size_t height,
                     const TilePalette& palette, std::size_t bandHeight, const FillBand& fill);

} // namespace kestrom::cli
