#include "core/rows/row_totals.h"

#include "core/nes/header_plan.h"
#include "core/nes/nes_header.h"
#include "core/rows/rom_writer.h"
#include "core/util/units.h"

namespace kestrom {

namespace {

constexpr std::uint64_t MaxBytes = ~std::uint64_t{0};

// Adds with saturation: a row's absurd size text must not wrap a total back to small.
std::uint64_t addSaturating(std::uint64_t a, std::uint64_t b)
{
    return b > MaxBytes - a ? MaxBytes : a + b;
}

} // namespace

RowTotals sumRows(const RowSources& sources, std::span<const BlockRow> rows,
                  const HeaderChoice& choice)
{
    RowTotals totals;
    totals.rows = rows.size();
    for (const BlockRow& row : rows) {
        const char kind = rowKind(row);
        if (kind != char(BlockKind::Prg) && kind != char(BlockKind::Chr))
            continue;
        const std::uint64_t sizeKB = ParseBlockRow(row).sizeKB;
        const std::uint64_t length = sizeKB > MaxBytes / KiB ? MaxBytes : sizeKB * KiB;
        std::uint64_t& total = kind == char(BlockKind::Prg) ? totals.prgBytes : totals.chrBytes;
        total = addSaturating(total, length);
    }
    // What is written: the padded sizes, unless the pad is refused.
    const PaddedSizes padded = padSizes(choice.padding, totals.prgBytes, totals.chrBytes);
    totals.prgBytes = padded.prg;
    totals.chrBytes = padded.chr;
    const OutputHeader header = planRomHeader(sources, rows, choice);
    totals.header = header.written;
    totals.fileBytes = addSaturating(totals.prgBytes, totals.chrBytes);
    totals.fileBytes = addSaturating(totals.fileBytes, (header.written ? HeaderSize : 0) +
                                                           (header.trainer ? TrainerSize : 0));
    for (const HeaderProblem& problem : header.problems)
        totals.headerProblems.push_back(problem.text);
    return totals;
}

} // namespace kestrom
