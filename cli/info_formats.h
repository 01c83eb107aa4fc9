#pragma once

#include <string>

#include "core/db/rom_database.h"
#include "core/facts/rom_digests.h"

namespace kestrom::cli {

// The three forms `info` writes a file's facts, warnings and digests in; each returns whole lines.

// With a database, each form also tells the file's entry in it: its name, the key that found it,
// the other games the key found, the entry's facts and where the file's header differs.

// One JSON Lines record: the path, every fact, the warnings and the digests of every part, and
// with a database its match under "db" (null when not found).
std::string infoJson(const std::string& path, const RomFileDigests& rom,
                     const RomDatabase* db = nullptr);
// The CSV column names, and one CSV line per file in their order.
std::string infoCsvHeader(bool db = false);
std::string infoCsv(const std::string& path, const RomFileDigests& rom,
                    const RomDatabase* db = nullptr);
// "名称:  值" lines, values aligned, for people.
std::string infoText(const std::string& path, const RomFileDigests& rom,
                     const RomDatabase* db = nullptr);

} // namespace kestrom::cli
