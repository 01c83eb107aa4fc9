#include "cli/options.h"

#include <CLI/CLI.hpp>

#include "core/rom/block_catalog.h"
#include "core/rows/recipe.h"
#include "core/text/hex_digits.h"
#include "core/text/messages.h"

namespace kestrom::cli {

namespace {

struct FieldHelp {
    std::string_view value;
    std::string_view text;
};

constexpr FieldHelp FieldHelps[] = {
    {"N", "Mapper 号, 0-4095 (iNES 1.0 最大 255)"},
    {"N", "子 Mapper 号, 0-15 (仅 NES 2.0)"},
    {"h|v|4|4v", "镜像: h 水平, v 垂直, 4 四屏, 4v 四屏位和垂直位 (mapper 30, 218)"},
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
    {"N", "Vs. System 的 PPU 类型, 0-15 (仅 NES 2.0, 主机为 vs 时)"},
    {"N", "Vs. System 的硬件类型, 0-15 (仅 NES 2.0, 主机为 vs 时)"},
    {"N", "扩展主机类型, 0-15 (仅 NES 2.0, 主机为 ext 时)"},
};
static_assert(std::size(FieldHelps) == HeaderFieldCount);

} // namespace

std::string checkWholeKiB(std::string& text, std::uint32_t min, std::uint32_t max,
                          std::string_view problem)
{
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::string(problem);
        value = value * 10 + std::uint64_t(c - '0');
        if (value > max)
            return std::string(problem);
    }
    if (text.empty() || value < min)
        return std::string(problem);
    text = std::to_string(value);
    return {};
}

std::string normaliseBlockKB(std::string& text)
{
    return checkWholeKiB(text, MinBlockKB, MaxBlockKB,
                         "块大小必须是" + std::to_string(MinBlockKB) + "到" +
                             std::to_string(MaxBlockKB) + "之间的整数: " + text);
}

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
        const int hex = hexDigit(c);
        if (hex < 0 || unsigned(hex) >= base)
            return false;
        const auto digit = unsigned(hex);
        if (value > (limit - digit) / base)
            return false;
        value = value * base + digit;
    }
    return true;
}

bool readHexIndex(std::string_view text, std::uint64_t& value)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    if (text.empty() || text.size() > 8)
        return false;
    value = 0;
    for (char c : text) {
        const int hex = hexDigit(c);
        if (hex < 0)
            return false;
        value = value * 16 + unsigned(hex);
    }
    return true;
}

std::string checkRawPrgKB(std::string& text)
{
    return checkWholeKiB(text, 1, MaxRawPrgKB, msg::RawPrgInvalid);
}

std::string checkHeaderMode(std::string& text)
{
    return parseHeaderMode(text) ? std::string() : msg::headerModeInvalid(text);
}

CLI::Option* addRawPrgOption(CLI::App& command, std::optional<std::uint32_t>& rawPrgKB)
{
    return command
        .add_option("--raw-prg", rawPrgKB, "把无文件头的原始文件读作这么多 KiB 的 PRG, 其余为 CHR")
        ->option_text("KiB")
        ->transform(CLI::Validator(checkRawPrgKB, ""));
}

CLI::Option* addForceOption(CLI::App& command, bool& force)
{
    return command.add_flag("--force", force, "覆盖已存在的输出文件 (不加时不覆盖)")
        ->disable_flag_override();
}

CLI::Option* addSourceOption(CLI::App& command, std::vector<std::string>& sourcePaths)
{
    return command
        .add_option("--source", sourcePaths,
                    "第 3 版列表: 从 PATH 载入来源 ID, 不用列表记录的路径 (可重复)")
        ->option_text("ID=PATH")
        ->allow_extra_args(false);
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

std::optional<FieldProblem> readHeaderFields(const HeaderFieldOptions& fields, HeaderEdits& edits)
{
    for (std::size_t i = 0; i < HeaderFieldCount; ++i)
        if (fields.options[i]->count() > 0)
            if (auto problem = setHeaderField(edits, HeaderField(i), fields.texts[i]))
                return problem;
    return std::nullopt;
}

} // namespace kestrom::cli
