#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/indexed_png.h"
#include "cli/options.h"
#include "cli/tile_options.h"
#include "core/nes/nes_palette.h"
#include "core/nes/tile_codec.h"
#include "core/rom/tile_sources.h"
#include "core/util/atomic_file.h"
#include "core/util/file_read.h"

namespace kestrom::cli {

namespace {

struct TilesOptions {
    std::filesystem::path rom;
    std::filesystem::path output;
    TileTargetOptions target;
    std::size_t columns = DefaultTileColumns;
    bool force = false;
};

std::string checkTileColumns(std::string& text)
{
    std::uint64_t value = 0;
    if (text.empty() || text.find('x') != std::string::npos ||
        !readNumber(text, MaxTileColumns, value) || value < MinTileColumns)
        return "每行图块数必须是" + std::to_string(MinTileColumns) + "到" +
               std::to_string(MaxTileColumns) + "之间的整数: " + text;
    text = std::to_string(value);
    return {};
}

int runTiles(const TilesOptions& options, std::ostream& out, std::ostream& err)
{
    if (!mayWriteOutput(options.output, options.force, err))
        return ExitFailure;
    RomImage image;
    if (!loadRom(image, options.rom, options.target.rawPrgKB, err))
        return ExitFailure;
    const std::optional<TileSource> found = findTileTarget(image, options.target, options.rom, err);
    if (!found)
        return ExitFailure;
    const TileSource& source = *found;
    const TileLayout layout{options.columns, options.target.tall};

    const TileSheetShape shape = shapeTileSheet(source.bytes.size(), layout);
    AtomicFile file;
    if (!file.open(options.output)) {
        err << file.error().message(msg::CreateFileFailed) << '\n';
        return ExitFailure;
    }
    const auto fill = [&](std::size_t band, std::uint8_t* pixels) {
        decodeTileBands(source.bytes, layout, band, 1, pixels, shape.width);
    };
    const auto write = [&file](const std::uint8_t* data, std::size_t size) {
        return file.write(data, size);
    };
    if (!writeIndexedPng(shape.width, shape.height, options.target.palette, shape.bandHeight, fill,
                         write) ||
        !file.commit()) {
        if (file.error())
            err << file.error().message(msg::WriteFileFailed) << '\n';
        return fail(err, msg::SaveFileFailed, options.output);
    }
    if (file.warning())
        err << file.warning().message(msg::FolderNotSynced) << '\n';

    std::string report;
    report.append(Written).append(": ").append(options.output.string());
    report.append(" (").append(std::to_string(shape.width)).append("×");
    report.append(std::to_string(shape.height)).append(" 像素, ");
    report.append(std::to_string(shape.tiles)).append(" 个图块)\n");
    // The image cannot mark the short tile (its palette has exactly four entries); the note can.
    if (shape.partialBytes != 0)
        err << msg::partialTile(shape.tiles - 1, shape.partialBytes) << '\n';
    return writeText(out, err, report);
}

} // namespace

Command addTilesCommand(CLI::App& app)
{
    struct State {
        TilesOptions options;
        TileTargetTexts texts;
        std::string columns;
    };
    auto state = std::make_shared<State>();
    TilesOptions& options = state->options;
    CLI::App* command = addSubcommand(app, "tiles", "把块或整个 CHR/PRG 的图块画成 8 位索引色 PNG");
    addTileTargetOptions(*command, options.target, state->texts);
    command->add_option("--columns", state->columns, "每行图块数, 1-256, 默认 16")
        ->option_text("N")
        ->transform(CLI::Validator(checkTileColumns, ""));
    command->add_option("-o,--output", options.output, "输出的 PNG 文件 (必需)")
        ->required()
        ->option_text("OUT.png");
    addForceOption(*command, options.force);
    addPath(*command, "ROM", options.rom, "ROM 文件");
    return {command, [state](const CLI::App&, std::ostream& out, std::ostream& err) {
                TilesOptions& options = state->options;
                readTileTargetTexts(state->texts, options.target);
                if (!state->columns.empty())
                    options.columns = std::stoul(state->columns);
                return runTiles(options, out, err);
            }};
}

} // namespace kestrom::cli
