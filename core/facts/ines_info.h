#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/facts/rom_digests.h"

namespace kestrom {

// A fact's value: none (the file's format does not state it; JSON null), yes/no, a number, or a
// word from the value tables in core/messages.h (JSON string).
using FactValue = std::variant<std::monostate, bool, std::uint64_t, std::string_view>;

// One fact of a ROM file as the front ends show it.
struct Fact {
    std::string_view key;  // JSON/CSV key, from msg::FactNames
    std::string_view name; // Chinese name, from msg::FactNames
    FactValue value;
    std::string text; // the value for people ("16384 字节 (16 KiB)", "垂直"); empty for none
};

// Every fact of msg::FactNames but the path, in that order: the decoded header (NES 2.0-only facts
// have no value for other formats, header facts none for raw data), sizes declared and loaded,
// what lies after CHR and what is missing.
std::vector<Fact> romFacts(const RomFileDigests& rom);

// A size fact's text: the exact bytes, and the short form beside them when it says something else
// ("16384 字节 (16 KiB)").
std::string exactSizeText(std::uint64_t bytes);

// A digest as `info` prints it: CRC-32 as 8 upper-case hex digits, the others lower-case.
// `algorithm` indexes msg::DigestNames.
std::string digestText(const Digest& digest, std::size_t algorithm);

} // namespace kestrom
