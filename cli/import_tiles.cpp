#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/tile_options.h"
#include "core/image/png_reader.h"
#include "core/nes/tile_codec.h"
#include "core/nes/tile_import.h"
#include "core/util/atomic_file.h"
#include "core/util/file_read.h"

namespace kestrom::cli {

namespace {

// Larger files cannot be images of a data area that holds at most 64 MiB of tiles.
constexpr std::uint64_t MaxImageFileBytes = std::uint64_t(2) * 1024 * 1024 * 1024;

struct ImportOptions {
    std::filesystem::path rom;
    std::filesystem::path image;
    std::filesystem::path output;
    TileTargetOptions target;
    bool dryRun = false;
};

// The PNG decoded and matched against the target; empty with the reason on `err`.
std::optional<TileImport> readTileImage(const ImportOptions& options,
                                        std::span<const std::uint8_t> target, std::ostream& err)
{
    std::vector<std::uint8_t> file;
    const FileError readError = readFileChunks(
        options.image,
        [&file](const std::uint8_t* data, std::size_t size) {
            file.insert(file.end(), data, data + size);
            return true;
        },
        MaxImageFileBytes);
    if (readError) {
        err << readError.message(msg::ReadImageFailed) << '\n';
        return std::nullopt;
    }

    const bool tall = options.target.tall;
    TileImport sizeCheck;
    const PngReadResult png = readPng(file, [&](std::size_t width, std::size_t height) {
        sizeCheck = checkTileSheetSize(width, height, tall, target.size());
        return sizeCheck.problem == TileImportProblem::None;
    });
    switch (png.problem) {
    case PngProblem::None:
        break;
    case PngProblem::NotPng:
        fail(err, msg::NotPng, options.image);
        return std::nullopt;
    case PngProblem::Corrupt:
        fail(err, msg::pngCorrupt(png.detail), options.image);
        return std::nullopt;
    case PngProblem::Refused:
        fail(err, describeTileImport(sizeCheck, tall), options.image);
        return std::nullopt;
    }
    TileImport import = importTileSheet(png.image, target, tall, options.target.palette);
    if (import.problem != TileImportProblem::None) {
        fail(err, describeTileImport(import, tall), options.image);
        return std::nullopt;
    }
    return import;
}

// A copy of the ROM file with `bytes` at `offset`; false with the reason on `err`.
bool writePatchedCopy(const ImportOptions& options, std::uint64_t offset, const TileImport& import,
                      std::ostream& err)
{
    InputFile input(options.rom);
    if (!input.isOpen()) {
        err << input.error().message(msg::OpenRomFailed) << '\n';
        return false;
    }
    const std::uint64_t fileSize = input.size();
    std::uint64_t length = import.bytes.size();
    // Loaded bytes past the end of a short file read as 0; they are written only as far as a
    // changed tile reaches, so an unchanged short file stays the size it was.
    if (offset + length > fileSize) {
        const std::uint64_t inFile = fileSize > offset ? fileSize - offset : 0;
        const std::uint64_t changedEnd =
            import.changedTiles.empty()
                ? 0
                : std::min<std::uint64_t>(length, (import.changedTiles.back() + 1) * TileBytes);
        length = std::max(inFile, changedEnd);
    }

    AtomicFile file;
    if (!file.open(options.output)) {
        err << file.error().message(msg::CreateFileFailed) << '\n';
        return false;
    }
    const std::uint64_t head = std::min(offset, fileSize);
    bool ok = file.copyFrom(input.fd(), 0, head);
    if (ok && length > 0 && offset > fileSize) {
        const std::vector<std::uint8_t> gap(offset - fileSize, 0);
        ok = file.write(gap.data(), gap.size());
    }
    ok = ok && file.write(import.bytes.data(), length);
    if (ok && offset + length < fileSize)
        ok = file.copyFrom(input.fd(), offset + length, fileSize - offset - length);
    if (!ok || !file.commit()) {
        if (file.error())
            err << file.error().message(msg::WriteFileFailed) << '\n';
        fail(err, msg::SaveFileFailed, options.output);
        return false;
    }
    if (file.warning())
        err << file.warning().message(msg::FolderNotSynced) << '\n';
    return true;
}

int runImportTiles(const ImportOptions& options, std::ostream& out, std::ostream& err)
{
    RomImage image;
    if (!loadRom(image, options.rom, options.target.rawPrgKB, err))
        return ExitFailure;
    const std::optional<TileSource> target =
        findTileTarget(image, options.target, options.rom, err);
    if (!target)
        return ExitFailure;
    const std::optional<TileImport> import = readTileImage(options, target->bytes, err);
    if (!import)
        return ExitFailure;

    if (import->tiles < import->targetTiles)
        err << msg::tilesFewer(import->tiles, import->targetTiles) << '\n';
    std::string report;
    if (import->changedTiles.empty()) {
        report.append(msg::TilesUnchanged);
    } else {
        const std::uint64_t first = target->fileOffset + import->changedTiles.front() * TileBytes;
        const std::uint64_t end =
            target->fileOffset +
            std::min<std::uint64_t>(import->bytes.size(),
                                    (import->changedTiles.back() + 1) * TileBytes);
        report.append(
            msg::tilesChanged(import->changedTiles.size(), import->tiles, first, end - 1));
    }
    report.append("\n");
    if (options.dryRun) {
        report.append(msg::DryRunNothingWritten).append("\n");
    } else {
        if (!writePatchedCopy(options, target->fileOffset, *import, err))
            return ExitFailure;
        report.append(Written).append(": ").append(options.output.string()).append("\n");
    }
    return writeText(out, err, report);
}

} // namespace

Command addImportTilesCommand(CLI::App& app)
{
    struct State {
        ImportOptions options;
        TileTargetTexts texts;
    };
    auto state = std::make_shared<State>();
    ImportOptions& options = state->options;
    CLI::App* command = addSubcommand(
        app, "import-tiles", "把编辑过的图块 PNG 写回 ROM: 目标与 tiles 用同样选项画出的相同");
    addTileTargetOptions(*command, options.target, state->texts);
    command->add_flag("--dry-run", options.dryRun, "只报告会改动哪些图块, 不写文件")
        ->disable_flag_override();
    command->add_option("-o,--output", options.output, "输出的 ROM 文件 (必需)")
        ->required()
        ->option_text("OUT");
    addPath(*command, "ROM", options.rom, "ROM 文件");
    addPath(*command, "IMAGE", options.image, "PNG 图片");
    return {command, [state](const CLI::App&, std::ostream& out, std::ostream& err) {
                readTileTargetTexts(state->texts, state->options.target);
                return runImportTiles(state->options, out, err);
            }};
}

} // namespace kestrom::cli
