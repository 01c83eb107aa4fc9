#include "core/rows/block_row.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "core/rom/session.h"
#include "core/text/hex_digits.h"

namespace kestrom {

namespace {

// Upper-case hexadecimal with at least `minDigits` digits, written at `out`; returns the end.
char* putHex(char* out, std::uint32_t value, int minDigits)
{
    int digits = 1;
    while (digits < 8 && (value >> (4 * digits)) != 0)
        ++digits;
    digits = std::max(digits, minDigits);
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        out[i] = "0123456789ABCDEF"[value & 0xF];
    return out + digits;
}

// Decimal with at least two digits, written at `out`; returns the end.
char* putDecimal(char* out, std::uint32_t value)
{
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (n < 2)
        *out++ = '0';
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

// Upper-case hexadecimal with at least `minDigits` digits, as "%.2X" and "%.8X" print it. Rows are
// formatted by the tens of thousands, so this avoids printf's parsing.
void appendHex(std::string& out, std::uint32_t value, int minDigits)
{
    char digits[8];
    out.append(digits, putHex(digits, value, minDigits));
}

// Decimal with at least two digits, as "%.2d" prints a non-negative number.
void appendDecimal(std::string& out, std::uint32_t value)
{
    char digits[10];
    out.append(digits, putDecimal(digits, value));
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

// Steps over leading blanks and an optional sign, as scanf and atoi do; true for a minus sign.
bool skipBlanksAndSign(std::string_view text, std::size_t& i)
{
    while (i < text.size() && isSpace(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        return text[i++] == '-';
    return false;
}

// Reads a hexadecimal number the way "%X" does: blanks, an optional sign and "0x", then digits.
std::uint64_t scanHex(std::string_view text)
{
    std::size_t i = 0;
    const bool negative = skipBlanksAndSign(text, i);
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
std::uint64_t scanDecimal(std::string_view text)
{
    std::size_t i = 0;
    const bool negative = skipBlanksAndSign(text, i);
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = accumulate(value, 10, static_cast<unsigned>(text[i] - '0'));
    return negative ? 0 : value;
}

} // namespace

bool sameCrcText(std::string_view a, std::string_view b)
{
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return upper(x) == upper(y); });
}

bool crcTextIs(std::string_view text, std::uint32_t crc)
{
    char digits[8];
    return sameCrcText(text,
                       std::string_view(digits, std::size_t(putHex(digits, crc, 8) - digits)));
}

BlockRow FormatBlockRow(BlockKind kind, std::uint32_t index, std::uint32_t crc, std::uint32_t dup,
                        std::uint32_t blockKB)
{
    if (kind == BlockKind::Header)
        return {"00", "NES.HEAD", "??", "H"};
    BlockRow row;
    appendHex(row.index, index, 2);
    appendHex(row.crc, crc, 8);
    appendDecimal(row.size, blockKB);
    if (dup != NoDuplicate) {
        row.size += '(';
        appendHex(row.size, dup, 2);
        row.size += ')';
    }
    row.kind = static_cast<char>(kind);
    return row;
}

ParsedRow ParseBlockRow(RowView row)
{
    ParsedRow parsed;
    parsed.kind = rowKind(row);
    parsed.index = scanHex(row.index);
    parsed.sizeKB = scanDecimal(row.size);
    return parsed;
}

std::optional<RowBytes> locateRow(RowView row)
{
    constexpr std::uint64_t Max = std::numeric_limits<std::uint64_t>::max();
    const ParsedRow parsed = ParseBlockRow(row);
    const bool prg = parsed.kind == char(BlockKind::Prg);
    if (!prg && parsed.kind != char(BlockKind::Chr))
        return std::nullopt;
    const std::uint64_t length = parsed.sizeKB > Max / KiB ? Max : parsed.sizeKB * KiB;
    const std::uint64_t start =
        parsed.index != 0 && length > Max / parsed.index ? Max : parsed.index * length;
    const std::uint64_t limit = prg ? DataAreaSize : RegionSize;
    if (length > DataAreaSize || (length != 0 && start >= limit))
        return std::nullopt;
    const std::uint64_t areaOffset = prg ? start : RegionSize + start;
    return RowBytes{BlockKind(parsed.kind), areaOffset, length};
}

std::size_t inputRowCount(const Session& session)
{
    return (HasInesHeader(session.image) ? 1 : 0) + std::size_t(session.prg.count) +
           session.chr.count;
}

BlockRow inputRowAt(const Session& session, std::uint32_t blockKB, std::size_t row)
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

std::size_t formatInputRowLine(char* out, const Session& session, std::uint32_t blockKB,
                               std::size_t row)
{
    if (HasInesHeader(session.image)) {
        if (row == 0) {
            constexpr std::string_view header = "00\tNES.HEAD\t??\tH\n";
            std::copy(header.begin(), header.end(), out);
            return header.size();
        }
        --row;
    }
    const bool prg = row < session.prg.count;
    const BlockCatalog& catalog = prg ? session.prg : session.chr;
    if (!prg)
        row -= session.prg.count;
    char* p = putHex(out, static_cast<std::uint32_t>(row), 2);
    *p++ = '\t';
    p = putHex(p, catalog.crc[row], 8);
    *p++ = '\t';
    p = putDecimal(p, blockKB);
    if (const std::uint32_t dup = catalog.dup[row]; dup != NoDuplicate) {
        *p++ = '(';
        p = putHex(p, dup, 2);
        *p++ = ')';
    }
    *p++ = '\t';
    *p++ = static_cast<char>(prg ? BlockKind::Prg : BlockKind::Chr);
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

} // namespace kestrom
