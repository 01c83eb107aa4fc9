#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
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

// One file's digests, or why it could not be read.
struct DigestedFile {
    std::string path;
    RomFileDigests rom;
    std::string error; // empty when read
};

DigestedFile digestListed(const std::filesystem::path& file, std::optional<std::uint32_t> rawPrgKB)
{
    DigestedFile done{file.string(), {}, {}};
    const InputFile in(file);
    DigestFileError error = in.error();
    if (!error)
        error = digestRomFile(in, file, done.rom, rawPrgKB);
    if (error)
        done.error = error.message(in.isOpen() ? msg::ReadRomFailed : msg::OpenRomFailed);
    return done;
}

// A file that cannot be read is told on `err` and the others go on; exit 1 if any failed.
int runInfo(const InfoOptions& options, std::ostream& out, std::ostream& err)
{
    // The database is read on a thread of its own while the files are digested: the two take
    // about as long on a collection, and nothing of one waits for the other until a file's
    // lines are written. A database that cannot be read still stops the listing before any
    // line of it, so the files read meanwhile wait, digested, for the database.
    std::future<std::optional<RomDatabase>> loading;
    DbError dbError;
    if (!options.db.empty())
        loading =
            std::async(std::launch::async, [&] { return loadRomDatabase(options.db, dbError); });
    std::optional<RomDatabase> db;
    bool dbReady = options.db.empty();

    bool failed = false;
    std::ostringstream listErrors;
    const std::vector<ListedFile> files =
        listFiles(options.paths, options.recursive, dbReady ? err : listErrors, failed);
    bool first = true;
    bool headerWritten = false;
    const auto write = [&](const DigestedFile& file) {
        if (!headerWritten) {
            headerWritten = true;
            err << listErrors.str();
            if (options.csv && writeText(out, err, infoCsvHeader(db.has_value())) != ExitOk)
                return false;
        }
        if (!file.error.empty()) {
            err << file.error << '\n';
            failed = true;
            return true;
        }
        const RomDatabase* database = db ? &*db : nullptr;
        std::string text = options.json ? infoJson(file.path, file.rom, database)
                           : options.csv
                               ? infoCsv(file.path, file.rom, database)
                               : (first ? "" : "\n") + infoText(file.path, file.rom, database);
        first = false;
        return writeText(out, err, text) == ExitOk;
    };
    const auto awaitDb = [&] {
        db = loading.get();
        dbReady = true;
        return db.has_value();
    };

    std::vector<DigestedFile> waiting;
    for (const ListedFile& listed : files) {
        DigestedFile file = digestListed(listed.path, options.rawPrgKB);
        if (!dbReady && loading.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            if (!awaitDb())
                break;
            for (const DigestedFile& earlier : waiting)
                if (!write(earlier))
                    return ExitFailure;
            waiting.clear();
        }
        if (!dbReady) {
            waiting.push_back(std::move(file));
            continue;
        }
        if (!write(file))
            return ExitFailure;
    }
    if (!dbReady)
        awaitDb();
    if (!db && !options.db.empty()) {
        err << dbError.message(options.db) << '\n';
        return ExitFailure;
    }
    for (const DigestedFile& earlier : waiting)
        if (!write(earlier))
            return ExitFailure;
    // No file at all: the CSV heading still comes, as before.
    if (!headerWritten) {
        err << listErrors.str();
        if (options.csv && writeText(out, err, infoCsvHeader(db.has_value())) != ExitOk)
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
