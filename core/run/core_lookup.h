#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrom {

// The file name of the NES emulator core Kestrom runs ROMs with (Nestopia, libretro API).
inline constexpr const char* CoreFileName = "nestopia_libretro.so";

// Where the core may be, strongest first: a path named on the command line, the KESTROM_CORE
// environment variable, the window's setting. A place that is named ends the search there, found
// or not, so a mistyped path is told rather than passed over for another core.
struct CoreChoice {
    std::optional<std::filesystem::path> commandLine;
    std::optional<std::filesystem::path> setting;
};

// The result of the search: the core's path, or every place looked at.
struct CoreSearch {
    std::optional<std::filesystem::path> core;
    std::vector<std::string> looked; // "PLACE (WHY)" lines, in the order searched
};

// The folder scripts/install-deps.sh unpacks the core's Debian package into:
// $XDG_DATA_HOME/kestrom/cores, or ~/.local/share/kestrom/cores.
std::filesystem::path installedCoresFolder();

// Looks for the core: the choice's path, KESTROM_CORE, the setting, then the unpacked package in
// installedCoresFolder(), then the system's libretro folders.
CoreSearch findCore(const CoreChoice& choice);

// "找不到NES模拟器核心…": the places looked at and how to install the core.
std::string missingCoreMessage(const CoreSearch& search);

} // namespace kestrom
