#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "core/nes/header_plan.h"
#include "core/rom/rom_image.h"
#include "core/rows/block_row.h"
#include "core/rows/header_choice.h"
#include "core/rows/row_list.h"
#include "core/rows/row_sources.h"
#include "core/text/messages.h"

namespace kestrom {

// Takes the bytes of a rendered ROM in order; false when it cannot take them, which stops the
// render.
using RomByteSink = std::function<bool(std::span<const std::uint8_t> bytes)>;

// Renders the ROM that WriteRomFromRows writes for `rows` into `out`, with the same checks and
// messages: a row that names no byte of the data area, or a header field the chosen format cannot
// hold, refuses before `out` hears a byte; the header's size messages go to `sink` once the bytes
// are out. True when every byte was taken.
bool RenderRom(const RowSources& sources, std::span<const BlockRow> rows, const RomByteSink& out,
               MessageSink& sink, const HeaderChoice& choice = {});
bool RenderRom(const RowSources& sources, const RowList& rows, const RomByteSink& out,
               MessageSink& sink, const HeaderChoice& choice = {});

// Writes a new ROM at `path` from `rows`: the header (and trainer) when a header row is among them,
// then the PRG blocks, then the CHR blocks, each group in row order, each block from the source
// its row names. A kept header (and trainer) comes from the source of the first header row. The
// header states the sizes written: bytes 4 and 5 as iNES 1.0 has them, or, under the NES 2.0 id,
// bytes 4, 5 and 9 in the plain or exponent form. The file is written beside `path` and put in its
// place only when complete, so a failure leaves an existing file as it was. Size and error messages
// go to `sink` (a row that names no byte of the data area, or more bytes than the area holds, or a
// source that is not among `sources`, refuses the save before anything is written), and a note when
// the loaded file had data after CHR. True when the file was written. `choice` picks the header:
// keep (the default) writes the loaded one when a header row is among the rows, an iNES 1.0 or
// NES 2.0 choice always writes one, none never; a field the chosen format cannot hold refuses the
// save before anything is written.
bool WriteRomFromRows(const RowSources& sources, std::span<const BlockRow> rows,
                      const std::filesystem::path& path, MessageSink& sink,
                      const HeaderChoice& choice = {});
// The same for rows read from a list file: messages name a row by its line in the file.
bool WriteRomFromRows(const RowSources& sources, const RowList& rows,
                      const std::filesystem::path& path, MessageSink& sink,
                      const HeaderChoice& choice = {});

// The header WriteRomFromRows would write for `rows`, with its problems.
OutputHeader planRomHeader(const RowSources& sources, std::span<const BlockRow> rows,
                           const HeaderChoice& choice);
OutputHeader planRomHeader(const RowSources& sources, const RowList& rows,
                           const HeaderChoice& choice);

// The bytes the P rows and the C rows name, each in row order (rows outside the data left out).
struct RowData {
    std::vector<std::uint8_t> prg;
    std::vector<std::uint8_t> chr;
};
RowData collectRowData(const RowSources& sources, std::span<const BlockRow> rows);

// Positions (from 0) of the P and C rows whose CRC text differs from the CRC-32 of the bytes they
// name in their source, or that name no bytes of the data area or a source not among `sources`.
std::vector<std::size_t> mismatchedRows(const RowSources& sources, std::span<const BlockRow> rows);
std::vector<std::size_t> mismatchedRows(const RowSources& sources, const RowList& rows);

} // namespace kestrom
