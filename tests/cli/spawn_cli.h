#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/run_program.h"
#include "support/test_support.h"

namespace kestrom::test {

// What one run of the command line gave: the exit code (-1 when it did not run to an end) and
// what it printed on stdout and stderr.
struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs the command line in-process, as main does.
inline CliRun runCli(const std::vector<std::string>& args)
{
    std::vector<const char*> argv{"kestrom-cli"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    std::ostringstream out;
    std::ostringstream err;
    CliRun run;
    run.code = kestrom::cli::run(static_cast<int>(argv.size()), argv.data(), out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// Runs the real kestrom-cli with stdout and stderr captured in files of `dir`.
inline CliRun spawnCli(const std::vector<std::string>& args, const std::filesystem::path& dir)
{
    static int runs = 0;
    ++runs;
    const std::filesystem::path outPath = dir / ("stdout." + std::to_string(runs));
    const std::filesystem::path errPath = dir / ("stderr." + std::to_string(runs));
    std::vector<std::string> argv{KESTROM_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    CliRun run;
    run.code = runProgram(argv, outPath, errPath);
    run.out = readText(outPath);
    run.err = readText(errPath);
    return run;
}

inline CliRun spawnCli(const std::vector<std::string>& args, const TempDir& dir)
{
    return spawnCli(args, dir.path());
}

} // namespace kestrom::test
