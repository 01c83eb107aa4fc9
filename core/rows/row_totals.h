#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/rom/rom_image.h"
#include "core/rows/block_row.h"
#include "core/rows/header_choice.h"
#include "core/rows/row_sources.h"

namespace kestrom {

// What the rows would write: counts in bytes, 64-bit so no list can overflow them.
struct RowTotals {
    std::size_t rows = 0;
    bool header = false;         // a header is written
    std::uint64_t prgBytes = 0;  // sum of the P rows' lengths, padded as the choice says
    std::uint64_t chrBytes = 0;  // sum of the C rows' lengths, padded as the choice says
    std::uint64_t fileBytes = 0; // the whole file: header and trainer (when written), PRG, CHR
    std::vector<std::string> headerProblems; // what the writer would say about the header
};

// The totals of `rows` as WriteRomFromRows would write them from `sources` with `choice`: the
// header comes from the first header row's source, as the writer takes it.
RowTotals sumRows(const RowSources& sources, std::span<const BlockRow> rows,
                  const HeaderChoice& choice = {});

} // namespace kestrom
