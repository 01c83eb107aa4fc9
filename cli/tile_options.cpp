#include "cli/tile_options.h"

#include <ostream>

#include <CLI/CLI.hpp>

#include "cli/command_support.h"
#include "cli/options.h"
#include "core/text/messages.h"

namespace kestrom::cli {

namespace {

std::string checkTileKind(std::string& text)
{
    for (char& c : text)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text == "prg" || text == "chr" ? std::string() : "种类必须是 prg 或 chr: " + text;
}

// Indexes are read as blocks, the lists and compare print them: hexadecimal digits, "0x" allowed.
std::string checkBlockIndex(std::string& text)
{
    std::uint64_t value = 0;
    if (!readHexIndex(text, value))
        return "块序号必须是十六进制数 (与 blocks 打印的相同, 如 0A 或 0x0A): " + text;
    text = std::to_string(value);
    return {};
}

std::string checkPalette(std::string& text)
{
    return parseTilePalette(text)
               ? std::string()
               : "调色板必须是四个以逗号分隔的颜色 (RRGGBB, 或 00-3F 的NES颜色号): " + text;
}

} // namespace

void addTileTargetOptions(CLI::App& command, TileTargetOptions& options, TileTargetTexts& texts)
{
    command
        .add_option("-b,--block-kb", options.blockKB, "与 --index 一起: 块大小, 单位 KiB, 默认 8")
        ->option_text("N")
        ->transform(CLI::Validator(normaliseBlockKB, ""));
    command.add_option("--kind", texts.kind, "prg 或 chr, 默认 chr (没有 CHR 时为 prg)")
        ->option_text("KIND")
        ->transform(CLI::Validator(checkTileKind, ""));
    command
        .add_option("--index", texts.index,
                    "只取第 N 块 (十六进制, 与 blocks 打印的相同, 如 0A 或 0x0A)")
        ->option_text("N")
        ->transform(CLI::Validator(checkBlockIndex, ""));
    command.add_flag("--tall", options.tall, "8×16 排列: 图块 2n 在上, 2n+1 在下")
        ->disable_flag_override();
    command
        .add_option("--palette", texts.palette,
                    "四种颜色, 逗号分隔, RRGGBB 或 NES 颜色号 00-3F, 默认四级灰度")
        ->option_text("C0,C1,C2,C3")
        ->transform(CLI::Validator(checkPalette, ""));
    addRawPrgOption(command, options.rawPrgKB);
}

void readTileTargetTexts(const TileTargetTexts& texts, TileTargetOptions& options)
{
    if (!texts.kind.empty())
        options.kind = texts.kind == "chr" ? BlockKind::Chr : BlockKind::Prg;
    if (!texts.index.empty())
        options.index = std::stoull(texts.index);
    if (!texts.palette.empty())
        options.palette = *parseTilePalette(texts.palette);
}

std::optional<TileSource> findTileTarget(const RomImage& image, const TileTargetOptions& options,
                                         const std::filesystem::path& rom, std::ostream& err)
{
    const BlockKind kind =
        options.kind.value_or(image.chrBytes > 0 ? BlockKind::Chr : BlockKind::Prg);
    const bool chr = kind == BlockKind::Chr;
    TileSource source = areaTiles(image, kind);
    if (source.bytes.empty()) {
        fail(err, chr ? msg::NoChrData : msg::NoPrgData, rom);
        return std::nullopt;
    }
    if (!options.index)
        return source;
    const std::uint64_t length = std::uint64_t(options.blockKB) * KiB;
    const std::uint64_t count = (source.bytes.size() + length - 1) / length;
    const auto block = *options.index < count
                           ? blockTiles(image, kind, *options.index * length, length)
                           : std::nullopt;
    if (!block)
        err << msg::tileBlockOutOfRange(chr ? "CHR" : "PRG", *options.index, count, options.blockKB)
            << '\n';
    return block;
}

} // namespace kestrom::cli
