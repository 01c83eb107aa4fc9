#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/image/pixel_image.h"

namespace kestrom {

enum class PngProblem {
    None,
    NotPng,  // the file does not start with the PNG signature
    Corrupt, // cut short, a bad checksum, a broken chunk or image data (detail: libpng's words)
    Refused, // the caller refused the image's size (the image's width and height are set)
};

struct PngReadResult {
    PngProblem problem = PngProblem::None;
    std::string detail; // Corrupt: what libpng found wrong
    PixelImage image;   // complete only without a problem
};

// Decodes a whole PNG file held in memory: every colour type and bit depth, interlaced or not.
// Colours are the stored samples (gamma and colour-space chunks are not applied). `acceptSize`
// sees the width and height before any image data is decoded; false refuses the image.
using AcceptPngSize = std::function<bool(std::size_t width, std::size_t height)>;
PngReadResult readPng(std::span<const std::uint8_t> file, const AcceptPngSize& acceptSize);

} // namespace kestrom
