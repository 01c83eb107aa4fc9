#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace kestrom::test {

enum class OutputMode { Replace, Append };

// Runs `args` (args[0] looked up on PATH unless it names a path) with stdout written to `out` and
// stderr to `err`, one file for both when they are the same path. Returns the exit code, or -1
// when the program could not run or was killed.
inline int runProgram(const std::vector<std::string>& args, const std::filesystem::path& out,
                      const std::filesystem::path& err, OutputMode mode = OutputMode::Replace)
{
    const int flags = O_WRONLY | O_CREAT | (mode == OutputMode::Append ? O_APPEND : O_TRUNC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), flags, 0644);
    if (err == out)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), flags, 0644);
    std::vector<std::string> storage = args;
    std::vector<char*> argv;
    for (std::string& arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace kestrom::test
