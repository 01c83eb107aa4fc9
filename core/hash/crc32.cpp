#include "core/hash/crc32.h"

#include <libdeflate.h>

namespace kestrom {

std::uint32_t Crc32(const void* data, std::size_t length)
{
    return libdeflate_crc32(0, data, length);
}

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t length)
{
    return libdeflate_crc32(crc, data, length);
}

namespace {

constexpr std::uint32_t CrcPolynomial = 0xEDB88320; // reflected, as libdeflate and zlib use it

// a * b modulo the CRC polynomial, both in the reflected bit order.
std::uint32_t multiplyModP(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t product = 0;
    for (std::uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
        if (a & bit)
            product ^= b;
        b = (b & 1) ? (b >> 1) ^ CrcPolynomial : b >> 1;
    }
    return product;
}

} // namespace

// Continues `crc` over `count` zero bytes in time logarithmic in `count`: each zero byte multiplies
// the CRC register by x^8, so `count` of them multiply it by x^(8 count).
std::uint32_t crc32OverZeros(std::uint32_t crc, std::uint64_t count)
{
    std::uint32_t power = 1u << 23;  // x^8
    std::uint32_t factor = 1u << 31; // x^0
    for (; count != 0; count >>= 1) {
        if (count & 1)
            factor = multiplyModP(factor, power);
        power = multiplyModP(power, power);
    }
    return ~multiplyModP(factor, ~crc);
}

} // namespace kestrom
