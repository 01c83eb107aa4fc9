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
#include "core/db/rom_database.h"
#include "core/facts/rom_digests.h"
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
    std::filesystem::path db; // empty: no database
};

// A file that cannot be read is told on `err` and the others go on; exit 1 if any failed.
int runInfo(const InfoOptions& options, std::ostream& out, std::ostream& err)
{
    // A database that cannot be read stops the listing before it starts.
    std::optional<RomDatabase> db;
    if (!options.db.empty()) {
        DbError error;
        db = loadRomDatabase(options.db, error);
        if (!db) {
            err << error.message(options.db) << '\n';
            return ExitFailure;
        }
    }
    const RomDatabase* database = db ? &*db : nullptr;
    bool failed = false;
    const std::vector<ListedFile> files = listFiles(options.paths, options.recursive, err, failed);
    if (options.csv && writeText(out, err, infoCsvHeader(db.has_value())) != ExitOk)
        return ExitFailure;
    bool first = true;
    for (const auto& [file, relative] : files) {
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
        std::string text = options.json  ? infoJson(path, rom, database)
                           : options.csv ? infoCsv(path, rom, database)
                                         : (first ? "" : "\n") + infoText(path, rom, database);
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
    command->add_option("--db", options->db, "在 NES 2.0 数据库 (XML) 中查找每个文件, 列出差异")
        ->option_text("FILE");
    command->add_option("ROM", options->paths, "ROM 文件或文件夹 (文件夹中的文件按路径排序)")
        ->required()
        ->type_name("");
    return {command, [options](const CLI::App&, std::ostream& out, std::ostream& err) {
                return runInfo(*options, out, err);
            }};
}

} // namespace kestrom::cli
