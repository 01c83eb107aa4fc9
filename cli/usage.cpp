#include "cli/usage.h"

#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command_support.h"

namespace kestrom::cli {

namespace {

struct UsageLine {
    std::string_view command;
    std::string_view line;
};

constexpr UsageLine UsageLines[] = {
    {"blocks", "kestrom-cli blocks [-b N | --block-kb N] [--raw-prg KiB] ROM..."},
    {"info", "kestrom-cli info [--json | --csv] [-r] [--raw-prg KiB] [--db FILE] ROM|DIR..."},
    {"build",
     "kestrom-cli build [--verify] [--strict] [--header keep|ines|nes2|none] [字段选项]\n"
     "                    [--pad-prg KiB|pow2] [--pad-chr KiB|pow2] [--fill 00|ff|repeat]\n"
     "                    [--keep-last-bank] [--raw-prg KiB] [--ignore-source]\n"
     "                    [--source ID=PATH]... [ROM] LIST -o OUT"},
    {"compare", "kestrom-cli compare [-b N | --block-kb N] [--json] A B"},
    {"header",
     "kestrom-cli header [--header keep|ines|nes2|none] [字段选项] [--raw-prg KiB] [--force] "
     "ROM (-o OUT | --in-place)\n"
     "  kestrom-cli header ROM|DIR... --from-db FILE (-o OUT | --in-place | --dry-run)\n"
     "                    [--header ines|nes2] [-r]"},
    {"split", "kestrom-cli split [-o DIR] [--force] [--raw-prg KiB] ROM"},
    {"tiles", "kestrom-cli tiles [-b N] [--kind prg|chr] [--index N] [--columns N] [--tall]\n"
              "                    [--palette C0,C1,C2,C3] [--raw-prg KiB] ROM -o OUT.png"},
    {"chips", "kestrom-cli chips --chip-kb N [--fill ff|00|repeat] [--list LIST [--ignore-source]] "
              "[--force]\n"
              "                    [--raw-prg KiB] ROM -o DIR"},
    {"patch create", "kestrom-cli patch create [--format ips|bps|ups] [--linear] [--headerless]\n"
                     "                    [--metadata TEXT] ORIGINAL MODIFIED -o PATCH"},
    {"patch apply", "kestrom-cli patch apply [--ignore-checksum] [--headerless] [--strict] "
                    "[--db FILE] ROM PATCH... -o OUT"},
    {"patch info", "kestrom-cli patch info [--json] [--db FILE] PATCH"},
    {"patch map", "kestrom-cli patch map [-b KiB] [--json] [--ignore-checksum] [--headerless] "
                  "ROM PATCH..."},
    {"run", "kestrom-cli run [--frames N] [--input MOVIE.fm2] [-o SHOT.png] [--ram RAM.bin] "
            "[--json]\n"
            "                    [--core PATH] ROM"},
    {"run-compare", "kestrom-cli run-compare [--frames N] [--input MOVIE.fm2] [--shots DIR] "
                    "[--json]\n"
                    "                    [--core PATH] A B"},
};

// The innermost subcommand chosen ("create" of "patch create").
const CLI::App* chosenSubcommand(const CLI::App& app)
{
    const CLI::App* chosen = nullptr;
    for (const CLI::App* at = &app;;) {
        const auto subs = at->get_subcommands();
        if (subs.empty())
            return chosen;
        chosen = at = subs.front();
    }
}

// The words that name a subcommand after the program's name: "patch create".
std::string commandPath(const CLI::App& sub)
{
    std::string path = sub.get_name();
    for (const CLI::App* at = sub.get_parent(); at != nullptr && at->get_parent() != nullptr;
         at = at->get_parent())
        path = at->get_name() + " " + path;
    return path;
}

// Whether a usage line belongs to the subcommand at `path` or to one inside it.
bool usageOf(std::string_view command, const std::string& path)
{
    return command == path || (command.size() > path.size() && command.starts_with(path) &&
                               command[path.size()] == ' ');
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
        if (missing.empty() && !sub->get_subcommands({}).empty())
            return "缺少子命令";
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

} // namespace

int usageError(std::string_view problem, const CLI::App& app, std::ostream& err)
{
    const CLI::App* sub = chosenSubcommand(app);
    err << ProgramName << ": " << problem << '\n';
    err << "用法:\n";
    for (const UsageLine& usage : UsageLines)
        if (sub == nullptr || usageOf(usage.command, commandPath(*sub)))
            err << "  " << usage.line << '\n';
    if (sub == nullptr)
        err << "  kestrom-cli --help | --version\n";
    err << "运行 \"" << ProgramName << (sub == nullptr ? "" : " " + commandPath(*sub))
        << " --help\" 查看说明。\n";
    return ExitUsage;
}

int usageError(const CLI::ParseError& error, const CLI::App& app, std::ostream& err)
{
    return usageError(usageProblem(error, app, chosenSubcommand(app)), app, err);
}

int fieldProblem(const FieldProblem& problem, const CLI::App& app, std::ostream& err)
{
    if (!problem.outOfRange)
        return usageError(problem.text, app, err);
    err << ProgramName << ": " << problem.text << '\n';
    return ExitFailure;
}

} // namespace kestrom::cli
