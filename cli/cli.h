#pragma once

#include <iosfwd>

namespace kestrom::cli {

// Parses the command line, runs the chosen subcommand and returns the exit code: 0 success,
// 1 failure (message on `err`), 2 usage error (usage on `err`). --help and --version print on
// `out`. Everything the program prints goes to `out` or `err`, so tests can run it in-process.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace kestrom::cli
