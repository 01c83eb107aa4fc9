#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/rom/rom_image.h"
#include "core/rows/block_row.h"
#include "core/rows/header_choice.h"
#include "core/rows/row_list.h"
#include "core/rows/row_sources.h"
#include "core/rows/row_totals.h"

namespace kestrom {

// Why a row would not write what it shows.
enum class RowProblemKind : std::uint8_t {
    CrcMismatch,      // its CRC text differs from the CRC-32 of the bytes it names
    BeyondLoadedData, // it names bytes past the loaded PRG or CHR data; they would be zeros
    OutOfRange,       // it names no byte of the data area; the writer refuses the list
    NoHeaderLoaded,   // a header row while the loaded data has no iNES header to keep
    SourceNotOpen,    // it names a source that is not open; the writer refuses the list
};
struct RowProblem {
    std::size_t row; // position among the rows, from 0
    RowProblemKind kind;
    std::uint64_t zeroBytes = 0; // BeyondLoadedData: how many of its bytes would be zeros
};

// What writing `rows` from `sources` would do that the rows do not show: at most one problem per
// row (a source that is not open; else a header row without a loaded header to keep; else a row
// outside the data area; else one past its source's loaded data; else a CRC mismatch), then what
// the writer would say about the header (size rules, fields the format cannot hold).
struct RowCheck {
    std::vector<RowProblem> rows;
    std::vector<std::string> header;
    bool empty() const { return rows.empty() && header.empty(); }
};
// Whether the check compares each row's CRC text with its bytes: a CRC of every block named, which
// a caller that asks only about the other problems goes without.
enum class RowCrcs : std::uint8_t { Compare, Skip };
RowCheck checkRowsBeforeWrite(const RowSources& sources, std::span<const BlockRow> rows,
                              const HeaderChoice& choice = {}, RowCrcs crcs = RowCrcs::Compare);
// The same for rows read from a list file.
RowCheck checkRowsBeforeWrite(const RowSources& sources, const RowList& rows,
                              const HeaderChoice& choice = {}, RowCrcs crcs = RowCrcs::Compare);

// The question that lists a check's problems: the first `shown` row problems by row number (from
// 1), "等N处" when there are more, then the header's problems.
std::string describeRowCheck(const RowCheck& check, std::size_t shown = 5);

} // namespace kestrom
