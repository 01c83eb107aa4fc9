#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/rows/header_choice.h"

namespace kestrom {

// The first line of a version 2 list file; without it every '#' line is a comment (version 1).
inline constexpr std::string_view ListVersion2Line = "#! kestrom-list 2";
// The first line of a version 3 list file: version 2 with source lines and rows naming a source.
inline constexpr std::string_view ListVersion3Line = "#! kestrom-list 3";
inline constexpr std::string_view DirectivePrefix = "#!";
inline constexpr std::uint32_t MaxRawPrgKB = 32 * 1024; // the PRG region

// The most sources a list may name, and the longest source ID.
inline constexpr std::size_t MaxListSources = 256;
inline constexpr std::size_t MaxSourceIdLength = 16;

// One file a version 3 list draws rows from: "#! source ID sha1=HEX [raw-prg=KiB] PATH".
struct ListSource {
    std::string id;                        // 1-16 of A-Z a-z 0-9 _ -
    std::optional<std::string> sha1;       // of the file's PRG then CHR, lower-case hex
    std::optional<std::uint32_t> rawPrgKB; // a raw file read as PRG of this size, the rest CHR
    std::filesystem::path path; // as written: relative to the list file's folder, or absolute
    bool operator==(const ListSource&) const = default;
};

// Whether `id` may name a source: 1 to 16 of the letters, digits, '_' and '-'.
bool validSourceId(std::string_view id);

// Source IDs for files, in order, made from their file names (letters, digits, '_' and '-' kept,
// runs of anything else as one '_', cut to 16) and unique (a "_2" ending, or A, B, … when a name
// keeps nothing).
std::vector<std::string> sourceIdsFor(const std::vector<std::filesystem::path>& files);

// What a version 2 list file says besides its rows: how to load the ROM it was made from and how
// to write the result.
struct Recipe {
    std::optional<std::string> sourceSha1; // SHA-1 of the source ROM's PRG then CHR, lower-case hex
    std::optional<std::uint32_t> blockKB;
    std::optional<HeaderChoice> header;
    std::optional<std::uint32_t> rawPrgKB; // the source was a raw file read as PRG of this size
    std::vector<ListSource> sources;       // version 3: the files rows come from, the first first
    bool operator==(const Recipe&) const = default;
};

// The directive lines for `recipe`, each ending in LF (the version line not included); source
// lines last, their paths escaped as the list's comment line escapes names.
std::string formatRecipe(const Recipe& recipe);

// Applies one directive line ("#! block-kb 16") of a list of `version` (2 or 3; source lines only
// in 3); false when its name or value is not understood or it repeats a directive or source ID
// already given.
bool applyDirective(std::string_view line, Recipe& recipe, int version = 2);

// Writes control characters and backslashes as escapes (\n, \t, \xHH, \\), so a name can never
// end a line early; unescapeText reads them back (nullopt for a broken escape).
void appendEscaped(std::string& out, std::string_view text);
std::optional<std::string> unescapeText(std::string_view text);

} // namespace kestrom
