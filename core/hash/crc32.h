#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrom {

// CRC-32 (IEEE 802.3, as zlib and PNG) of `length` bytes.
std::uint32_t Crc32(const void* data, std::size_t length);
// Continues `crc` (a finished CRC-32 of earlier bytes) over more bytes.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t length);

// Continues `crc` over `count` zero bytes, in time logarithmic in `count`.
std::uint32_t crc32OverZeros(std::uint32_t crc, std::uint64_t count);

} // namespace kestrom
