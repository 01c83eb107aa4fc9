#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/info_formats.h"
#include "cli/options.h"
#include "core/hash/digests.h"
#include "core/util/atomic_file.h"
#include "core/util/file_read.h"

namespace kestrom::cli {

namespace {

struct InfoOptions {
    std::vector<std::filesystem::path> paths; // files and folders
    bool recursive = false;
    bool json = false;
    bool csv = false;
    std::optional<std::uint32_t> rawPrgKB;
};

// The files `info` lists: each file named, and the regular files in each folder named (in its
// subfolders too with -r), those of a folder sorted by path. Folders that cannot be read are
// told on `err` and make `failed` true.
std::vector<std::filesystem::path> infoFiles(const InfoOptions& options, std::ostream& err,
                                             bool& failed)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const fs::path& path : options.paths) {
        std::error_code ec;
        if (!fs::is_directory(path, ec)) {
            files.push_back(path);
            continue;
        }
        std::vector<fs::path> found;
        const auto collect = [&](auto iterator) {
            for (auto it = iterator; it != decltype(iterator){}; it.increment(ec)) {
                if (ec)
                    break;
                std::error_code typeError;
                if (it->is_regular_file(typeError))
                    found.push_back(it->path());
            }
        };
        if (options.recursive)
            collect(fs::recursive_directory_iterator(path, fs::directory_options::none, ec));
        else
            collect(fs::directory_iterator(path, ec));
        if (ec) {
            err << FileError::system(ec.value(), path).message(msg::ReadFolderFailed) << '\n';
            failed = true;
        }
        std::sort(found.begin(), found.end(),
                  [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

// A file that cannot be read is told on `err` and the others go on; exit 1 if any failed.
int runInfo(const InfoOptions& options, std::ostream& out, std::ostream& err)
{
    bool failed = false;
    const std::vector<std::filesystem::path> files = infoFiles(options, err, failed);
    if (options.csv && writeText(out, err, infoCsvHeader()) != ExitOk)
        return ExitFailure;
    bool first = true;
    for (const std::filesystem::path& file : files) {
        RomFileDigests rom;
        const InputFile in(file);
        DigestFileError error = in.error();
        if (!error)
            error = digestRomFile(in, file, rom, options.rawPrgKB);
        if (error) {
            err << error.message(in.isOpen() ? msg::ReadRomFailed : msg::OpenRomFailed) << '\n';
            failed = true;
            continue;
        }
        const std::string path = file.string();
        std::string text = options.json  ? infoJson(path, rom)
                           : options.csv ? infoCsv(path, rom)
                                         : (first ? "" : "\n") + infoText(path, rom);
        first = false;
        if (writeText(out, err, text) != ExitOk)
            return ExitFailure;
    }
    return failed ? ExitFailure : ExitOk;
}

} // namespace

Command addInfoCommand(CLI::App& app)
{
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command =
        addSubcommand(app, "info", "显示 iNES / NES 2.0 头信息, 警告和 CRC32/MD5/SHA-1/SHA-256");
    CLI::Option* jsonFlag =
        command->add_flag("--json", options->json, "每个文件输出一行 JSON (JSON Lines)")
            ->disable_flag_override();
    command->add_flag("--csv", options->csv, "以 CSV 输出, 第一行为列名")
        ->disable_flag_override()
        ->excludes(jsonFlag);
    command->add_flag("-r,--recursive", options->recursive, "也列出子文件夹中的文件")
        ->disable_flag_override();
    addRawPrgOption(*command, options->rawPrgKB);
    command->add_option("ROM", options->paths, "ROM 文件或文件夹 (文件夹中的文件按路径排序)")
        ->required()
        ->type_name("");
    return {command, [options](const CLI::App&, std::ostream& out, std::ostream& err) {
                return runInfo(*options, out, err);
            }};
}

} // namespace kestrom::cli
