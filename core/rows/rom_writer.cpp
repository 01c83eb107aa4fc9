#include "core/rows/rom_writer.h"

#include <optional>
#include <vector>

#include "core/rom/block_catalog.h"
#include "core/util/atomic_file.h"

namespace kestrom {

namespace {

// The writer and the check over any rows: `rowAt(i)` gives row i's texts, `outOfRange(i)` the
// message that names it.
template <class RowAt>
std::vector<std::size_t> mismatchedRowsOf(const RomImage& image, std::size_t count, RowAt rowAt)
{
    std::vector<std::size_t> bad;
    for (std::size_t i = 0; i < count; ++i) {
        const RowView row = rowAt(i);
        const char kind = rowKind(row);
        if (kind != char(BlockKind::Prg) && kind != char(BlockKind::Chr))
            continue;
        const auto block = locateRow(row);
        if (!block || !crcTextIs(row.crc, blockCrc(image, block->areaOffset, block->length)))
            bad.push_back(i);
    }
    return bad;
}

// The rows as the writer reads them: whether the header row is among them, and the P and C
// blocks with their totals.
struct RowPlan {
    bool headerRow = false;
    std::uint64_t prgTotal = 0;
    std::uint64_t chrTotal = 0;
    std::vector<RowBytes> blocks;
    std::optional<std::size_t> outOfRange; // the first row naming no byte of the data area
};

template <class RowAt> RowPlan planRows(std::size_t count, RowAt rowAt)
{
    RowPlan plan;
    plan.blocks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const RowView row = rowAt(i);
        const char kind = rowKind(row);
        if (kind == char(BlockKind::Header)) {
            plan.headerRow = true;
            continue;
        }
        if (kind != char(BlockKind::Prg) && kind != char(BlockKind::Chr))
            continue;
        const auto block = locateRow(row);
        if (!block) {
            plan.outOfRange = i;
            return plan;
        }
        plan.blocks.push_back(*block);
        // Lengths are at most 64 MiB each, so these sums cannot wrap before memory runs out.
        (kind == char(BlockKind::Prg) ? plan.prgTotal : plan.chrTotal) += block->length;
    }
    return plan;
}

OutputHeader planHeader(const RomImage& image, const RowPlan& rows, const HeaderChoice& choice)
{
    const HeaderSource source{image.HeaderBuffer, image.facts.fields, image.hasTrainer};
    return planOutputHeader(source, choice, rows.headerRow, rows.prgTotal, rows.chrTotal,
                            rows.prgTotal + rows.chrTotal);
}

// The one render path: checks, then the header, the trainer, the PRG blocks and the CHR blocks.
template <class RowAt, class OutOfRange>
bool renderRom(const RomImage& image, std::size_t count, RowAt rowAt, OutOfRange outOfRange,
               const RomByteSink& out, MessageSink& sink, const HeaderChoice& choice)
{
    // Work out every block and the header first: a row whose first byte lies outside the data
    // area, or a header field the chosen format cannot hold, refuses before a byte goes out.
    const RowPlan plan = planRows(count, rowAt);
    if (plan.outOfRange) {
        sink.show(outOfRange(*plan.outOfRange));
        return false;
    }
    const OutputHeader header = planHeader(image, plan, choice);
    if (header.refused()) {
        for (const HeaderProblem& problem : header.problems)
            if (problem.refuses)
                sink.show(problem.text);
        return false;
    }

    bool taken = true;
    const auto put = [&](const std::uint8_t* p, std::size_t n) {
        if (taken && n > 0)
            taken = out({p, n});
    };
    if (header.written)
        put(header.bytes.data(), header.bytes.size());
    if (header.trainer)
        put(image.trainer.data(), image.trainer.size());
    for (const BlockKind kind : {BlockKind::Prg, BlockKind::Chr})
        for (const RowBytes& block : plan.blocks)
            if (taken && block.kind == kind)
                image.visitBytes(block.areaOffset, block.length, put);
    if (!taken)
        return false;
    for (const HeaderProblem& problem : header.problems)
        sink.show(problem.text);
    return true;
}

template <class RowAt, class OutOfRange>
bool writeRom(const RomImage& image, std::size_t count, RowAt rowAt, OutOfRange outOfRange,
              const std::filesystem::path& path, MessageSink& sink, const HeaderChoice& choice)
{
    // The file is created with the first bytes, so a refused save never touches the folder.
    AtomicFile file;
    bool opened = false;
    bool openFailed = false;
    const auto open = [&] {
        if (!opened && !openFailed) {
            opened = file.open(path);
            openFailed = !opened;
        }
        return opened;
    };
    const bool rendered = renderRom(
        image, count, rowAt, outOfRange,
        [&](std::span<const std::uint8_t> bytes) {
            // A failed write is remembered by the file and told at commit.
            return open() && (file.write(bytes.data(), bytes.size()), true);
        },
        sink, choice);
    if (!rendered && !openFailed)
        return false;
    if (!open()) {
        sink.show(file.error().message(msg::CreateFileFailed));
        return false;
    }
    if (!file.commit()) {
        sink.show(file.error().message(msg::WriteFileFailed));
        return false;
    }
    if (file.warning())
        sink.show(file.warning().message(msg::FolderNotSynced));
    // Rows name PRG and CHR bytes only; what the file held after CHR is not in the new one.
    if (image.facts.trailingBytes > 0)
        sink.show(msg::afterChrNotWritten(image.facts.trailingBytes));
    return true;
}

} // namespace

std::vector<std::size_t> mismatchedRows(const RomImage& image, std::span<const BlockRow> rows)
{
    return mismatchedRowsOf(image, rows.size(), [&](std::size_t i) { return RowView(rows[i]); });
}

std::vector<std::size_t> mismatchedRows(const RomImage& image, const RowList& rows)
{
    return mismatchedRowsOf(image, rows.size(), [&](std::size_t i) { return rows[i]; });
}

bool RenderRom(const RomImage& image, std::span<const BlockRow> rows, const RomByteSink& out,
               MessageSink& sink, const HeaderChoice& choice)
{
    return renderRom(
        image, rows.size(), [&](std::size_t i) { return RowView(rows[i]); },
        [](std::size_t i) { return msg::rowOutOfRange(i + 1); }, out, sink, choice);
}

bool RenderRom(const RomImage& image, const RowList& rows, const RomByteSink& out,
               MessageSink& sink, const HeaderChoice& choice)
{
    return renderRom(
        image, rows.size(), [&](std::size_t i) { return rows[i]; },
        [&](std::size_t i) { return msg::listLineOutOfRange(rows.line(i)); }, out, sink, choice);
}

bool WriteRomFromRows(const RomImage& image, std::span<const BlockRow> rows,
                      const std::filesystem::path& path, MessageSink& sink,
                      const HeaderChoice& choice)
{
    return writeRom(
        image, rows.size(), [&](std::size_t i) { return RowView(rows[i]); },
        [](std::size_t i) { return msg::rowOutOfRange(i + 1); }, path, sink, choice);
}

bool WriteRomFromRows(const RomImage& image, const RowList& rows, const std::filesystem::path& path,
                      MessageSink& sink, const HeaderChoice& choice)
{
    return writeRom(
        image, rows.size(), [&](std::size_t i) { return rows[i]; },
        [&](std::size_t i) { return msg::listLineOutOfRange(rows.line(i)); }, path, sink, choice);
}

OutputHeader planRomHeader(const RomImage& image, std::span<const BlockRow> rows,
                           const HeaderChoice& choice)
{
    return planHeader(image, planRows(rows.size(), [&](std::size_t i) { return RowView(rows[i]); }),
                      choice);
}

OutputHeader planRomHeader(const RomImage& image, const RowList& rows, const HeaderChoice& choice)
{
    return planHeader(image, planRows(rows.size(), [&](std::size_t i) { return rows[i]; }), choice);
}

RowData collectRowData(const RomImage& image, std::span<const BlockRow> rows)
{
    RowData data;
    for (const BlockRow& row : rows) {
        const auto block = locateRow(RowView(row));
        if (!block)
            continue;
        auto& out = block->kind == BlockKind::Prg ? data.prg : data.chr;
        image.visitBytes(
            block->areaOffset, block->length,
            [&](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); });
    }
    return data;
}

} // namespace kestrom
