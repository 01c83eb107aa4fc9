#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <vector>

#include "core/nes/header_edits.h"
#include "core/nes/header_plan.h"
#include "core/util/file_read.h"

namespace kestrom::cli {

// What `header --from-db` does: the ROMs (files and folders), the database, where the results go.
struct HeaderDbOptions {
    std::vector<std::filesystem::path> roms;
    std::filesystem::path db;
    std::filesystem::path output; // a file for one ROM file, else a folder; empty: not -o
    bool inPlace = false;
    bool dryRun = false;
    bool recursive = false;
    bool force = false;      // replace existing outputs
    bool allowShort = false; // write headers that declare more than the file holds
    HeaderMode mode = HeaderMode::Nes2;
    HeaderEdits edits; // given on the command line: they win over the database's facts
};

// Looks each ROM up in the database and writes its facts into the header, one report line per
// file; exit 0 when every file was read, found or not.
int runHeaderFromDb(const HeaderDbOptions& options, std::ostream& out, std::ostream& err);

// Writes `target` atomically: the header when it is written, then the input's bytes from
// `copyFrom` to its end. False with the reason on `err`.
bool writeHeaderedFile(const InputFile& input, const OutputHeader& header, std::uint64_t copyFrom,
                       const std::filesystem::path& target, std::ostream& err);

} // namespace kestrom::cli
