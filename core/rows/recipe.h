#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/nes/header_edits.h"

namespace kestrom {

// The first line of a version 2 list file; without it every '#' line is a comment (version 1).
inline constexpr std::string_view ListVersion2Line = "#! kestrom-list 2";
inline constexpr std::string_view DirectivePrefix = "#!";
inline constexpr std::uint32_t MaxRawPrgKB = 32 * 1024; // the PRG region

// What a version 2 list file says besides its rows: how to load the ROM it was made from and how
// to write the result.
struct Recipe {
    std::optional<std::string> sourceSha1; // SHA-1 of the source ROM's PRG then CHR, lower-case hex
    std::optional<std::uint32_t> blockKB;
    std::optional<HeaderChoice> header;
    std::optional<std::uint32_t> rawPrgKB; // the source was a raw file read as PRG of this size
    bool operator==(const Recipe&) const = default;
};

// The directive lines for `recipe`, each ending in LF (the version line not included).
std::string formatRecipe(const Recipe& recipe);

// Applies one directive line ("#! block-kb 16"); false when its name or value is not understood
// or it repeats a directive already given.
bool applyDirective(std::string_view line, Recipe& recipe);

} // namespace kestrom
