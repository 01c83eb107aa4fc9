#include "core/rows/chip_export.h"

#include "core/rows/rom_writer.h"
#include "core/text/messages.h"
#include "core/util/units.h"

namespace kestrom {

ChipExportResult exportChips(const RowSources& sources, ChipSource source,
                             std::span<const BlockRow> rows, const ChipExport& request,
                             const ConfirmOverwrite& confirm)
{
    using Status = ChipExportResult::Status;
    ChipExportResult result;
    RowData rowData;
    std::span<const std::uint8_t> prg = sources.first().prgData();
    std::span<const std::uint8_t> chr = sources.first().chrData();
    if (source == ChipSource::Rows) {
        if (rows.empty()) {
            result.message = msg::ListEmpty;
            return result;
        }
        rowData = collectRowData(sources, rows);
        prg = rowData.prg;
        chr = rowData.chr;
    } else if (prg.empty() && chr.empty()) {
        result.message = msg::NoPrgData;
        return result;
    }
    const std::vector<ChipFile> files = planChipFiles(
        prg, chr, request.dir, request.name, std::size_t(request.chipKB) * KiB, request.fill);
    if (const auto existing = existingChipFiles(files); !existing.empty() && !confirm(existing)) {
        result.status = Status::Declined;
        return result;
    }
    const ChipWriteResult written = writeChipFiles(files, request.dir);
    if (!written.ok) {
        result.message = written.message;
        return result;
    }
    result.status = Status::Written;
    result.message = written.message; // a warning when the folder could not be synced
    for (const ChipFile& file : files)
        result.files.push_back({file.path, file.bytes.size()});
    return result;
}

} // namespace kestrom
