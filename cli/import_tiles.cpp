/*
 * Implements the import-tiles subcommand, which writes the tiles of an edited PNG back into a copy
 * of a ROM. The callback checks -o against --dry-run, turns the tile-target texts into
 * TileTargetOptions and calls runImportTiles. That function finds the tile range the same options
 * select, reads the image against those bytes and reports the changes. Unless it is a dry run, it
 * then writes the tiles into OUT at the range's file offset.
 */
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/tile_options.h"
#include "cli/usage.h"
#include "core/image/tile_image.h"
#include "core/image/tile_import.h"
#include "core/nes/tile_codec.h"
#include "core/rom/tile_copy.h"

namespace kestrom::cli {

namespace {

struct ImportOptions {
    std::filesystem::path rom;
    std::filesystem::path image;
    std::filesystem::path output;
    TileTargetOptions target;
    bool dryRun = false;
    bool force = false;
};

int runImportTiles(const ImportOptions& options, std::ostream& out, std::ostream& err)
{
    // The output is checked before the ROM is loaded, so an existing OUT without --force stops the
    // command before any reading.
    if (!options.dryRun && !mayWriteOutput(options.output, options.force, err))
        return ExitFailure;
    RomImage image;
    if (!loadRom(image, options.rom, options.target.rawPrgKB, err))
        return ExitFailure;
    const std::optional<TileSource> target =
        findTileTarget(image, options.target, options.rom, err);
    if (!target)
        return ExitFailure;
    // The target's current tile bytes are passed in along with the tall and palette settings, so
    // the import works on the same range and layout the options select.
    const TileImageRead read = importTileImageFile(options.image, target->bytes,
                                                   options.target.tall, options.target.palette);
    if (!read.ok()) {
        // Some messages already name the file and are printed as they are; the others go through
        // fail with the image path.
        if (read.namesFile)
            err << read.message << '\n';
        else
            fail(err, read.message, options.image);
        return ExitFailure;
    }
    const TileImport& import = read.import;

    // An image with fewer tiles than the target gets only a warning, and its tiles are still
    // imported.
    if (import.tiles < import.targetTiles)
        err << msg::tilesFewer(import.tiles, import.targetTiles) << '\n';
    std::string report = describeTileChanges(import, target->fileOffset);
    report.append("\n");
    if (options.dryRun) {
        report.append(msg::DryRunNothingWritten).append("\n");
    } else {
        const TileCopyResult written =
            writeTilesIntoCopy(options.rom, options.output, target->fileOffset, import);
        if (!written) {
            err << written.message() << '\n';
            return ExitFailure;
        }
        if (written.warning)
            err << written.warning.message(msg::FolderNotSynced) << '\n';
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
    command->add_option("-o,--output", options.output, "输出的 ROM 文件 (不加 --dry-run 时必需)")
        ->option_text("OUT");
    addForceOption(*command, options.force);
    addPath(*command, "ROM", options.rom, "ROM 文件");
    addPath(*command, "IMAGE", options.image, "PNG 图片");
    // State is shared with the callback so the bound option variables live until the command runs.
    return {command, [state](const CLI::App& top, std::ostream& out, std::ostream& err) {
                // A dry run writes nothing, so it needs no -o.
                if (!state->options.dryRun && state->options.output.empty())
                    return usageError("缺少参数: --output", top, err);
                // The target texts are turned into options only after parsing, just before the
                // run.
                readTileTargetTexts(state->texts, state->options.target);
                return runImportTiles(state->options, out, err);
            }};
}

} // namespace kestrom::cli
