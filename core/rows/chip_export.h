#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/rom/chip_fill.h"
#include "core/rom/chip_images.h"
#include "core/rows/block_row.h"
#include "core/rows/row_sources.h"

namespace kestrom {

// Where a chip export takes its bytes: the whole PRG and CHR as loaded, or what the P and C rows
// name (the PRG and CHR a save of those rows writes).
enum class ChipSource { Areas, Rows };

// What a chip export writes: chips of `chipKB` KiB named after `name` into `dir`.
struct ChipExport {
    std::filesystem::path dir;
    std::string name;
    std::uint32_t chipKB = 32;
    ChipFill fill = ChipFill::Ff;
};

struct ChipExportResult {
    enum class Status { Written, Declined, Failed };
    Status status = Status::Failed;
    std::string message; // why, when Failed; a warning (or empty) when Written
    struct Written {
        std::filesystem::path path;
        std::size_t bytes;
    };
    std::vector<Written> files; // when Written
};

// Asked with the planned files that exist already; false keeps them and writes nothing.
using ConfirmOverwrite = std::function<bool(std::span<const std::filesystem::path> existing)>;

// The chip export of the window and of `kestrom-cli chips`: plans the chip files of the first
// source's areas or of `rows`, each from its source (Rows: an empty list fails with 列表为空),
// asks `confirm` when any exists, and writes them all or none.
ChipExportResult exportChips(const RowSources& sources, ChipSource source,
                             std::span<const BlockRow> rows, const ChipExport& request,
                             const ConfirmOverwrite& confirm);

} // namespace kestrom
