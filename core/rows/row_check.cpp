/*
 * Checks a list of block rows before a ROM is written and reports, for each row, at most one thing
 * the writer would refuse or quietly change. It then adds the header problems that planRomHeader
 * reports for the same rows and header choice. A single template walks the rows through an
 * accessor, so spans of BlockRow and rows parsed from a list file get the same checks.
 * describeRowCheck turns the result into a question text and caps how many row problems it lists.
 */
#include "core/rows/row_check.h"

#include <algorithm>
#include <optional>

#include "core/rom/block_catalog.h"
#include "core/rows/rom_writer.h"
#include "core/text/messages.h"

namespace kestrom {

namespace {

// The check over any rows: `rowAt(i)` gives row i's texts.
template <class RowAt>
std::vector<RowProblem> checkRows(const RowSources& sources, std::size_t count, RowAt rowAt,
                                  const HeaderChoice& choice, RowCrcs crcs)
{
    std::vector<RowProblem> problems;
    bool headerSeen = false;
    for (std::size_t i = 0; i < count; ++i) {
        const RowView row = rowAt(i);
        const char kind = rowKind(row);
        const bool header = kind == char(BlockKind::Header);
        // Rows of any other kind are skipped and get no problem.
        if (!header && kind != char(BlockKind::Prg) && kind != char(BlockKind::Chr))
            continue;
        // The source lookup comes first, so a row whose source is not open gets only
        // SourceNotOpen.
        const RomImage* source = sources.find(row.source);
        if (source == nullptr) {
            problems.push_back({i, RowProblemKind::SourceNotOpen});
            continue;
        }
        const RomImage& image = *source;
        if (header) {
            // Only the first header row counts; the others are ignored. Only a kept header comes
            // from a loaded file; the other modes make one from fields.
            if (!headerSeen && choice.mode == HeaderMode::Keep && !HasInesHeader(image))
                problems.push_back({i, RowProblemKind::NoHeaderLoaded});
            // This is set even when no problem was pushed or the mode is not Keep, so only the
            // first header row is ever checked.
            headerSeen = true;
            continue;
        }
        const std::optional<RowBytes> bytes = locateRow(row);
        if (!bytes) {
            problems.push_back({i, RowProblemKind::OutOfRange});
            continue;
        }
        const bool prg = bytes->kind == BlockKind::Prg;
        // CHR area offsets start after the PRG region, so loaded CHR ends at RegionSize plus
        // chrBytes, while loaded PRG ends at prgBytes.
        const std::uint64_t loadedEnd = prg ? image.prgBytes : RegionSize + image.chrBytes;
        const std::uint64_t end = bytes->areaOffset + bytes->length;
        if (end > loadedEnd) {
            // The max keeps the count to the row's own bytes; for example, loadedEnd 0x8000 with
            // offset 0x7800 and length 0x1000 gives end 0x8800 and 0x800 zero bytes.
            problems.push_back({i, RowProblemKind::BeyondLoadedData,
                                end - std::max(loadedEnd, bytes->areaOffset)});
            continue;
        }
        // The CRC is compared only for rows wholly inside the loaded data, and only when the
        // caller asks for it.
        if (crcs == RowCrcs::Compare &&
            !crcTextIs(row.crc, blockCrc(image, bytes->areaOffset, bytes->length)))
            problems.push_back({i, RowProblemKind::CrcMismatch});
    }
    return problems;
}

} // namespace

RowCheck checkRowsBeforeWrite(const RowSources& sources, std::span<const BlockRow> rows,
                              const HeaderChoice& choice, RowCrcs crcs)
{
    RowCheck check;
    check.rows = checkRows(
        sources, rows.size(), [&](std::size_t i) { return RowView(rows[i]); }, choice, crcs);
    for (const HeaderProblem& problem : planRomHeader(sources, rows, choice).problems)
        check.header.push_back(problem.text);
    return check;
}

RowCheck checkRowsBeforeWrite(const RowSources& sources, const RowList& rows,
                              const HeaderChoice& choice, RowCrcs crcs)
{
    RowCheck check;
    check.rows = checkRows(
        sources, rows.size(), [&](std::size_t i) { return rows[i]; }, choice, crcs);
    for (const HeaderProblem& problem : planRomHeader(sources, rows, choice).problems)
        check.header.push_back(problem.text);
    return check;
}

std::string describeRowCheck(const RowCheck& check, std::size_t shown)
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
