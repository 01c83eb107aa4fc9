#pragma once

#include <filesystem>
#include <span>

#include "core/block_row.h"
#include "core/messages.h"
#include "core/rom_image.h"

namespace kestrom {

// Writes a new ROM at `path` from `rows`: the header (and trainer) when a header row is among them,
// then the PRG blocks, then the CHR blocks, each group in row order, with header bytes 4 and 5 set
// to what was written. The file is written beside `path` and renamed over it only when complete, so
// a failure leaves an existing file as it was. Size and error messages go to `sink`. True when the
// file was written.
bool WriteRomFromRows(const RomImage& image, std::span<const BlockRow> rows,
                      const std::filesystem::path& path, MessageSink& sink);

} // namespace kestrom
