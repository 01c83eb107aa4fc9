#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/nes/header_edits.h"

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace kestrom::cli {

// Option checks and option groups that several subcommands share. A check takes the option's
// text, normalises it in place and returns the problem in the program's words (empty when valid).

// Block sizes are whole KiB written in decimal (leading zeros allowed, as the window's box takes
// them); the text is normalised so that "08" is not read as octal by the parser.
std::string normaliseBlockKB(std::string& text);

// Reads a whole decimal number, or a hexadecimal one after "0x"; false for anything else or a
// value above `limit`.
bool readNumber(std::string_view text, std::uint64_t limit, std::uint64_t& value);

// A block index as Kestrom prints it: 1-8 hexadecimal digits, "0x" allowed in front.
bool readHexIndex(std::string_view text, std::uint64_t& value);

// A size in whole KiB: decimal digits only (leading zeros allowed), from `min` to `max`; the text
// becomes the plain number. `problem` when it is anything else.
std::string checkWholeKiB(std::string& text, std::uint32_t min, std::uint32_t max,
                          std::string_view problem);

// Raw PRG sizes: whole KiB, 1 to the PRG region's 32768.
std::string checkRawPrgKB(std::string& text);

std::string checkHeaderMode(std::string& text);

// --raw-prg KiB on `command`.
CLI::Option* addRawPrgOption(CLI::App& command, std::optional<std::uint32_t>& rawPrgKB);

// --force: the one meaning it has in every subcommand, replacing existing outputs.
CLI::Option* addForceOption(CLI::App& command, bool& force);

// --source ID=PATH (repeatable): where a version 3 list's source ID is read from instead of the
// path the list records.
CLI::Option* addSourceOption(CLI::App& command, std::vector<std::string>& sourcePaths);

// A subcommand in the 子命令 group, its help flag with the other options.
CLI::App* addSubcommand(CLI::App& app, std::string_view name, std::string_view description);

// A required positional path.
CLI::Option* addPath(CLI::App& app, std::string_view name, std::filesystem::path& path,
                     std::string_view text);

// The header field options shared by build and header, as texts until the command line is read.
struct HeaderFieldOptions {
    std::array<std::string, HeaderFieldCount> texts;
    std::array<CLI::Option*, HeaderFieldCount> options{};
};
void addHeaderFieldOptions(CLI::App& command, HeaderFieldOptions& fields);

// The fields given on the command line; the first problem when a value is not valid.
std::optional<FieldProblem> readHeaderFields(const HeaderFieldOptions& fields, HeaderEdits& edits);

} // namespace kestrom::cli
