#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kestrom {

// The value of a hexadecimal digit in either case, or -1 for any other character.
constexpr int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// True when `text` is `minDigits` to `maxDigits` hexadecimal digits and nothing else.
constexpr bool isHexText(std::string_view text, std::size_t minDigits, std::size_t maxDigits)
{
    if (text.size() < minDigits || text.size() > maxDigits)
        return false;
    for (char c : text)
        if (hexDigit(c) < 0)
            return false;
    return true;
}

// A SHA-1 digest as lists write it: 40 hexadecimal digits, in either case.
constexpr bool isSha1Text(std::string_view text)
{
    return isHexText(text, 40, 40);
}

// A file offset as messages write it: "0x" and upper-case hexadecimal digits ("0x1A0").
inline std::string hexOffset(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

} // namespace kestrom
