#include "core/rom_writer.h"

#include <strings.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "core/block_catalog.h"
#include "core/file_io.h"

namespace kestrom {

namespace {

constexpr std::uint64_t MaxSizeByte = 255;

std::uint64_t saturatingMul(std::uint64_t a, std::uint64_t b)
{
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

// Where a P or C row's block lies: offset from the start of the data area and length in bytes.
struct RowBlock {
    char kind;
    std::uint64_t areaOffset;
    std::uint64_t length;
};

// Empty for header rows, rows of other kinds and rows whose first byte lies outside their region.
std::optional<RowBlock> LocateRow(const BlockRow& row)
{
    const ParsedRow parsed = ParseBlockRow(row);
    const bool prg = parsed.kind == char(BlockKind::Prg);
    if (!prg && parsed.kind != char(BlockKind::Chr))
        return std::nullopt;
    const std::uint64_t length = saturatingMul(parsed.sizeKB, KiB);
    const std::uint64_t start = saturatingMul(parsed.index, length);
    // A PRG row may reach into ChrRegion (raw data longer than 32 MiB runs on into it).
    const std::uint64_t limit = prg ? DataAreaSize : RegionSize;
    if (length != 0 && start >= limit)
        return std::nullopt;
    return RowBlock{parsed.kind, prg ? start : RegionSize + start, length};
}

} // namespace

std::vector<std::size_t> MismatchedRows(const RomImage& image, std::span<const BlockRow> rows)
{
    std::vector<std::size_t> bad;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const char kind = rows[i].kind.empty() ? '\0' : rows[i].kind.front();
        if (kind != char(BlockKind::Prg) && kind != char(BlockKind::Chr))
            continue;
        const auto block = LocateRow(rows[i]);
        if (!block) {
            bad.push_back(i);
            continue;
        }
        char expected[9];
        std::snprintf(expected, sizeof expected, "%.8X", BlockCrc(image, block->areaOffset, block->length));
        if (rows[i].crc.size() != 8 || strncasecmp(rows[i].crc.c_str(), expected, 8) != 0)
            bad.push_back(i);
    }
    return bad;
}

bool WriteRomFromRows(const RomImage& image, std::span<const BlockRow> rows,
                      const std::filesystem::path& path, MessageSink& sink)
{
    // Work out every block first: a row whose first byte lies outside the data area refuses the
    // save before the target is touched.
    bool headerPresent = false;
    std::uint64_t prgTotal = 0;
    std::uint64_t chrTotal = 0;
    std::vector<RowBlock> blocks;
    blocks.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const char kind = rows[i].kind.empty() ? '\0' : rows[i].kind.front();
        if (kind == char(BlockKind::Header)) {
            headerPresent = true;
            continue;
        }
        if (kind != char(BlockKind::Prg) && kind != char(BlockKind::Chr))
            continue;
        const auto block = LocateRow(rows[i]);
        if (!block) {
            sink.show(msg::rowOutOfRange(i + 1));
            return false;
        }
        blocks.push_back(*block);
        (kind == char(BlockKind::Prg) ? prgTotal : chrTotal) += block->length;
    }

    AtomicFile file;
    if (!file.open(path)) {
        sink.show(msg::CreateFileFailed);
        return false;
    }

    if (headerPresent) {
        auto header = image.HeaderBuffer;
        header[PrgSizeByte] = static_cast<std::uint8_t>(prgTotal / PrgUnit);
        header[ChrSizeByte] = static_cast<std::uint8_t>(chrTotal / ChrUnit);
        file.write(header.data(), header.size());
        if (image.hasTrainer)
            file.write(image.trainer.data(), image.trainer.size());
    }

    const auto writeKind = [&](char kind) {
        for (const RowBlock& block : blocks) {
            if (block.kind == kind)
                image.visitBytes(block.areaOffset, block.length,
                                 [&](const std::uint8_t* p, std::size_t n) { file.write(p, n); });
        }
    };

    writeKind(char(BlockKind::Prg));
    if (headerPresent && prgTotal % PrgUnit != 0)
        sink.show(msg::PrgNotMultiple);
    if (headerPresent && prgTotal > MaxSizeByte * PrgUnit)
        sink.show(msg::PrgTooLarge);

    writeKind(char(BlockKind::Chr));
    if (headerPresent && chrTotal % ChrUnit != 0)
        sink.show(msg::ChrNotMultiple);
    if (headerPresent && chrTotal > MaxSizeByte * ChrUnit)
        sink.show(msg::ChrTooLarge);

    return file.commit();
}

} // namespace kestrom
