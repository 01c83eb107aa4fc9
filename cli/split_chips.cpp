#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "core/rom/chip_images.h"
#include "core/util/file_io.h"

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
    std::uint32_t chipKB = 0;
    ChipFill fill = ChipFill::Ff;
    bool force = false;
    std::optional<std::uint32_t> rawPrgKB;
};

// Chip sizes: whole KiB in decimal, 1-65536.
std::string checkChipKB(std::string& text)
{
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || value > MaxChipKB)
            return std::string(msg::ChipSizeInvalid);
        value = value * 10 + std::uint64_t(c - '0');
    }
    if (text.empty() || value < MinChipKB || value > MaxChipKB)
        return std::string(msg::ChipSizeInvalid);
    text = std::to_string(value);
    return {};
}

std::string checkChipFill(std::string& text)
{
    return parseChipFill(text) ? std::string() : std::string(msg::ChipFillInvalid);
}

bool pathExists(const std::filesystem::path& path)
{
    std::error_code ec;
    // A dangling symbolic link still stands where the file would go.
    return std::filesystem::symlink_status(path, ec).type() !=
           std::filesystem::file_type::not_found;
}

int runSplit(const SplitOptions& options, std::ostream& out, std::ostream& err)
{
    RomImage image;
    if (!loadRom(image, options.rom, options.rawPrgKB, err))
        return ExitFailure;

    struct Piece {
        std::filesystem::path target;
        std::span<const std::uint8_t> bytes;
    };
    const std::filesystem::path dir =
        options.outputDir.empty() ? options.rom.parent_path() : options.outputDir;
    const std::string stem = options.rom.stem().string();
    std::vector<Piece> pieces{{dir / (stem + ".prg"), image.prgData()}};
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
            in.isOpen() ? ReadFully(in.fd(), misc.data(), misc.size(), image.facts.dataEnd)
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
    if (!options.force) {
        bool refused = false;
        for (const Piece& piece : pieces) {
            if (pathExists(piece.target)) {
                err << FileExists << ": " << piece.target.string() << UseForce << '\n';
                refused = true;
            }
        }
        if (refused)
            return ExitFailure;
    }

    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            err << FileError::system(ec.value(), dir).message(msg::CreateFileFailed) << '\n';
            return ExitFailure;
        }
    }

    // Every file is written and synced before the first one replaces its target, and a failure
    // part-way puts the replaced ones back: the old set stays complete or the new one is whole.
    std::vector<std::unique_ptr<AtomicFile>> files;
    std::vector<AtomicFile*> order;
    for (const Piece& piece : pieces) {
        files.push_back(std::make_unique<AtomicFile>());
        AtomicFile& file = *files.back();
        order.push_back(&file);
        if (!file.open(piece.target)) {
            err << file.error().message(msg::CreateFileFailed) << '\n';
            return ExitFailure;
        }
        if (!file.write(piece.bytes.data(), piece.bytes.size())) {
            err << file.error().message(msg::WriteFileFailed) << '\n';
            return ExitFailure;
        }
    }
    AtomicFile* failed = nullptr;
    if (!AtomicFile::commitAll(order, &failed)) {
        err << failed->error().message(msg::WriteFileFailed) << '\n';
        return ExitFailure;
    }
    std::string report;
    for (const Piece& piece : pieces) {
        report.append(Written).append(": ").append(piece.target.string());
        report.append(" (").append(std::to_string(piece.bytes.size())).append(" 字节)\n");
    }
    return writeText(out, err, report);
}

int runChips(const ChipsOptions& options, std::ostream& out, std::ostream& err)
{
    RomImage image;
    if (!loadRom(image, options.rom, options.rawPrgKB, err))
        return ExitFailure;

    const std::vector<ChipFile> files =
        PlanChipFiles(image.prgData(), image.chrData(), options.outputDir,
                      options.rom.stem().string(), std::size_t(options.chipKB) * KiB, options.fill);
    if (!options.force) {
        const auto existing = ExistingChipFiles(files);
        for (const auto& path : existing)
            err << FileExists << ": " << path.string() << UseForce << '\n';
        if (!existing.empty())
            return ExitFailure;
    }
    const ChipWriteResult written = WriteChipFiles(files, options.outputDir);
    if (!written.ok) {
        err << written.message << '\n';
        return ExitFailure;
    }
    std::string report;
    for (const ChipFile& file : files) {
        report.append(Written).append(": ").append(file.path.string());
        report.append(" (").append(std::to_string(file.bytes.size())).append(" 字节)\n");
    }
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
    command->add_flag("--force", options->force, "覆盖已存在的文件")->disable_flag_override();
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
    command->add_flag("--force", options.force, "覆盖已存在的文件")->disable_flag_override();
    addRawPrgOption(*command, options.rawPrgKB);
    addPath(*command, "ROM", options.rom, "ROM 文件");
    return {command, [state](const CLI::App&, std::ostream& out, std::ostream& err) {
                state->options.fill = *parseChipFill(state->fill);
                return runChips(state->options, out, err);
            }};
}

} // namespace kestrom::cli
