#include "core/block_row.h"

#include <cctype>
#include <cstdio>
#include <limits>

#include "core/block_catalog.h"

namespace kestrom {

namespace {

std::string format(const char* pattern, auto... values)
{
    char buffer[260];
    const int n = std::snprintf(buffer, sizeof buffer, pattern, values...);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Multiplies and adds with saturation, so absurdly long numbers name bytes far beyond any area.
std::uint64_t accumulate(std::uint64_t value, unsigned base, unsigned digit)
{
    constexpr std::uint64_t Max = std::numeric_limits<std::uint64_t>::max();
    if (value > (Max - digit) / base)
        return Max;
    return value * base + digit;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a hexadecimal number the way "%X" does: blanks, an optional sign and "0x", then digits.
std::uint64_t scanHex(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        i + 2 < text.size() && hexDigit(text[i + 2]) >= 0)
        i += 2;
    std::uint64_t value = 0;
    for (; i < text.size() && hexDigit(text[i]) >= 0; ++i)
        value = accumulate(value, 16, static_cast<unsigned>(hexDigit(text[i])));
    // A negative index names no block inside the data area.
    return negative && value != 0 ? std::numeric_limits<std::uint64_t>::max() : value;
}

// Reads a leading decimal number the way atoi does; a negative one counts as 0.
std::uint64_t scanDecimal(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = accumulate(value, 10, static_cast<unsigned>(text[i] - '0'));
    return negative ? 0 : value;
}

} // namespace

BlockRow FormatBlockRow(BlockKind kind, std::uint32_t index, std::uint32_t crc, std::uint32_t dup,
                        std::uint32_t blockKB)
{
    if (kind == BlockKind::Header)
        return {"00", "NES.HEAD", "??", "H"};
    return {format("%.2X", index), format("%.8X", crc),
            dup == NoDuplicate ? format("%.2d", blockKB) : format("%.2d(%.2X)", blockKB, dup),
            std::string(1, static_cast<char>(kind))};
}

ParsedRow ParseBlockRow(const BlockRow& row)
{
    ParsedRow parsed;
    parsed.kind = row.kind.empty() ? '\0' : row.kind.front();
    parsed.index = scanHex(row.index);
    parsed.sizeKB = scanDecimal(row.size);
    return parsed;
}

std::size_t InputRowCount(const Session& session)
{
    return (HasInesHeader(session.image) ? 1 : 0) + std::size_t(session.prg.count) + session.chr.count;
}

BlockRow InputRowAt(const Session& session, std::uint32_t blockKB, std::size_t row)
{
    if (HasInesHeader(session.image)) {
        if (row == 0)
            return FormatBlockRow(BlockKind::Header, 0, 0, 0, 0);
        --row;
    }
    if (row < session.prg.count)
        return FormatBlockRow(BlockKind::Prg, static_cast<std::uint32_t>(row), session.prg.crc[row],
                              session.prg.dup[row], blockKB);
    row -= session.prg.count;
    return FormatBlockRow(BlockKind::Chr, static_cast<std::uint32_t>(row), session.chr.crc[row],
                          session.chr.dup[row], blockKB);
}

} // namespace kestrom
