#include "core/run/core_lookup.h"

#include <cstdlib>
#include <system_error>

namespace kestrom {

namespace {

namespace fs = std::filesystem;

#ifndef KESTROM_MULTIARCH
#define KESTROM_MULTIARCH "x86_64-linux-gnu"
#endif

// The core's place inside an unpacked Debian package, and in the system.
const fs::path PackagePath = fs::path("usr/lib") / KESTROM_MULTIARCH / "libretro" / CoreFileName;

bool isFile(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// A file named by the user: a folder stands for the core file inside it.
fs::path namedCore(const fs::path& named)
{
    std::error_code error;
    return fs::is_directory(named, error) ? named / CoreFileName : named;
}

} // namespace

fs::path installedCoresFolder()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/')
        return fs::path(dataHome) / "kestrom" / "cores";
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr && home[0] != '\0' ? home : "/") / ".local/share/kestrom/cores";
}

CoreSearch findCore(const CoreChoice& choice)
{
    CoreSearch search;
    const auto named = [&](const fs::path& path, const char* why) {
        const fs::path core = namedCore(path);
        if (isFile(core))
            search.core = core;
        else
            search.looked.push_back(core.string() + " (" + why + ")");
    };
    if (choice.commandLine) {
        named(*choice.commandLine, "--core");
        return search;
    }
    if (const char* env = std::getenv("KESTROM_CORE"); env != nullptr && env[0] != '\0') {
        named(env, "KESTROM_CORE");
        return search;
    }
    if (choice.setting && !choice.setting->empty()) {
        named(*choice.setting, "设置");
        return search;
    }
    const fs::path installed = installedCoresFolder();
    const std::pair<fs::path, const char*> places[] = {
        {installed / CoreFileName, "安装脚本"},
        {installed / PackagePath, "安装脚本"},
        {fs::path("/") / PackagePath, "系统"},
        {fs::path("/usr/lib/libretro") / CoreFileName, "系统"},
    };
    for (const auto& [path, why] : places) {
        if (isFile(path)) {
            search.core = path;
            return search;
        }
        search.looked.push_back(path.string() + " (" + why + ")");
    }
    return search;
}

std::string missingCoreMessage(const CoreSearch& search)
{
    std::string text = "找不到NES模拟器核心 ";
    text += CoreFileName;
    text += "，查找过:\n";
    for (const std::string& place : search.looked)
        text += "  " + place + "\n";
    text += "安装方法: sudo apt-get install libretro-nestopia，"
            "或运行 Kestrom 源码中的 scripts/install-deps.sh(把核心解包到 ";
    text += installedCoresFolder().string();
    text += ")\n也可以用 --core 路径 或环境变量 KESTROM_CORE 指定核心文件";
    return text;
}

} // namespace kestrom
