#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/list_sources.h"
#include "cli/options.h"
#include "cli/usage.h"
#include "core/rows/chip_export.h"
#include "core/rows/row_list.h"
#include "core/util/atomic_file.h"
#include "core/util/file_read.h"
#include "core/util/file_set.h"

namespace kestrom::cli {

namespace {

struct SplitOptions {
    std::filesystem::path rom;
    std::filesystem::path outputDir; // empty: the ROM's folder
    bool force = false;
    std::optional<std::uint32_t> rawPrgKB;
};

struct ChipsOptions {
    std::filesystem::path rom;
    std::filesystem::path outputDir;
    std::filesystem::path list; // empty: the whole areas, else the rows of this list file
    std::uint32_t chipKB = 0;
    ChipFill fill = ChipFill::Ff;
    bool force = false;
    std::optional<std::uint32_t> rawPrgKB;
    bool ignoreSource = false;            // write chips of a list whose source ROM differs
    std::vector<std::string> sourcePaths; // --source ID=PATH for a version 3 list
};

// Chip sizes: whole KiB in decimal, 1-65536.
std::string checkChipKB(std::string& text)
{
    return checkWholeKiB(text, MinChipKB, MaxChipKB, msg::ChipSizeInvalid);
}

std::string checkChipFill(std::string& text)
{
    return parseChipFill(text) ? std::string() : std::string(msg::ChipFillInvalid);
}

// Names each file that is in the way; true when there is one.
bool refuseExisting(std::span<const std::filesystem::path> existing, std::ostream& err)
{
    for (const std::filesystem::path& path : existing)
        err << FileExists << ": " << path.string() << UseForce << '\n';
    return !existing.empty();
}

void appendWritten(std::string& report, const std::filesystem::path& path, std::size_t bytes)
{
    report.append(Written).append(": ").append(path.string());
    report.append(" (").append(std::to_string(bytes)).append(" 字节)\n");
}

int runSplit(const SplitOptions& options, std::ostream& out, std::ostream& err)
{
    RomImage image;
    if (!loadRom(image, options.rom, options.rawPrgKB, err))
        return ExitFailure;

    const std::filesystem::path dir =
        options.outputDir.empty() ? options.rom.parent_path() : options.outputDir;
    const std::string stem = options.rom.stem().string();
    std::vector<FileBytes> pieces{{dir / (stem + ".prg"), image.prgData()}};
    if (image.chrBytes > 0)
        pieces.push_back({dir / (stem + ".chr"), image.chrData()});
    if (image.hasTrainer)
        pieces.push_back({dir / (stem + ".trainer"), image.trainer});
    // What follows CHR (misc ROM, PlayChoice data, trailing bytes) is not loaded; read it here so
    // that every byte of the file can be had from the parts.
    std::vector<std::uint8_t> misc;
    if (image.facts.trailingBytes > 0) {
        const InputFile in(options.rom);
        misc.resize(static_cast<std::size_t>(image.facts.trailingBytes));
        const ReadResult read =
            in.isOpen() ? readFully(in.fd(), misc.data(), misc.size(), image.facts.dataEnd)
                        : ReadResult{};
        if (!in.isOpen() || read.error != 0 || read.bytes != misc.size()) {
            const FileError error = !in.isOpen() ? in.error()
                                    : read.error != 0
                                        ? FileError::system(read.error, options.rom)
                                        : FileError{FileError::Problem::Shrunk, 0, options.rom};
            err << error.message(msg::ReadRomFailed) << '\n';
            return ExitFailure;
        }
        pieces.push_back({dir / (stem + ".misc"), misc});
    }

    // Every target is checked before anything is written, so a refusal leaves no partial set.
    if (!options.force && refuseExisting(existingFiles(pieces), err))
        return ExitFailure;
    // The old set stays complete or the new one is whole.
    const FileSetResult written = writeFileSet(pieces, dir);
    if (!written.message.empty()) // the failure, or a warning when the files were written
        err << written.message << '\n';
    if (!written.ok)
        return ExitFailure;
    std::string report;
    for (const FileBytes& piece : pieces)
        appendWritten(report, piece.path, piece.bytes.size());
    return writeText(out, err, report);
}

int runChips(const ChipsOptions& options, std::ostream& out, std::ostream& err)
{
    // With a list the chips hold what its rows name, each from its source; its directives say
    // how to read the ROM, which stands for the first source of a version 3 list.
    // The ROM may be left out for a version 3 list, whose first source then names the chips.
    const bool hasRom = !options.rom.empty();
    RowListResult list;
    if (!options.list.empty()) {
        list = readRowListFile(options.list);
        if (!list.ok) {
            RomImage image;
            if (hasRom && !loadRom(image, options.rom, options.rawPrgKB, err))
                return ExitFailure;
            err << list.message << '\n';
            return ExitFailure;
        }
    }
    ListSourceImages loaded;
    if (!loaded.load({hasRom ? &options.rom : nullptr, options.sourcePaths, options.rawPrgKB,
                      options.ignoreSource},
                     list.recipe, err))
        return ExitFailure;
    const RowSources sources = loaded.sources();

    const std::filesystem::path& named =
        hasRom || list.recipe.sources.empty() ? options.rom : list.recipe.sources.front().path;
    const ChipExport request{options.outputDir, named.stem().string(), options.chipKB,
                             options.fill};
    const auto confirm = [&](std::span<const std::filesystem::path> existing) {
        return options.force || !refuseExisting(existing, err);
    };
    const ChipExportResult result =
        options.list.empty()
            ? exportChips(sources, ChipSource::Areas, {}, request, confirm)
            : exportChips(sources, ChipSource::Rows, list.rows.toRows(), request, confirm);
    if (result.status != ChipExportResult::Status::Written) {
        if (!result.message.empty())
            err << result.message << '\n';
        return ExitFailure;
    }
    if (!result.message.empty()) // written, but the folder could not be synced
        err << result.message << '\n';
    std::string report;
    for (const ChipExportResult::Written& file : result.files)
        appendWritten(report, file.path, file.bytes);
    return writeText(out, err, report);
}

} // namespace

Command addSplitCommand(CLI::App& app)
{
    auto options = std::make_shared<SplitOptions>();
    CLI::App* command =
        addSubcommand(app, "split", "把 PRG, CHR 和训练器数据分别写成 <名>.prg/.chr/.trainer");
    command->add_option("-o,--output-dir", options->outputDir, "输出文件夹, 默认为 ROM 所在文件夹")
        ->option_text("DIR");
    addForceOption(*command, options->force);
    addRawPrgOption(*command, options->rawPrgKB);
    addPath(*command, "ROM", options->rom, "ROM 文件");
    return {command, [options](const CLI::App&, std::ostream& out, std::ostream& err) {
                return runSplit(*options, out, err);
            }};
}

Command addChipsCommand(CLI::App& app)
{
    struct State {
        ChipsOptions options;
        std::string fill = "ff";
    };
    auto state = std::make_shared<State>();
    ChipsOptions& options = state->options;
    CLI::App* command = addSubcommand(
        app, "chips", "把 PRG 和 CHR 写成固定大小的芯片映像 <名>.prg.bin / <名>.chr.bin");
    command->add_option("--chip-kb", options.chipKB, "芯片大小, 单位 KiB, 1-65536 (必需)")
        ->required()
        ->option_text("N")
        ->transform(CLI::Validator(checkChipKB, ""));
    command
        ->add_option("--fill", state->fill,
                     "数据之后的空间: ff 填 0xFF (默认), 00 填 0, repeat 重复数据直到填满")
        ->option_text("ff|00|repeat")
        ->check(CLI::Validator(checkChipFill, ""));
    command->add_option("-o,--output-dir", options.outputDir, "输出文件夹, 不存在时创建 (必需)")
        ->required()
        ->option_text("DIR");
    command
        ->add_option(
            "--list", options.list,
            "只写列表文件中各行所指的数据 (与 build 写出的 PRG/CHR 相同), 默认整个 PRG 和 CHR")
        ->option_text("LIST");
    command
        ->add_flag("--ignore-source", options.ignoreSource,
                   "列表文件记录的源 ROM 与给出的 ROM 不同时仍然写出")
        ->disable_flag_override();
    addSourceOption(*command, options.sourcePaths);
    addForceOption(*command, options.force);
    addRawPrgOption(*command, options.rawPrgKB);
    command
        ->add_option("ROM", options.rom,
                     "ROM 文件; 第 3 版列表记录了来源, 可不给 (给出时代替第一个来源)")
        ->type_name("");
    return {command, [state](const CLI::App& top, std::ostream& out, std::ostream& err) {
                if (state->options.rom.empty() && state->options.list.empty())
                    return usageError("缺少参数: ROM", top, err);
                state->options.fill = *parseChipFill(state->fill);
                return runChips(state->options, out, err);
            }};
}

} // namespace kestrom::cli
