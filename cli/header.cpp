/*
 * Implements the header subcommand, which rewrites a ROM's 16-byte header or adds one to
 * headerless data, along with the writer it shares with the database path. The command callback
 * checks the option combinations. With --db it fills HeaderDbOptions and calls runHeaderFromDb;
 * otherwise it runs runHeader on exactly one ROM. runHeader reads the old header, works out the
 * sizes the new one should state, and lets planOutputHeader build and judge it. It then writes
 * through writeHeaderedFile and prints the old and new headers one after the other.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/header_db.h"
#include "cli/options.h"
#include "cli/usage.h"
#include "core/nes/header_legend.h"
#include "core/nes/header_plan.h"
#include "core/nes/nes_header.h"
#include "core/rows/header_choice.h"
#include "core/util/atomic_file.h"
#include "core/util/file_read.h"

namespace kestrom::cli {

namespace {

// Usage-error texts that the command callback prints for option combinations it rejects.
constexpr std::string_view FromDbNeedsHeader = "--db 只写 ines 或 nes2 文件头";
constexpr std::string_view OneRomWithoutDb = "不用 --db 时只能给一个 ROM 文件 (也不能用 -r)";
constexpr std::string_view OutputOrInPlace = "-o OUT 和 --in-place 不能同时使用";

struct HeaderOptions {
    std::filesystem::path rom;
    std::filesystem::path output; // empty with inPlace
    bool inPlace = false;
    bool dryRun = false;     // report the new header, write nothing
    bool force = false;      // replace an existing OUT
    bool allowShort = false; // write a header that declares more than the file holds
    // Set from --header by the callback; Keep is refused for raw data, which has no header to
    // keep.
    HeaderMode mode = HeaderMode::Keep;
    HeaderEdits edits;
    // PRG size in KiB, used only for raw data; the rest of the file becomes CHR.
    std::optional<std::uint32_t> rawPrgKB;
};

// Each byte becomes two uppercase hex digits separated by a space, with a double space before byte
// 8, so a 16-byte header reads as two groups of eight.
std::string hexBytes(const HeaderBytes& bytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : i == 8 ? "  %02X" : " %02X", bytes[i]);
        text += hex;
    }
    return text;
}

// The input stays open until the end, because writeHeaderedFile copies the data from this same
// descriptor; each refusal or failure puts its reason on err before returning.
int runHeader(const HeaderOptions& options, std::ostream& out, std::ostream& err)
{
    const InputFile input(options.rom);
    if (!input.isOpen()) {
        err << input.error().message(msg::OpenRomFailed) << '\n';
        return ExitFailure;
    }
    const std::uint64_t fileBytes = input.size();
    HeaderSource source;
    // Reads the first HeaderSize bytes from offset 0; for raw data they are cleared below and
    // never reach the new file as a header.
    if (const ReadResult read = readFully(input.fd(), source.bytes.data(), HeaderSize, 0);
        read.error != 0) {
        err << FileError::system(read.error, options.rom).message(msg::ReadRomFailed) << '\n';
        return ExitFailure;
    }
    const HeaderFacts facts = decodeHeader(source.bytes, fileBytes);
    source.fields = facts.fields;

    // Where the data after the header (and trainer) starts, and the sizes the new header states:
    // those the old one declared, or for raw data the chosen PRG size and the rest as CHR.
    std::uint64_t dataStart = 0;
    std::uint64_t prg = 0;
    std::uint64_t chr = 0;
    if (facts.format() == RomFormat::Raw) {
        if (options.mode == HeaderMode::Keep)
            return fail(err, msg::RawHasNoHeader, options.rom);
        // Example: a 40960-byte file with a 32 KiB PRG size gives prg 32768 and chr 8192; a PRG
        // size beyond the file is capped at its length, which leaves chr 0.
        source.bytes = {};
        prg = options.rawPrgKB ? std::min<std::uint64_t>(*options.rawPrgKB * KiB, fileBytes)
                               : fileBytes;
        chr = fileBytes - prg;
    } else {
        source.trainer = facts.fields.trainer;
        // The sizes carried over are those the old header declares, not those the file actually
        // holds.
        dataStart = facts.prgOffset;
        prg = facts.fields.prgRomBytes;
        chr = facts.fields.chrRomBytes;
    }
    const HeaderChoice choice{options.mode, options.edits};
    // The last argument is the byte count after dataStart, clamped to zero when the file ends
    // before that offset.
    const OutputHeader header = planOutputHeader(source, choice, true, prg, chr,
                                                 fileBytes - std::min(fileBytes, dataStart));

    StreamSink sink(err);
    // Every problem is shown, including those that do not stop the plan, before deciding whether
    // to go on.
    for (const HeaderProblem& problem : header.problems)
        sink.show(problem.text);
    if (header.refused())
        return ExitFailure;
    // Declaring more data than the file holds is checked separately from refusal, and it stops the
    // command only without --allow-short.
    if (header.has(HeaderProblemCode::DeclaresMoreThanWritten) && !options.allowShort) {
        err << msg::HeaderDeclaresTooMuch << '\n';
        return ExitFailure;
    }

    const std::filesystem::path target = options.inPlace ? options.rom : options.output;
    // One copy of everything after the old header: the trainer when it stays, then the rest.
    const std::uint64_t copyFrom = std::min(fileBytes, header.trainer ? HeaderSize : dataStart);
    if (!options.dryRun && !writeHeaderedFile(input, header, copyFrom, target, err))
        return ExitFailure;

    std::string report;
    report.append("原文件头: ")
        .append(facts.format() == RomFormat::Raw ? "（无）" : hexBytes(source.bytes));
    report.append("\n  ").append(headerFactsLine(facts.fields)).append(1, '\n');
    report.append("新文件头: ").append(header.written ? hexBytes(header.bytes) : "（无）");
    if (header.written) {
        // Decodes the new header against the size of the written file (header plus copied bytes),
        // so its facts line describes the output, not the input.
        const std::uint64_t newSize = HeaderSize + fileBytes - copyFrom;
        report.append("\n  ").append(headerFactsLine(decodeHeader(header.bytes, newSize).fields));
    }
    report.append(1, '\n');
    if (!options.dryRun)
        report.append(Written).append(": ").append(target.string()).append(1, '\n');
    return writeText(out, err, report);
}

} // namespace

// Stops before copying when the target cannot be created. The header goes first only when the plan
// writes one, then input.size() − copyFrom bytes follow, so copyFrom must not exceed the file
// size; both callers clamp it. A folder that was not synced is reported on err but still counts as
// success.
bool writeHeaderedFile(const InputFile& input, const OutputHeader& header, std::uint64_t copyFrom,
                       const std::filesystem::path& target, std::ostream& err)
{
    AtomicFile file;
    if (!file.open(target)) {
        err << file.error().message(msg::CreateFileFailed) << '\n';
        return false;
    }
    if (header.written)
        file.write(header.bytes.data(), header.bytes.size());
    if (!file.copyFrom(input.fd(), copyFrom, input.size() - copyFrom) || !file.commit()) {
        err << file.error().message(msg::WriteFileFailed) << '\n';
        return false;
    }
    if (file.warning())
        err << file.warning().message(msg::FolderNotSynced) << '\n';
    return true;
}

Command addHeaderCommand(CLI::App& app)
{
    // Held by a shared_ptr that the callback captures, so the variables CLI11 writes into outlive
    // addHeaderCommand and are still there when the command runs.
    struct State {
        HeaderOptions options;
        std::string mode = "keep";
        HeaderFieldOptions fields;
        // Kept so the callback can tell whether -o and --header appeared on the command line, not
        // only what values they hold.
        CLI::Option* output = nullptr;
        CLI::Option* modeOption = nullptr;
        std::vector<std::filesystem::path> roms;
        HeaderDbOptions db;
    };
    auto state = std::make_shared<State>();
    HeaderOptions& options = state->options;
    CLI::App* command = addSubcommand(
        app, "header", "只改写 ROM 的16字节文件头 (原子地写出), 或给原始文件加上文件头");
    state->modeOption =
        command
            ->add_option(
                "--header", state->mode,
                "新文件头的格式: keep 原格式 (默认), ines iNES 1.0, nes2 NES 2.0, none 去掉")
            ->option_text("keep|ines|nes2|none")
            ->check(CLI::Validator(checkHeaderMode, ""));
    addHeaderFieldOptions(*command, state->fields);
    addRawPrgOption(*command, options.rawPrgKB);
    state->output =
        command->add_option("-o,--output", options.output, "写到新文件")->option_text("OUT");
    command->add_flag("--in-place", options.inPlace, "改写 ROM 文件本身")->disable_flag_override();
    addForceOption(*command, options.force);
    command
        ->add_flag("--allow-short", options.allowShort, "新文件头声明的数据多于文件所含时仍然写出")
        ->disable_flag_override();
    // --from-db is the name this option had first; both stay.
    command
        ->add_option("--db,--from-db", state->db.db,
                     "按 NES 2.0 数据库 (XML) 修正文件头 (默认写 NES 2.0); 可给多个 ROM 和文件夹")
        ->option_text("FILE");
    command->add_flag("--dry-run", options.dryRun, "只报告会写出什么, 不写任何文件")
        ->disable_flag_override();
    command->add_flag("-r,--recursive", state->db.recursive, "配合 --db: 也处理子文件夹")
        ->disable_flag_override();
    command->add_option("ROM", state->roms, "ROM 文件 (--db 时可为多个文件或文件夹)")
        ->required()
        ->type_name("");
    return {command, [state](const CLI::App& top, std::ostream& out, std::ostream& err) {
                HeaderOptions& options = state->options;
                // The validator on --header has already rejected unknown words, so the parse
                // result is dereferenced without a check.
                options.mode = *parseHeaderMode(state->mode);
                if (auto problem = readHeaderFields(state->fields, options.edits))
                    return fieldProblem(*problem, top, err);
                const bool toFile = state->output->count() > 0;
                if (options.inPlace && toFile)
                    return usageError(OutputOrInPlace, top, err);
                // A dry run only reports, so it needs neither -o nor --in-place.
                if (!options.inPlace && !toFile && !options.dryRun)
                    return usageError(msg::HeaderNeedsTarget, top, err);
                if (!state->db.db.empty()) {
                    HeaderDbOptions& db = state->db;
                    db.roms = state->roms;
                    db.output = options.output;
                    db.inPlace = options.inPlace;
                    db.dryRun = options.dryRun;
                    db.force = options.force;
                    db.allowShort = options.allowShort;
                    db.edits = options.edits;
                    // With --db the default is NES 2.0, not keep; an explicit --header must be
                    // ines or nes2, so even --header keep is a usage error here.
                    db.mode = state->modeOption->count() > 0 ? options.mode : HeaderMode::Nes2;
                    if (db.mode != HeaderMode::Ines && db.mode != HeaderMode::Nes2)
                        return usageError(FromDbNeedsHeader, top, err);
                    return runHeaderFromDb(db, out, err);
                }
                // -r only walks folders on the database path, so without --db it is rejected along
                // with more than one ROM.
                if (state->roms.size() != 1 || state->db.recursive)
                    return usageError(OneRomWithoutDb, top, err);
                options.rom = state->roms.front();
                // An existing OUT is refused before any reading unless --force is given; in-place
                // runs and dry runs skip this check because they create no new file.
                if (toFile && !options.dryRun &&
                    !mayWriteOutput(options.output, options.force, err))
                    return ExitFailure;
                return runHeader(options, out, err);
            }};
}

} // namespace kestrom::cli
