#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/rom/block_kind.h"

namespace kestrom {

struct Session;

// The four texts of a list row (columns 序号, CRC32, 块, P/C), and the ID of the source it comes
// from (empty: the first source); the only record of a row.
struct BlockRow {
    std::string index;
    std::string crc;
    std::string size;
    std::string kind;
    std::string source = {};
    bool operator==(const BlockRow&) const = default;
};

// A row's four texts seen in place, wherever they are kept (a BlockRow, a list file's rows).
struct RowView {
    std::string_view index;
    std::string_view crc;
    std::string_view size;
    std::string_view kind;
    std::string_view source;

    RowView() = default;
    RowView(std::string_view index, std::string_view crc, std::string_view size,
            std::string_view kind, std::string_view source = {})
        : index(index), crc(crc), size(size), kind(kind), source(source)
    {
    }
    RowView(const BlockRow& row)
        : index(row.index), crc(row.crc), size(row.size), kind(row.kind), source(row.source)
    {
    }
    BlockRow toRow() const
    {
        return {std::string(index), std::string(crc), std::string(size), std::string(kind),
                std::string(source)};
    }
};

// A row's kind letter: the first character of its kind text, '\0' for an empty one.
inline char rowKind(RowView row)
{
    return row.kind.empty() ? '\0' : row.kind.front();
}

// Whether two CRC texts name the same CRC: equal but for the case of hexadecimal letters, so a
// list written by hand in lower case matches the catalogue's upper case.
bool sameCrcText(std::string_view a, std::string_view b);
// Whether a CRC text is the eight hexadecimal digits of `crc`, in either case.
bool crcTextIs(std::string_view text, std::uint32_t crc);

// A row's texts for a block (index, CRC and duplicate index from its catalogue, size in KiB), or
// the header row ("00", "NES.HEAD", "??", "H") where the other arguments are not used.
BlockRow FormatBlockRow(BlockKind kind, std::uint32_t index, std::uint32_t crc, std::uint32_t dup,
                        std::uint32_t blockKB);

// What a row names: its kind letter ('\0' for an empty kind text), the index read as hexadecimal
// the way "%X" reads it and the size in KiB as atoi reads it (0 where no number starts the text;
// a negative size names no bytes and reads as 0). Numbers too large for 64 bits saturate.
struct ParsedRow {
    char kind = '\0';
    std::uint64_t index = 0;
    std::uint64_t sizeKB = 0;
};
ParsedRow ParseBlockRow(RowView row);

// The bytes a P or C row names: `length` bytes from `areaOffset` bytes into the image's data area
// (a C row's offsets start at ChrRegion). Bytes past the data area read as zeros.
struct RowBytes {
    BlockKind kind;
    std::uint64_t areaOffset;
    std::uint64_t length; // never so large that areaOffset + length wraps
};
// Empty for header rows, rows of any other kind, rows whose first byte lies outside their region
// (P: the whole 64 MiB area, as raw data runs on into ChrRegion; C: ChrRegion) and rows longer
// than the whole area (no block is; such a length can only be a mistake, and would take ages).
std::optional<RowBytes> locateRow(RowView row);

// The rows the input list shows for the session's catalogues: the header row for iNES data, then
// every PRG block, then every CHR block, sizes shown as `blockKB`.
std::size_t inputRowCount(const Session& session);
BlockRow inputRowAt(const Session& session, std::uint32_t blockKB, std::size_t row);

// The longest list-file line formatInputRowLine writes.
inline constexpr std::size_t MaxInputRowLine = 48;
// Writes input row `row` as its list-file line (what appendRowLine writes for inputRowAt's row) to
// `out`, which has room for MaxInputRowLine bytes; returns its length. For listing every row of a
// large file without building each row's texts.
std::size_t formatInputRowLine(char* out, const Session& session, std::uint32_t blockKB,
                               std::size_t row);

} // namespace kestrom
