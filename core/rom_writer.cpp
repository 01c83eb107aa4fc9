#include "core/rom_writer.h"

#include <limits>
#include <vector>

#include "core/file_io.h"

namespace kestrom {

namespace {

constexpr std::uint64_t MaxSizeByte = 255;

struct BlockSpan {
    char kind;
    std::uint64_t offset; // from the start of the data area
    std::uint64_t length;
};

std::uint64_t saturatingMul(std::uint64_t a, std::uint64_t b)
{
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

} // namespace

bool WriteRomFromRows(const RomImage& image, std::span<const BlockRow> rows,
                      const std::filesystem::path& path, MessageSink& sink)
{
    // Work out every block first: a row whose first byte lies outside the data area refuses the
    // save before the target is touched.
    bool headerPresent = false;
    std::uint64_t prgTotal = 0;
    std::uint64_t chrTotal = 0;
    std::vector<BlockSpan> blocks;
    blocks.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ParsedRow row = ParseBlockRow(rows[i]);
        if (row.kind == char(BlockKind::Header)) {
            headerPresent = true;
            continue;
        }
        if (row.kind != char(BlockKind::Prg) && row.kind != char(BlockKind::Chr))
            continue;
        const bool prg = row.kind == char(BlockKind::Prg);
        const std::uint64_t length = saturatingMul(row.sizeKB, KiB);
        const std::uint64_t start = saturatingMul(row.index, length);
        const std::uint64_t limit = prg ? DataAreaSize : RegionSize;
        if (length != 0 && start >= limit) {
            sink.show(msg::rowOutOfRange(i + 1));
            return false;
        }
        blocks.push_back({row.kind, prg ? start : RegionSize + start, length});
        (prg ? prgTotal : chrTotal) += length;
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
        for (const BlockSpan& block : blocks) {
            if (block.kind == kind)
                image.visitBytes(block.offset, block.length,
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
