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
#include "core/nes/nes_palette.h"
#include "core/nes/tile_codec.h"
#include "core/rom/block_catalog.h"
#include "core/rom/tile_sources.h"
#include "core/util/atomic_file.h"
#include "core/util/file_read.h"

namespace kestrom::cli {

namespace {

struct TilesOptions {
    std::filesystem::path rom;
    std::filesystem::path output;
    std::uint32_t blockKB = DefaultBlockKB;
    std::optional<BlockKind> kind;      // empty: CHR, or PRG when the ROM has no CHR
    std::optional<std::uint64_t> index; // empty: the whole area of that kind
    TileLayout layout;
    TilePalette palette = DefaultTilePalette;
    std::optional<std::uint32_t> rawPrgKB;
};

std::string checkTileKind(std::string& text)
{
    for (char& c : text)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text == "prg" || text == "chr" ? std::string() : "种类必须是 prg 或 chr: " + text;
}

std::string checkBlockIndex(std::string& text)
{
    std::uint64_t value = 0;
    if (!readNumber(text, 0xFFFFFFFF, value))
        return "块序号必须是十进制数或0x开头的十六进制数: " + text;
    text = std::to_string(value);
    return {};
}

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

std::string checkPalette(std::string& text)
{
    return parseTilePalette(text)
               ? std::string()
               : "调色板必须是四个以逗号分隔的颜色 (RRGGBB, 或 00-3F 的NES颜色号): " + text;
}

int runTiles(const TilesOptions& options, std::ostream& out, std::ostream& err)
{
    RomImage image;
    if (!loadRom(image, options.rom, options.rawPrgKB, err))
        return ExitFailure;

    const BlockKind kind =
        options.kind.value_or(image.chrBytes > 0 ? BlockKind::Chr : BlockKind::Prg);
    const bool chr = kind == BlockKind::Chr;
    TileSource source = areaTiles(image, kind);
    if (source.bytes.empty())
        return fail(err, chr ? msg::NoChrData : msg::NoPrgData, options.rom);
    if (options.index) {
        const std::uint64_t length = std::uint64_t(options.blockKB) * KiB;
        const std::uint64_t count = (source.bytes.size() + length - 1) / length;
        const auto block = *options.index < count
                               ? blockTiles(image, kind, *options.index * length, length)
                               : std::nullopt;
        if (!block) {
            err << msg::tileBlockOutOfRange(chr ? "CHR" : "PRG", *options.index, count,
                                            options.blockKB)
                << '\n';
            return ExitFailure;
        }
        source = *block;
    }

    const TileSheetShape shape = shapeTileSheet(source.bytes.size(), options.layout);
    AtomicFile file;
    if (!file.open(options.output)) {
        err << file.error().message(msg::CreateFileFailed) << '\n';
        return ExitFailure;
    }
    const auto fill = [&](std::size_t band, std::uint8_t* pixels) {
        decodeTileBands(source.bytes, options.layout, band, 1, pixels, shape.width);
    };
    const auto write = [&file](const std::uint8_t* data, std::size_t size) {
        return file.write(data, size);
    };
    if (!writeIndexedPng(shape.width, shape.height, options.palette, shape.bandHeight, fill,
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
        std::string kind;
        std::string index;
        std::string columns;
        std::string palette;
    };
    auto state = std::make_shared<State>();
    TilesOptions& options = state->options;
    CLI::App* command = addSubcommand(app, "tiles", "把块或整个 CHR/PRG 的图块画成 8 位索引色 PNG");
    command
        ->add_option("-b,--block-kb", options.blockKB, "与 --index 一起: 块大小, 单位 KiB, 默认 8")
        ->option_text("N")
        ->transform(CLI::Validator(normaliseBlockKB, ""));
    command->add_option("--kind", state->kind, "prg 或 chr, 默认 chr (没有 CHR 时为 prg)")
        ->option_text("KIND")
        ->transform(CLI::Validator(checkTileKind, ""));
    command->add_option("--index", state->index, "只画第 N 块 (十进制, 或 0x0A 这样的十六进制)")
        ->option_text("N")
        ->transform(CLI::Validator(checkBlockIndex, ""));
    command->add_option("--columns", state->columns, "每行图块数, 1-256, 默认 16")
        ->option_text("N")
        ->transform(CLI::Validator(checkTileColumns, ""));
    command->add_flag("--tall", options.layout.tall, "8×16 排列: 图块 2n 在上, 2n+1 在下")
        ->disable_flag_override();
    command
        ->add_option("--palette", state->palette,
                     "四种颜色, 逗号分隔, RRGGBB 或 NES 颜色号 00-3F, 默认四级灰度")
        ->option_text("C0,C1,C2,C3")
        ->transform(CLI::Validator(checkPalette, ""));
    addRawPrgOption(*command, options.rawPrgKB);
    command->add_option("-o,--output", options.output, "输出的 PNG 文件 (必需)")
        ->required()
        ->option_text("OUT.png");
    addPath(*command, "ROM", options.rom, "ROM 文件");
    return {command, [state](const CLI::App&, std::ostream& out, std::ostream& err) {
                TilesOptions& options = state->options;
                if (!state->kind.empty())
                    options.kind = state->kind == "chr" ? BlockKind::Chr : BlockKind::Prg;
                if (!state->index.empty())
                    options.index = std::stoull(state->index);
                if (!state->columns.empty())
                    options.layout.columns = std::stoul(state->columns);
                if (!state->palette.empty())
                    options.palette = *parseTilePalette(state->palette);
                return runTiles(options, out, err);
            }};
}

} // namespace kestrom::cli
