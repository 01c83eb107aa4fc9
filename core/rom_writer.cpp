/*
 * Writes a new ROM file from rows naming PRG and CHR blocks of a loaded image, and finds rows
 * whose recorded CRC no longer matches the image. writeRom first locates every block. It then
 * opens an AtomicFile and writes, in order: an optional header whose sizes are recomputed from the
 * row totals, the trainer, all PRG blocks, then all CHR blocks. Warnings about sizes the header
 * cannot state go to the sink. Each public entry point has two forms, one over a span of BlockRow
 * and one over a RowList. They differ only in how a row is read and how an out-of-range row is
 * named.
 */
#include "core/rom_writer.h"

#include <optional>
#include <vector>

#include "core/block_catalog.h"
#include "core/file_io.h"

namespace kestrom {

namespace {

// The highest value a single iNES 1.0 count byte holds.
constexpr std::uint64_t MaxSizeByte = 255;

char kindOf(RowView row)
{
    // An empty kind reads as '\0', which matches no block kind, so such rows are skipped by the
    // callers.
    return row.kind.empty() ? '\0' : row.kind.front();
}

bool sameHex8(std::string_view text, std::uint32_t value)
{
    // Compares the text with the value's 8-digit hex form, in either letter case, without building
    // a string; any other length fails.
    if (text.size() != 8)
        return false;
    for (std::size_t i = 0; i < 8; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        // Digit i is checked against the nibble at bit 28 - 4i, most significant first: for
        // 0x1A2B3C4D, i = 1 gives (value >> 24) & 0xF = 0xA. A non-hex character gives -1, which
        // never equals a nibble.
        if (digit != int(value >> (28 - 4 * i) & 0xF))
            return false;
    }
    return true;
}

// The writer and the check over any rows: `rowAt(i)` gives row i's texts, `outOfRange(i)` the
// message that names it.
template <class RowAt>
std::vector<std::size_t> mismatchedRows(const RomImage& image, std::size_t count, RowAt rowAt)
{
    std::vector<std::size_t> bad;
    for (std::size_t i = 0; i < count; ++i) {
        const RowView row = rowAt(i);
        const char kind = kindOf(row);
        if (kind != char(BlockKind::Prg) && kind != char(BlockKind::Chr))
            continue;
        const auto block = LocateRow(row);
        // A row that cannot be located counts as mismatched, as does one whose CRC text differs
        // from the CRC of the block's current bytes.
        if (!block || !sameHex8(row.crc, BlockCrc(image, block->areaOffset, block->length)))
            bad.push_back(i);
    }
    return bad;
}

template <class RowAt, class OutOfRange>
bool writeRom(const RomImage& image, std::size_t count, RowAt rowAt, OutOfRange outOfRange,
              const std::filesystem::path& path, MessageSink& sink)
{
    // Work out every block first: a row whose first byte lies outside the data area refuses the
    // save before the target is touched.
    bool headerPresent = false;
    std::uint64_t prgTotal = 0;
    std::uint64_t chrTotal = 0;
    std::vector<RowBytes> blocks;
    blocks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const RowView row = rowAt(i);
        const char kind = kindOf(row);
        if (kind == char(BlockKind::Header)) {
            // A header row only switches the header on; wherever it sits in the list, the header
            // is written first.
            headerPresent = true;
            continue;
        }
        if (kind != char(BlockKind::Prg) && kind != char(BlockKind::Chr))
            continue;
        const auto block = LocateRow(row);
        if (!block) {
            // Returning here comes before AtomicFile::open, so the target is never created.
            sink.show(outOfRange(i));
            return false;
        }
        blocks.push_back(*block);
        // Lengths are at most 64 MiB each, so these sums cannot wrap before memory runs out.
        (kind == char(BlockKind::Prg) ? prgTotal : chrTotal) += block->length;
    }

    AtomicFile file;
    if (!file.open(path)) {
        sink.show(file.error().message(msg::CreateFileFailed));
        return false;
    }

    // A header with the NES 2.0 id is read through byte 9 and the exponent form, so its sizes
    // are written that way; any other header keeps today's iNES 1.0 bytes 4 and 5.
    const bool nes2 = (image.HeaderBuffer[Flags7Byte] & FormatIdMask) == Nes2Id;
    const SizeEncoding prgSize =
        nes2 ? EncodeNes2Size(prgTotal, PrgUnit) : EncodeInesSize(prgTotal, PrgUnit);
    const SizeEncoding chrSize =
        nes2 ? EncodeNes2Size(chrTotal, ChrUnit) : EncodeInesSize(chrTotal, ChrUnit);
    if (headerPresent) {
        // Copies the loaded header and replaces only the size bytes, keeping its other flags.
        auto header = image.HeaderBuffer;
        header[PrgSizeByte] = prgSize.lsb;
        header[ChrSizeByte] = chrSize.lsb;
        if (nes2)
            header[SizeMsbByte] = static_cast<std::uint8_t>(chrSize.msb << 4 | prgSize.msb);
        file.write(header.data(), header.size());
        if (image.hasTrainer)
            file.write(image.trainer.data(), image.trainer.size());
    }

    // Walks all blocks once per kind, so all PRG rows come before all CHR rows however the list
    // mixes them. visitBytes supplies zeros for any part of a block past the data area.
    const auto writeKind = [&](char kind) {
        for (const RowBytes& block : blocks) {
            if (block.kind == BlockKind(kind))
                image.visitBytes(block.areaOffset, block.length,
                                 [&](const std::uint8_t* p, std::size_t n) { file.write(p, n); });
        }
    };

    writeKind(char(BlockKind::Prg));
    // Size warnings are shown only when a header was written, since without one the sizes are
    // stated nowhere.
    if (headerPresent && nes2 && !prgSize.exact)
        sink.show(msg::nes2SizeInexact("PRG", prgTotal, prgSize.statedBytes));
    if (headerPresent && !nes2 && prgTotal % PrgUnit != 0)
        sink.show(msg::PrgNotMultiple);
    if (headerPresent && !nes2 && prgTotal > MaxSizeByte * PrgUnit)
        sink.show(msg::PrgTooLarge);

    writeKind(char(BlockKind::Chr));
    if (headerPresent && nes2 && !chrSize.exact)
        sink.show(msg::nes2SizeInexact("CHR", chrTotal, chrSize.statedBytes));
    if (headerPresent && !nes2 && chrTotal % ChrUnit != 0)
        sink.show(msg::ChrNotMultiple);
    if (headerPresent && !nes2 && chrTotal > MaxSizeByte * ChrUnit)
        sink.show(msg::ChrTooLarge);

    // Only a successful commit puts the file at `path`; by then the sink may already have shown
    // size warnings for it.
    if (!file.commit()) {
        sink.show(file.error().message(msg::WriteFileFailed));
        return false;
    }
    // Rows name PRG and CHR bytes only; what the file held after CHR is not in the new one.
    if (image.facts.trailingBytes > 0)
        sink.show(msg::afterChrNotWritten(image.facts.trailingBytes));
    return true;
}

} // namespace

std::vector<std::size_t> MismatchedRows(const RomImage& image, std::span<const BlockRow> rows)
{
    // Span rows are wrapped in RowView, while RowList rows are returned as they are.
    return mismatchedRows(image, rows.size(), [&](std::size_t i) { return RowView(rows[i]); });
}

std::vector<std::size_t> MismatchedRows(const RomImage& image, const RowList& rows)
{
    return mismatchedRows(image, rows.size(), [&](std::size_t i) { return rows[i]; });
}

bool WriteRomFromRows(const RomImage& image, std::span<const BlockRow> rows,
                      const std::filesystem::path& path, MessageSink& sink)
{
    // Span rows are named by their 1-based position, list rows by their line in the list.
    return writeRom(
        image, rows.size(), [&](std::size_t i) { return RowView(rows[i]); },
        [](std::size_t i) { return msg::rowOutOfRange(i + 1); }, path, sink);
}

bool WriteRomFromRows(const RomImage& image, const RowList& rows, const std::filesystem::path& path,
                      MessageSink& sink)
{
    return writeRom(
        image, rows.size(), [&](std::size_t i) { return rows[i]; },
        [&](std::size_t i) { return msg::listLineOutOfRange(rows.line(i)); }, path, sink);
}

} // namespace kestrom
