#include "cli/header_db.h"

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "cli/command_support.h"
#include "core/db/db_match.h"
#include "core/db/db_texts.h"
#include "core/facts/ines_info.h"
#include "core/facts/rom_digests.h"

namespace kestrom::cli {

namespace {

std::string joinedKeys(const std::vector<std::string_view>& keys)
{
    std::string text;
    for (const std::string_view key : keys)
        text.append(text.empty() ? "" : ", ").append(key);
    return text;
}

// "PRG: 文件 16384 字节 (16 KiB), 数据库 32768 字节 (32 KiB)" for each part whose size in the
// database is not the size the file holds, and the same for the trainer.
// `prgBytes` and `chrBytes` are the data the file holds (for raw data, as the new header splits
// it).
std::vector<std::string> sizeDifferences(const RomFileDigests& rom, std::uint64_t prgBytes,
                                         std::uint64_t chrBytes, const DbGame& game)
{
    std::vector<std::string> notes;
    const auto compare = [&](std::string_view part, std::uint64_t file,
                             std::optional<std::uint64_t> db) {
        if (db && *db != file)
            notes.push_back(std::string(part) + ": " + std::string(msg::DbFileLabel) + " " +
                            exactSizeText(file) + ", " + std::string(msg::DbLabel) + " " +
                            exactSizeText(*db));
    };
    if (game.prg.present)
        compare("PRG", prgBytes, game.prg.size);
    compare("CHR", chrBytes, game.chr.present ? game.chr.size : std::optional<std::uint64_t>(0));
    compare(std::string(msg::factName("trainer")), rom.facts.fields.trainer ? TrainerSize : 0,
            game.trainer.present ? game.trainer.size.value_or(TrainerSize) : 0);
    return notes;
}

struct FileReport {
    std::string lines;
    bool failed = false;
};

FileReport fixFile(const HeaderDbOptions& options, const RomDatabase& db, const ListedFile& listed,
                   const std::filesystem::path& target)
{
    const std::string path = listed.path.string();
    FileReport report;
    std::string& out = report.lines;
    const auto line = [&](std::string_view word, const std::string& detail = {}) {
        out.append(path).append(": ").append(word);
        if (!detail.empty())
            out.append(" (").append(detail).append(")");
        out += '\n';
    };

    const InputFile input(listed.path);
    RomFileDigests rom;
    DigestFileError error = input.error();
    if (!error)
        error = digestRomFile(input, listed.path, rom);
    if (error) {
        out = error.message(input.isOpen() ? msg::ReadRomFailed : msg::OpenRomFailed) + '\n';
        report.failed = true;
        return report;
    }
    const std::optional<DbMatch> match = matchRom(db, rom);
    if (!match) {
        line(msg::DbNotFound);
        return report;
    }
    if (match->ambiguous()) {
        std::string names;
        for (const std::uint32_t index : match->games)
            names.append(names.empty() ? "" : "; ").append(db.games()[index].name);
        line(msg::DbAmbiguous, names);
        return report;
    }
    const DbGame& game = db.games()[match->games.front()];

    // The header starts from the file's own, with the database's facts and then the command
    // line's fields on top; the sizes stay those of the data in the file.
    const std::uint64_t fileBytes = input.size();
    const HeaderFacts& facts = rom.facts;
    HeaderSource source;
    if (facts.format() != RomFormat::Raw) {
        if (const ReadResult read = readFully(input.fd(), source.bytes.data(), HeaderSize, 0);
            read.error != 0 || read.bytes != HeaderSize) {
            out = FileError::system(read.error, listed.path).message(msg::ReadRomFailed) + '\n';
            report.failed = true;
            return report;
        }
        source.fields = facts.fields;
        source.trainer = facts.fields.trainer;
    }
    std::vector<std::string_view> notHeld;
    HeaderEdits edits = dbHeaderEdits(game, options.mode, &notHeld);
    for (std::size_t i = 0; i < HeaderFieldCount; ++i)
        if (options.edits.values[i])
            edits.values[i] = options.edits.values[i];
    const std::uint64_t dataStart = facts.format() == RomFormat::Raw ? 0 : facts.prgOffset;
    // Raw data is split where the database's PRG ends, when the file is that long.
    std::uint64_t prg = facts.fields.prgRomBytes;
    std::uint64_t chr = facts.fields.chrRomBytes;
    const bool raw = facts.format() == RomFormat::Raw;
    bool resized = false;
    if (raw) {
        prg = std::min(game.prg.size.value_or(fileBytes), fileBytes);
        chr = fileBytes - prg;
    } else {
        // A header that declares less than the database while the file holds the database's
        // amount (the rest read as data after CHR) takes the database's sizes; a file holding
        // less is only reported, never cut or padded.
        const std::uint64_t held = fileBytes - std::min(fileBytes, dataStart);
        const std::uint64_t dbPrg = game.prg.present ? game.prg.size.value_or(prg) : prg;
        const std::uint64_t dbChr = game.chr.present ? game.chr.size.value_or(chr) : 0;
        if (dbPrg >= prg && dbChr >= chr && (dbPrg > prg || dbChr > chr) && dbPrg <= held &&
            dbChr <= held - dbPrg) {
            prg = dbPrg;
            chr = dbChr;
            resized = true;
        }
    }
    const OutputHeader header = planOutputHeader(source, {options.mode, edits}, true, prg, chr,
                                                 fileBytes - std::min(fileBytes, dataStart));
    std::string problems;
    for (const HeaderProblem& problem : header.problems)
        problems.append(path).append(": ").append(problem.text).append(1, '\n');
    const bool tooMuch =
        header.has(HeaderProblemCode::DeclaresMoreThanWritten) && !options.allowShort;
    if (header.refused() || tooMuch) {
        out = problems;
        if (tooMuch)
            out.append(path).append(": ").append(msg::HeaderDeclaresTooMuch).append(1, '\n');
        report.failed = true;
        return report;
    }

    const std::uint64_t copyFrom = std::min(fileBytes, header.trainer ? HeaderSize : dataStart);
    const std::uint64_t newSize = HeaderSize + fileBytes - copyFrom;
    const bool same =
        facts.format() != RomFormat::Raw && header.bytes == source.bytes && copyFrom == HeaderSize;
    const std::vector<std::string_view> changed =
        changedHeaderFacts(rom, decodeHeader(header.bytes, newSize));
    if (same)
        line(msg::DbCorrect);
    else
        line(options.dryRun ? msg::DbWouldFix : msg::DbFixed,
             changed.empty() ? std::string("header") : joinedKeys(changed));
    out += problems;
    if (!notHeld.empty())
        out.append("  ").append(msg::DbInesCannotHold).append(": ").append(joinedKeys(notHeld));
    if (!notHeld.empty())
        out += '\n';
    if (const std::vector<std::string> sizes = sizeDifferences(
            rom, raw || resized ? prg : rom.prgBytes, raw || resized ? chr : rom.chrBytes, game);
        !sizes.empty()) {
        out.append("  ").append(msg::DbSizeDiffers).append(1, '\n');
        for (const std::string& size : sizes)
            out.append("    ").append(size).append(1, '\n');
    }

    // Nothing is written on a dry run, nor in place over a file that is already right.
    if (options.dryRun || (options.inPlace && same))
        return report;
    std::error_code ec;
    if (!options.inPlace && target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
    std::ostringstream writeError;
    if (!writeHeaderedFile(input, header, copyFrom, target, writeError)) {
        out = writeError.str();
        report.failed = true;
    }
    return report;
}

} // namespace

int runHeaderFromDb(const HeaderDbOptions& options, std::ostream& out, std::ostream& err)
{
    DbError dbError;
    const std::optional<RomDatabase> db = loadRomDatabase(options.db, dbError);
    if (!db) {
        err << dbError.message(options.db) << '\n';
        return ExitFailure;
    }
    bool failed = false;
    const std::vector<ListedFile> files = listFiles(options.roms, options.recursive, err, failed);
    // One ROM file named with -o: OUT is the new file; otherwise a folder taking each file under
    // its path below the folder named.
    std::error_code ec;
    const bool outputIsFile = options.roms.size() == 1 && files.size() == 1 &&
                              !std::filesystem::is_directory(options.roms.front(), ec);
    std::vector<std::filesystem::path> targets;
    for (const ListedFile& file : files)
        targets.push_back(options.inPlace ? file.path
                          : outputIsFile  ? options.output
                                          : options.output / file.relative);
    // Before anything is written: two inputs never go to one output (a/game.nes and b/game.nes
    // named as files both become DIR/game.nes), and no existing output is replaced without
    // --force.
    if (!options.inPlace && !options.dryRun) {
        std::map<std::filesystem::path, std::size_t> taken;
        bool refused = false;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const auto [at, added] = taken.emplace(targets[i].lexically_normal(), i);
            if (!added) {
                err << msg::SameOutputTwice << ": " << files[at->second].path.string() << ", "
                    << files[i].path.string() << " → " << targets[i].string() << '\n';
                refused = true;
            }
        }
        for (const std::filesystem::path& target : targets)
            refused = !mayWriteOutput(target, options.force, err) || refused;
        if (refused)
            return ExitFailure;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ListedFile& file = files[i];
        const std::filesystem::path& target = targets[i];
        const FileReport report = fixFile(options, *db, file, target);
        failed = failed || report.failed;
        if (writeText(report.failed ? err : out, err, report.lines) != ExitOk)
            return ExitFailure;
    }
    return failed ? ExitFailure : ExitOk;
}

} // namespace kestrom::cli
