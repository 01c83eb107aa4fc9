#pragma once

#include <string>

#include "core/hash/digests.h"

namespace kestrom::cli {

// The three forms `info` writes a file's facts, warnings and digests in; each returns whole lines.

// One JSON Lines record: the path, every fact, the warnings and the digests of every part.
std::string infoJson(const std::string& path, const RomFileDigests& rom);
// The CSV column names, and one CSV line per file in their order.
std::string infoCsvHeader();
std::string infoCsv(const std::string& path, const RomFileDigests& rom);
// "名称:  值" lines, values aligned, for people.
std::string infoText(const std::string& path, const RomFileDigests& rom);

} // namespace kestrom::cli
