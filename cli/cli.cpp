#include "cli/cli.h"

#include <array>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "core/text/messages.h"
#include "core/rows/recipe.h"

namespace kestrom::cli {

namespace {

constexpr std::string_view ProgramName = "kestrom-cli";
constexpr std::string_view VersionText = "kestrom-cli 1.0";

struct UsageLine {
    std::string_view command;
    std::string_view line;
};

constexpr UsageLine UsageLines[] = {
    {"blocks", "kestrom-cli blocks [-b N | --block-kb N] [--raw-prg KiB] ROM"},
    {"info", "kestrom-cli info [--json | --csv] [-r] [--raw-prg KiB] ROM|DIR..."},
    {"build", "kestrom-cli build [--verify] [--header keep|ines|nes2|none] [字段选项] [--raw-prg KiB] "
              "[--ignore-source] ROM LIST -o OUT"},
    {"header", "kestrom-cli header [--header keep|ines|nes2|none] [字段选项] [--raw-prg KiB] [--force] "
               "ROM (-o OUT | --in-place)"},
    {"split", "kestrom-cli split [-o DIR] [--force] [--raw-prg KiB] ROM"},
    {"tiles", "kestrom-cli tiles [-b N] [--kind prg|chr] [--index N] [--columns N] [--tall]\n"
              "                    [--palette C0,C1,C2,C3] ROM -o OUT.png"},
    {"chips", "kestrom-cli chips --chip-kb N [--fill ff|00|repeat] [--force] [--raw-prg KiB] ROM -o DIR"},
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

std::string checkChipFill(std::string& text)
{
    return parseChipFill(text) ? std::string() : std::string(msg::ChipFillInvalid);
}

// The header field options shared by build and header, as texts until the command line is read.
struct HeaderFieldOptions {
    std::array<std::string, HeaderFieldCount> texts;
    std::array<CLI::Option*, HeaderFieldCount> options{};
};

struct FieldHelp {
    std::string_view value;
    std::string_view text;
};

constexpr FieldHelp FieldHelps[] = {
    {"N", "Mapper 号, 0-4095 (iNES 1.0 最大 255)"},
    {"N", "子 Mapper 号, 0-15 (仅 NES 2.0)"},
    {"h|v|4", "镜像: h 水平, v 垂直, 4 四屏"},
    {"on|off", "电池 (存档)"},
    {"keep|drop", "训练器: keep 保留, drop 去掉"},
    {"nes|vs|pc10|ext", "主机类型"},
    {"ntsc|pal|multi|dendy", "时序 (仅 NES 2.0)"},
    {"B", "PRG-RAM 字节数, 0 或 64<<n (仅 NES 2.0)"},
    {"B", "PRG-NVRAM 字节数, 0 或 64<<n (仅 NES 2.0)"},
    {"B", "CHR-RAM 字节数, 0 或 64<<n (仅 NES 2.0)"},
    {"B", "CHR-NVRAM 字节数, 0 或 64<<n (仅 NES 2.0)"},
    {"N", "其他 ROM 个数, 0-3 (仅 NES 2.0)"},
    {"N", "默认扩展设备, 0-63 (仅 NES 2.0)"},
};
static_assert(std::size(FieldHelps) == HeaderFieldCount);

void addHeaderFieldOptions(CLI::App& command, HeaderFieldOptions& fields)
{
    for (std::size_t i = 0; i < HeaderFieldCount; ++i) {
        const std::string name = "--" + std::string(headerFieldName(HeaderField(i)));
        fields.options[i] =
            command.add_option(name, fields.texts[i], std::string(FieldHelps[i].text))
                ->option_text(std::string(FieldHelps[i].value))
                ->group("文件头字段");
    }
}

// The fields given on the command line; the first problem when a value is not valid.
std::optional<FieldProblem> readHeaderFields(const HeaderFieldOptions& fields, HeaderEdits& edits)
{
    for (std::size_t i = 0; i < HeaderFieldCount; ++i)
        if (fields.options[i]->count() > 0)
            if (auto problem = setHeaderField(edits, HeaderField(i), fields.texts[i]))
                return problem;
    return std::nullopt;
}

std::string checkHeaderMode(std::string& text)
{
    return parseHeaderMode(text) ? std::string() : msg::headerModeInvalid(text);
}

// Raw PRG sizes: whole KiB, 1 to the PRG region's 32768.
std::string checkRawPrgKB(std::string& text)
{
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || value > MaxRawPrgKB)
            return std::string(msg::RawPrgInvalid);
        value = value * 10 + std::uint64_t(c - '0');
    }
    if (text.empty() || value < 1 || value > MaxRawPrgKB)
        return std::string(msg::RawPrgInvalid);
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

CLI::Option* addRawPrgOption(CLI::App& command, std::optional<std::uint32_t>& rawPrgKB)
{
    return command
        .add_option("--raw-prg", rawPrgKB, "把无文件头的原始文件读作这么多 KiB 的 PRG, 其余为 CHR")
        ->option_text("KiB")
        ->transform(CLI::Validator(checkRawPrgKB, ""));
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
    if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr)
        return "选项 --json 和 --csv 不能同时使用";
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

int usageError(std::string_view problem, const CLI::App& app, std::ostream& err)
{
    const CLI::App* sub = chosenSubcommand(app);
    err << ProgramName << ": " << problem << '\n';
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

int usageError(const CLI::ParseError& error, const CLI::App& app, std::ostream& err)
{
    return usageError(usageProblem(error, app, chosenSubcommand(app)), app, err);
}

// A field value that is not a word or number of its field is a usage error; a number outside its
// range is refused like any other value the header cannot hold.
int fieldProblem(const FieldProblem& problem, const CLI::App& app, std::ostream& err)
{
    if (!problem.outOfRange)
        return usageError(problem.text, app, err);
    err << ProgramName << ": " << problem.text << '\n';
    return ExitFailure;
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
    addRawPrgOption(*blocksCmd, blocks.rawPrgKB);
    addPath(*blocksCmd, "ROM", blocks.rom, "ROM 文件");

    InfoOptions info;
    CLI::App* infoCmd =
        addSubcommand(app, "info", "显示 iNES / NES 2.0 头信息, 警告和 CRC32/MD5/SHA-1/SHA-256");
    CLI::Option* jsonFlag =
        infoCmd->add_flag("--json", info.json, "每个文件输出一行 JSON (JSON Lines)")
            ->disable_flag_override();
    infoCmd->add_flag("--csv", info.csv, "以 CSV 输出, 第一行为列名")
        ->disable_flag_override()
        ->excludes(jsonFlag);
    infoCmd->add_flag("-r,--recursive", info.recursive, "也列出子文件夹中的文件")
        ->disable_flag_override();
    addRawPrgOption(*infoCmd, info.rawPrgKB);
    infoCmd->add_option("ROM", info.paths, "ROM 文件或文件夹 (文件夹中的文件按路径排序)")
        ->required()
        ->type_name("");

    BuildOptions build;
    CLI::App* buildCmd = addSubcommand(app, "build", "按列表文件中的行从 ROM 组装新的 ROM 文件");
    buildCmd->add_flag("--verify", build.verify, "写入前核对每个 P/C 行的 CRC32")
        ->disable_flag_override();
    buildCmd->add_option("-o,--output", build.output, "输出的 ROM 文件 (必需)")
        ->required()
        ->option_text("OUT");
    std::string buildHeaderMode;
    buildCmd
        ->add_option("--header", buildHeaderMode,
                     "输出的文件头: keep 载入的文件头 (默认), ines iNES 1.0, nes2 NES 2.0, none 不写")
        ->option_text("keep|ines|nes2|none")
        ->check(CLI::Validator(checkHeaderMode, ""));
    HeaderFieldOptions buildFields;
    addHeaderFieldOptions(*buildCmd, buildFields);
    addRawPrgOption(*buildCmd, build.rawPrgKB);
    buildCmd
        ->add_flag("--ignore-source", build.ignoreSource,
                   "列表文件记录的源 ROM 与给出的 ROM 不同时仍然写出")
        ->disable_flag_override();
    addPath(*buildCmd, "ROM", build.rom, "ROM 文件");
    addPath(*buildCmd, "LIST", build.list, "列表文件 (blocks 的输出或窗口保存的列表)");

    SplitOptions split;
    CLI::App* splitCmd =
        addSubcommand(app, "split", "把 PRG, CHR 和训练器数据分别写成 <名>.prg/.chr/.trainer");
    splitCmd->add_option("-o,--output-dir", split.outputDir, "输出文件夹, 默认为 ROM 所在文件夹")
        ->option_text("DIR");
    splitCmd->add_flag("--force", split.force, "覆盖已存在的文件")->disable_flag_override();
    addRawPrgOption(*splitCmd, split.rawPrgKB);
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
    HeaderOptions header;
    CLI::App* headerCmd = addSubcommand(
        app, "header", "只改写 ROM 的16字节文件头 (原子地写出), 或给原始文件加上文件头");
    std::string headerMode = "keep";
    headerCmd
        ->add_option("--header", headerMode,
                     "新文件头的格式: keep 原格式 (默认), ines iNES 1.0, nes2 NES 2.0, none 去掉")
        ->option_text("keep|ines|nes2|none")
        ->check(CLI::Validator(checkHeaderMode, ""));
    HeaderFieldOptions headerFields;
    addHeaderFieldOptions(*headerCmd, headerFields);
    addRawPrgOption(*headerCmd, header.rawPrgKB);
    CLI::Option* headerOut =
        headerCmd->add_option("-o,--output", header.output, "写到新文件")->option_text("OUT");
    headerCmd->add_flag("--in-place", header.inPlace, "改写 ROM 文件本身")
        ->disable_flag_override();
    headerCmd->add_flag("--force", header.force, "新文件头声明的数据多于文件所含时仍然写出")
        ->disable_flag_override();
    addPath(*headerCmd, "ROM", header.rom, "ROM 文件");

    ChipsOptions chips;
    std::string chipFill = "ff";
    CLI::App* chipsCmd = addSubcommand(
        app, "chips", "把 PRG 和 CHR 写成固定大小的芯片映像 <名>.prg.bin / <名>.chr.bin");
    chipsCmd->add_option("--chip-kb", chips.chipKB, "芯片大小, 单位 KiB, 1-65536 (必需)")
        ->required()
        ->option_text("N")
        ->transform(CLI::Validator(checkChipKB, ""));
    chipsCmd
        ->add_option("--fill", chipFill,
                     "数据之后的空间: ff 填 0xFF (默认), 00 填 0, repeat 重复数据直到填满")
        ->option_text("ff|00|repeat")
        ->check(CLI::Validator(checkChipFill, ""));
    chipsCmd->add_option("-o,--output-dir", chips.outputDir, "输出文件夹, 不存在时创建 (必需)")
        ->required()
        ->option_text("DIR");
    chipsCmd->add_flag("--force", chips.force, "覆盖已存在的文件")->disable_flag_override();
    addRawPrgOption(*chipsCmd, chips.rawPrgKB);
    addPath(*chipsCmd, "ROM", chips.rom, "ROM 文件");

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
        if (*buildCmd) {
            if (!buildHeaderMode.empty())
                build.headerMode = parseHeaderMode(buildHeaderMode);
            if (auto problem = readHeaderFields(buildFields, build.headerEdits))
                return fieldProblem(*problem, app, err);
            return runBuild(build, out, err);
        }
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
        if (*headerCmd) {
            header.mode = *parseHeaderMode(headerMode);
            if (auto problem = readHeaderFields(headerFields, header.edits))
                return fieldProblem(*problem, app, err);
            if (header.inPlace == (headerOut->count() > 0))
                return usageError(msg::HeaderNeedsTarget, app, err);
            return runHeader(header, out, err);
        }
        if (*chipsCmd) {
            chips.fill = *parseChipFill(chipFill);
            return runChips(chips, out, err);
        }
        return runSplit(split, out, err);
    } catch (const std::exception& error) {
        err << ProgramName << ": 内部错误: " << error.what() << '\n';
        return ExitFailure;
    }
}

} // namespace kestrom::cli
