#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/rom_database.h"
#include "core/facts/ines_info.h"
#include "core/facts/rom_digests.h"
#include "core/nes/header_edits.h"

namespace kestrom {

// Which part of a ROM found its database entry, strongest first: the SHA-1 of PRG + CHR as
// loaded, the same with the trainer in front, PRG alone, CHR alone; then a CRC-32 of any of them.
enum class DbMatchKey { Rom, RomTrainer, Prg, Chr, Crc32 };
// "rom", "rom+trainer", "prg", "chr", "crc32".
std::string_view dbMatchKeyWord(DbMatchKey key);
// The key in words for people.
std::string_view dbMatchKeyName(DbMatchKey key);

// A ROM's entry in the database: the first key that finds any game, and every game it finds.
struct DbMatch {
    DbMatchKey key = DbMatchKey::Rom;
    std::vector<std::uint32_t> games; // database indexes, in file order; more than one: ambiguous

    bool ambiguous() const { return games.size() > 1; }
};

// Looks the ROM up by the keys in order; empty when no key finds a game.
std::optional<DbMatch> matchRom(const RomDatabase& db, const RomFileDigests& rom);

// An entry's facts in the keys, order and value words of romFacts; a fact the entry does not give
// has no value. The format is "nes2": the database describes NES 2.0 headers.
std::vector<Fact> dbFacts(const DbGame& game);

// One fact that the file's header states otherwise than the database.
struct DbDifference {
    std::string_view key;
    Fact file;
    Fact db;
};
// The header facts where the file and the entry differ: every fact the entry gives and the file's
// format states (a fact an iNES header has no room for is not a difference; the format is), and
// the sizes and trainer against what the file holds.
std::vector<DbDifference> dbDifferences(const RomFileDigests& rom, const DbGame& game);

// The keys of the header facts (those dbDifferences compares) whose value differs between a file
// and the same file under a new header `after`, in romFacts order; a fact the old header did not
// state counts only when the new one says more than none, 0 or the first word of its table.
std::vector<std::string_view> changedHeaderFacts(const RomFileDigests& before,
                                                 const HeaderFacts& after);

// The header edits that state an entry's facts, for a header of `mode` (Ines or Nes2). Facts the
// entry does not give are left as the file has them; sizes and the trainer are never edited, as
// the file's data stay as they are. `notHeld` gets the fact keys an iNES 1.0 header cannot state
// (NES 2.0-only facts other than their zero value, a mapper above 255).
HeaderEdits dbHeaderEdits(const DbGame& game, HeaderMode mode,
                          std::vector<std::string_view>* notHeld = nullptr);

} // namespace kestrom
