#include "cli/cli.h"

#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"

namespace kestrom::cli {

namespace {

constexpr std::string_view ProgramName = "kestrom-cli";
constexpr std::string_view VersionText = "kestrom-cli 1.0";

struct UsageLine {
    std::string_view command;
    std::string_view line;
};

constexpr UsageLine UsageLines[] = {
    {"blocks", "kestrom-cli blocks [-b N | --block-kb N] ROM"},
    {"info", "kestrom-cli info [--json] ROM"},
    {"build", "kestrom-cli build [--verify] ROM LIST -o OUT"},
    {"split", "kestrom-cli split [-o DIR] [--force] ROM"},
    {"tiles", "kestrom-cli tiles [-b N] [--kind prg|chr] [--index N] [--columns N] [--tall]\n"
              "                    [--palette C0,C1,C2,C3] ROM -o OUT.png"},
};

// Block sizes are whole KiB written in decimal (leading zeros allowed, as the window's box takes
// them); the text is normalised here so that "08" is not read as octal by the parser.
std::string normaliseBlockKB(std::string& text)
{
    const std::string problem = "块大小必须是" + std::to_string(MinBlockKB) + "到" +
                                std::to_string(MaxBlockKB) + "之间的整数: " + text;
    if (text.empty())
        return problem;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return problem;
        value = value * 10 + std::uint32_t(c - '0');
        if (value > MaxBlockKB)
            return problem;
    }
    if (value < MinBlockKB)
        return problem;
    text = std::to_string(value);
    return {};
}

// Reads a whole decimal number, or a hexadecimal one after "0x"; false for anything else or a
// value above `limit`.
bool readNumber(std::string_view text, std::uint64_t limit, std::uint64_t& value)
{
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return false;
    value = 0;
    for (char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return false;
        if (value > (limit - digit) / base)
            return false;
        value = value * base + digit;
    }
    return true;
}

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

// Four colours separated by commas, each RRGGBB or a two-digit NES colour number 00-3F.
std::optional<TilePalette> parsePalette(std::string_view text)
{
    TilePalette palette{};
    std::size_t count = 0;
    while (count < palette.size()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        std::uint64_t value = 0;
        if ((item.size() != 6 && item.size() != 2) ||
            !readNumber("0x" + std::string(item), 0xFFFFFF, value) ||
            (item.size() == 2 && value >= MasterPalette.size()))
            return std::nullopt;
        palette[count++] = item.size() == 2 ? MasterPalette[value] : std::uint32_t(value);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    if (count != palette.size() || text.find(',') != std::string_view::npos)
        return std::nullopt;
    return palette;
}

std::string checkPalette(std::string& text)
{
    return parsePalette(text)
               ? std::string()
               : "调色板必须是四个以逗号分隔的颜色 (RRGGBB, 或 00-3F 的NES颜色号): " + text;
}

// Chinese texts for CLI11's help layout.
void useChineseLabels(CLI::App& app)
{
    auto formatter = app.get_formatter();
    formatter->label("Usage", "用法");
    formatter->label("OPTIONS", "选项");
    formatter->label("SUBCOMMAND", "子命令");
    formatter->label("Positionals", "参数");
    // Positionals are all required and the usage line says so; no marker after each of them.
    formatter->label("REQUIRED", "");
    formatter->column_width(28);
    app.option_defaults()->group("选项");
}

CLI::App* addSubcommand(CLI::App& app, std::string_view name, std::string_view description)
{
    CLI::App* sub = app.add_subcommand(std::string(name), std::string(description));
    sub->group("子命令");
    // A subcommand copies the help flag into CLI11's default group; put it with the other options.
    sub->get_help_ptr()->group("选项");
    return sub;
}

CLI::Option* addPath(CLI::App& app, std::string_view name, std::filesystem::path& path,
                     std::string_view text)
{
    return app.add_option(std::string(name), path, std::string(text))->required()->type_name("");
}

const CLI::App* chosenSubcommand(const CLI::App& app)
{
    const auto chosen = app.get_subcommands();
    return chosen.empty() ? nullptr : chosen.front();
}

std::string joinNames(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty())
            text += ' ';
        text += name;
    }
    return text;
}

// What was wrong with the command line, in the program's words.
std::string usageProblem(const CLI::ParseError& error, const CLI::App& app, const CLI::App* sub)
{
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr)
        return "无法识别的参数: " + joinNames(app.remaining(true));
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        if (sub == nullptr) {
            // An unknown word where the subcommand belongs is left over, not parsed.
            const std::vector<std::string> unknown = app.remaining(true);
            return unknown.empty() ? "缺少子命令" : "无法识别的子命令: " + joinNames(unknown);
        }
        std::vector<std::string> missing;
        for (const CLI::Option* option : sub->get_options())
            if (option->get_required() && option->count() == 0)
                missing.push_back(option->get_name());
        return "缺少参数: " + joinNames(missing);
    }
    // Every validator's text is already Chinese.
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr)
        return error.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        // CLI11 names the option in its English text; find which of ours it is.
        const std::string_view what = error.what();
        const CLI::App& scope = sub != nullptr ? *sub : app;
        for (const CLI::Option* option :
             scope.get_options([](const CLI::Option* o) { return o->nonpositional(); })) {
            // Depending on the case CLI11 writes "--name" or the bare long name.
            const auto& longNames = option->get_lnames();
            if (longNames.empty() || what.find(longNames.front()) == std::string_view::npos)
                continue;
            return "选项 " + option->get_name() +
                   (option->get_expected_max() > 0 ? " 缺少取值" : " 不接受取值");
        }
        return "选项的取值有误";
    }
    return "命令行参数有误";
}

int usageError(const CLI::ParseError& error, const CLI::App& app, std::ostream& err)
{
    const CLI::App* sub = chosenSubcommand(app);
    err << ProgramName << ": " << usageProblem(error, app, sub) << '\n';
    err << "用法:\n";
    for (const UsageLine& usage : UsageLines)
        if (sub == nullptr || sub->get_name() == usage.command)
            err << "  " << usage.line << '\n';
    if (sub == nullptr)
        err << "  kestrom-cli --help | --version\n";
    err << "运行 \"" << ProgramName << (sub == nullptr ? "" : " " + sub->get_name())
        << " --help\" 查看说明。\n";
    return ExitUsage;
}

} // namespace

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    CLI::App app("Kestrom 命令行工具: 把 NES ROM 切成块并列出 CRC32, 按块列表重新组装 ROM。",
                 std::string(ProgramName));
    useChineseLabels(app);
    app.set_help_flag("-h,--help", "显示帮助并退出");
    app.set_version_flag("--version", std::string(VersionText), "显示版本并退出");
    app.require_subcommand(1);
    app.footer("退出码: 0 成功, 1 失败 (原因见标准错误), 2 命令行用法错误。");

    BlocksOptions blocks;
    CLI::App* blocksCmd =
        addSubcommand(app, "blocks", "按块列出 ROM 的行 (序号, CRC32, 块, P/C), 输出即列表文件");
    blocksCmd->add_option("-b,--block-kb", blocks.blockKB, "块大小, 单位 KiB, 1-9999, 默认 8")
        ->option_text("N")
        ->transform(CLI::Validator(normaliseBlockKB, ""));
    addPath(*blocksCmd, "ROM", blocks.rom, "ROM 文件");

    InfoOptions info;
    CLI::App* infoCmd = addSubcommand(app, "info", "显示 iNES 头信息和 CRC32");
    infoCmd->add_flag("--json", info.json, "以 JSON 输出")->disable_flag_override();
    addPath(*infoCmd, "ROM", info.rom, "ROM 文件");

    BuildOptions build;
    CLI::App* buildCmd = addSubcommand(app, "build", "按列表文件中的行从 ROM 组装新的 ROM 文件");
    buildCmd->add_flag("--verify", build.verify, "写入前核对每个 P/C 行的 CRC32")
        ->disable_flag_override();
    buildCmd->add_option("-o,--output", build.output, "输出的 ROM 文件 (必需)")
        ->required()
        ->option_text("OUT");
    addPath(*buildCmd, "ROM", build.rom, "ROM 文件");
    addPath(*buildCmd, "LIST", build.list, "列表文件 (blocks 的输出或窗口保存的列表)");

    SplitOptions split;
    CLI::App* splitCmd =
        addSubcommand(app, "split", "把 PRG, CHR 和训练器数据分别写成 <名>.prg/.chr/.trainer");
    splitCmd->add_option("-o,--output-dir", split.outputDir, "输出文件夹, 默认为 ROM 所在文件夹")
        ->option_text("DIR");
    splitCmd->add_flag("--force", split.force, "覆盖已存在的文件")->disable_flag_override();
    addPath(*splitCmd, "ROM", split.rom, "ROM 文件");

    TilesOptions tiles;
    std::string tileKind;
    std::string tileIndex;
    std::string tileColumns;
    std::string tilePalette;
    CLI::App* tilesCmd =
        addSubcommand(app, "tiles", "把块或整个 CHR/PRG 的图块画成 8 位索引色 PNG");
    tilesCmd
        ->add_option("-b,--block-kb", tiles.blockKB, "与 --index 一起: 块大小, 单位 KiB, 默认 8")
        ->option_text("N")
        ->transform(CLI::Validator(normaliseBlockKB, ""));
    tilesCmd->add_option("--kind", tileKind, "prg 或 chr, 默认 chr (没有 CHR 时为 prg)")
        ->option_text("KIND")
        ->transform(CLI::Validator(checkTileKind, ""));
    tilesCmd->add_option("--index", tileIndex, "只画第 N 块 (十进制, 或 0x0A 这样的十六进制)")
        ->option_text("N")
        ->transform(CLI::Validator(checkBlockIndex, ""));
    tilesCmd->add_option("--columns", tileColumns, "每行图块数, 1-256, 默认 16")
        ->option_text("N")
        ->transform(CLI::Validator(checkTileColumns, ""));
    tilesCmd->add_flag("--tall", tiles.layout.tall, "8×16 排列: 图块 2n 在上, 2n+1 在下")
        ->disable_flag_override();
    tilesCmd
        ->add_option("--palette", tilePalette,
                     "四种颜色, 逗号分隔, RRGGBB 或 NES 颜色号 00-3F, 默认四级灰度")
        ->option_text("C0,C1,C2,C3")
        ->transform(CLI::Validator(checkPalette, ""));
    tilesCmd->add_option("-o,--output", tiles.output, "输出的 PNG 文件 (必需)")
        ->required()
        ->option_text("OUT.png");
    addPath(*tilesCmd, "ROM", tiles.rom, "ROM 文件");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version arrive here too, with a success code.
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            app.exit(error, out, err);
            return ExitOk;
        }
        return usageError(error, app, err);
    }

    try {
        if (*blocksCmd)
            return runBlocks(blocks, out, err);
        if (*infoCmd)
            return runInfo(info, out, err);
        if (*buildCmd)
            return runBuild(build, out, err);
        if (*tilesCmd) {
            if (!tileKind.empty())
                tiles.kind = tileKind == "chr" ? BlockKind::Chr : BlockKind::Prg;
            if (!tileIndex.empty())
                tiles.index = std::stoull(tileIndex);
            if (!tileColumns.empty())
                tiles.layout.columns = std::stoul(tileColumns);
            if (!tilePalette.empty())
                tiles.palette = *parsePalette(tilePalette);
            return runTiles(tiles, out, err);
        }
        return runSplit(split, out, err);
    } catch (const std::exception& error) {
        err << ProgramName << ": 内部错误: " << error.what() << '\n';
        return ExitFailure;
    }
}

} // namespace kestrom::cli
