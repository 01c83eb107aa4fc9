#include "core/rows/row_check.h"

#include <strings.h>

#include <cstdio>
#include <optional>

#include "core/rom/block_catalog.h"
#include "core/text/messages.h"
#include "core/rows/rom_writer.h"

namespace kestrom {

namespace {

constexpr std::uint64_t MaxBytes = ~std::uint64_t{0};

// Adds with saturation: a row's absurd size text must not wrap a total back to small.
std::uint64_t addSaturating(std::uint64_t a, std::uint64_t b)
{
    return b > MaxBytes - a ? MaxBytes : a + b;
}

char kindOf(const BlockRow& row)
{
    return row.kind.empty() ? '\0' : row.kind.front();
}

} // namespace

RowTotals SumRows(const RomImage& image, std::span<const BlockRow> rows, const HeaderChoice& choice)
{
    RowTotals totals;
    totals.rows = rows.size();
    for (const BlockRow& row : rows) {
        const char kind = kindOf(row);
        if (kind != char(BlockKind::Prg) && kind != char(BlockKind::Chr))
            continue;
        const std::uint64_t sizeKB = ParseBlockRow(row).sizeKB;
        const std::uint64_t length = sizeKB > MaxBytes / KiB ? MaxBytes : sizeKB * KiB;
        std::uint64_t& total = kind == char(BlockKind::Prg) ? totals.prgBytes : totals.chrBytes;
        total = addSaturating(total, length);
    }
    const OutputHeader header = PlanRomHeader(image, rows, choice);
    totals.header = header.written;
    totals.fileBytes = addSaturating(totals.prgBytes, totals.chrBytes);
    totals.fileBytes = addSaturating(totals.fileBytes, (header.written ? HeaderSize : 0) +
                                                           (header.trainer ? TrainerSize : 0));
    for (const HeaderProblem& problem : header.problems)
        totals.headerProblems.push_back(problem.text);
    return totals;
}

RowCheck CheckRowsBeforeWrite(const RomImage& image, std::span<const BlockRow> rows,
                              const HeaderChoice& choice)
{
    RowCheck check;
    // Only a kept header comes from the loaded file; the other modes make one from fields.
    const bool headerToKeep = choice.mode != HeaderMode::Keep || HasInesHeader(image);
    bool headerSeen = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const char kind = kindOf(rows[i]);
        if (kind == char(BlockKind::Header)) {
            // Only the first header row counts; the others are ignored.
            if (!headerSeen && !headerToKeep)
                check.rows.push_back({i, RowProblemKind::NoHeaderLoaded});
            headerSeen = true;
            continue;
        }
        if (kind != char(BlockKind::Prg) && kind != char(BlockKind::Chr))
            continue;
        const std::optional<RowBytes> bytes = LocateRow(rows[i]);
        if (!bytes) {
            check.rows.push_back({i, RowProblemKind::OutOfRange});
            continue;
        }
        const bool prg = bytes->kind == BlockKind::Prg;
        const std::uint64_t loadedEnd = prg ? image.prgBytes : RegionSize + image.chrBytes;
        if (bytes->areaOffset + bytes->length > loadedEnd) {
            check.rows.push_back({i, RowProblemKind::BeyondLoadedData});
            continue;
        }
        char expected[9];
        std::snprintf(expected, sizeof expected, "%.8X",
                      BlockCrc(image, bytes->areaOffset, bytes->length));
        if (rows[i].crc.size() != 8 || strncasecmp(rows[i].crc.c_str(), expected, 8) != 0)
            check.rows.push_back({i, RowProblemKind::CrcMismatch});
    }
    for (const HeaderProblem& problem : PlanRomHeader(image, rows, choice).problems)
        check.header.push_back(problem.text);
    return check;
}

std::string DescribeRowCheck(const RowCheck& check, std::size_t shown)
{
    std::string text(msg::RowCheckIntro);
    for (std::size_t i = 0; i < check.rows.size() && i < shown; ++i)
        text += '\n' + msg::rowProblem(check.rows[i].row + 1, static_cast<int>(check.rows[i].kind));
    if (check.rows.size() > shown)
        text += '\n' + msg::moreProblems(check.rows.size());
    for (const std::string& problem : check.header)
        text.append(1, '\n').append(problem);
    text.append(1, '\n').append(msg::RowCheckQuestion);
    return text;
}

} // namespace kestrom
