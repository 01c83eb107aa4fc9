#pragma once

#include <iosfwd>
#include <string_view>

#include "core/nes/header_edits.h"

namespace CLI {
class App;
class ParseError;
} // namespace CLI

namespace kestrom::cli {

inline constexpr std::string_view ProgramName = "kestrom-cli";

// What was wrong, then the usage of the chosen subcommand (of all without one) on `err`;
// returns ExitUsage.
int usageError(std::string_view problem, const CLI::App& app, std::ostream& err);
int usageError(const CLI::ParseError& error, const CLI::App& app, std::ostream& err);

// A field value that is not a word or number of its field is a usage error; a number outside its
// range is refused like any other value the header cannot hold.
int fieldProblem(const FieldProblem& problem, const CLI::App& app, std::ostream& err);

} // namespace kestrom::cli
