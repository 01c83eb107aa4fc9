#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/nes/header_edits.h"
#include "core/rows/padding.h"

namespace kestrom {

// The output header with the padding of a save: what 保存文件 writes in front of and around the
// rows, and what a list's directive records.
struct HeaderChoice : HeaderRequest {
    // PRG and CHR grown for a cart's chips; the header declares the padded sizes.
    Padding padding = {};
    bool operator==(const HeaderChoice&) const = default;
};

// "nes2 mapper=4 mirroring=v": the mode word, then every set field as name=value.
std::string formatHeaderChoice(const HeaderChoice& choice);
// Reads formatHeaderChoice's text back; the problem when a word is not understood.
std::optional<FieldProblem> parseHeaderChoice(std::string_view text, HeaderChoice& choice);

} // namespace kestrom
