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
    std::vector<RowBytes> blocks;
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
        for (const RowBytes& block : blocks) {
            if (block.kind == BlockKind(kind))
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
