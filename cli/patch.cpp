#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "core/hash/crc32.h"
#include "core/hash/digests.h"
#include "core/patch/rom_patch.h"

namespace kestrom::cli {

namespace {

using Json = nlohmann::ordered_json;

struct CreateOptions {
    std::filesystem::path original;
    std::filesystem::path modified;
    std::filesystem::path output;
    bool force = false; // replace an existing output
    std::string format; // empty: from the output's extension
    bool linear = false;
    bool headerless = false;
    std::string metadata;
    bool hasMetadata = false;
};

struct ApplyOptions {
    std::filesystem::path rom;
    std::vector<std::filesystem::path> patches;
    std::filesystem::path output;
    bool force = false;
    bool ignoreChecksum = false;
    bool headerless = false;
};

struct InfoOptions {
    std::filesystem::path patch;
    bool json = false;
};

std::string hexOffset(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string upper(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

std::string checkFormat(std::string& text)
{
    return patchFormatNamed(text) ? std::string() : "补丁格式只能是 ips、bps 或 ups: " + text;
}

// Tells a core message on `err`.
class StreamSink final : public MessageSink {
  public:
    explicit StreamSink(std::ostream& err) : m_err(err) {}
    void show(std::string_view text) override { m_err << text << '\n'; }

  private:
    std::ostream& m_err;
};

// Reads a whole file into memory; false with the reason on `err`.
bool readWhole(const std::filesystem::path& path, ByteVector& bytes, std::string_view what,
               std::ostream& err)
{
    if (const FileError error = readWholeFile(path, bytes)) {
        err << error.message(what) << '\n';
        return false;
    }
    return true;
}

bool writeWhole(const std::filesystem::path& path, ByteSpan bytes, std::ostream& err)
{
    StreamSink sink(err);
    return writeWholeFile(path, bytes, sink);
}

ByteSpan headerOf(ByteSpan file)
{
    return file.first(file.size() - withoutInesHeader(file).size());
}

int runCreate(const CreateOptions& options, std::ostream& out, std::ostream& err)
{
    if (!mayWriteOutput(options.output, options.force, err))
        return ExitFailure;
    const PatchFormat format = options.format.empty() ? patchFormatForPath(options.output)
                                                      : *patchFormatNamed(options.format);

    ByteVector original;
    ByteVector modified;
    if (!readWhole(options.original, original, msg::ReadFileFailed, err) ||
        !readWhole(options.modified, modified, msg::ReadFileFailed, err))
        return ExitFailure;
    ByteSpan source = original;
    ByteSpan target = modified;
    if (options.headerless) {
        source = withoutInesHeader(original);
        target = withoutInesHeader(modified);
        const ByteSpan oldHeader = headerOf(original);
        const ByteSpan newHeader = headerOf(modified);
        if (!std::equal(oldHeader.begin(), oldHeader.end(), newHeader.begin(), newHeader.end()))
            err << "两个文件的iNES文件头不同: 补丁里不包含文件头的改动\n";
    }
    if (options.hasMetadata && format != PatchFormat::Bps)
        err << "只有BPS补丁能带元数据: 已忽略 --metadata\n";
    if (std::equal(source.begin(), source.end(), target.begin(), target.end()))
        err << msg::patchInputsEqual(options.headerless) << '\n';

    // Progress goes to stderr only once creating has taken more than a second.
    const auto started = std::chrono::steady_clock::now();
    bool reported = false;
    const auto progress = [&](std::uint64_t done, std::uint64_t total) {
        if (std::chrono::steady_clock::now() - started < std::chrono::seconds(1))
            return;
        err << "\r创建补丁: " << done * 100 / std::max<std::uint64_t>(total, 1) << "%"
            << std::flush;
        reported = true;
    };
    const PatchMade made =
        createPatch(format, source, target, options.linear, options.metadata, progress);
    if (reported)
        err << "\r创建补丁: 100%\n";
    if (made.error) {
        err << made.error.message() << '\n';
        return ExitFailure;
    }
    if (!writeWhole(options.output, made.bytes, err))
        return ExitFailure;
    return writeText(out, err,
                     std::string(Written) + ": " + options.output.string() + " (" +
                         upper(patchFormatKey(format)) + ", " + std::to_string(made.bytes.size()) +
                         " 字节)\n");
}

int runApply(const ApplyOptions& options, std::ostream& out, std::ostream& err)
{
    if (!mayWriteOutput(options.output, options.force, err))
        return ExitFailure;
    ByteVector rom;
    if (!readWhole(options.rom, rom, msg::ReadRomFailed, err))
        return ExitFailure;
    ByteVector patch;
    for (const std::filesystem::path& path : options.patches) {
        if (!readWhole(path, patch, msg::ReadPatchFailed, err))
            return ExitFailure;
        const RomPatchOptions patchOptions{.ignoreChecksum = options.ignoreChecksum,
                                           .headerless = options.headerless};
        RomPatchResult result = applyPatchToRom(rom, patch, patchOptions);
        const std::string name = path.string();
        if (result.error) {
            err << name << ": " << result.error.message() << '\n';
            return ExitFailure;
        }
        for (const std::string& note : msg::patchApplyNotes(result, name, patchOptions))
            err << note << '\n';
        rom = std::move(result.bytes);
    }
    if (!writeWhole(options.output, rom, err))
        return ExitFailure;
    return writeText(out, err,
                     std::string(Written) + ": " + options.output.string() + " (" +
                         std::to_string(rom.size()) + " 字节, CRC32 " +
                         crc32Hex(Crc32(rom.data(), rom.size())) + ")\n");
}

Json optionalJson(const std::optional<std::uint64_t>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json crcJson(const std::optional<std::uint32_t>& value)
{
    return value ? Json(crc32Hex(*value)) : Json(nullptr);
}

std::string infoJson(const PatchInfo& info)
{
    Json json;
    json["format"] = std::string(patchFormatKey(info.format));
    json["patch_bytes"] = info.patchBytes;
    json["source_bytes"] = optionalJson(info.sourceBytes);
    json["target_bytes"] = optionalJson(info.targetBytes);
    json["source_crc32"] = crcJson(info.sourceCrc);
    json["target_crc32"] = crcJson(info.targetCrc);
    json["patch_crc32"] = crcJson(info.patchCrc);
    json["records"] = info.records;
    json["metadata"] = info.metadata ? Json(*info.metadata) : Json(nullptr);
    Json& kinds = json["actions"] = Json::object();
    for (const PatchActionKind& kind : info.kinds)
        kinds[std::string(kind.key)] = {{"count", kind.count}, {"bytes", kind.bytes}};
    if (info.format == PatchFormat::Bps) {
        Json& copies = json["copies"] = Json::array();
        for (const PatchCopy& copy : info.copies)
            copies.push_back({{"action", copy.fromTarget ? "target_copy" : "source_copy"},
                              {"target_offset", copy.targetOffset},
                              {"from_offset", copy.fromOffset},
                              {"bytes", copy.bytes}});
    }
    return json.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
}

std::string sizeLine(std::string_view label, const std::optional<std::uint64_t>& bytes,
                     const std::optional<std::uint32_t>& crc)
{
    std::string line(label);
    line += ": ";
    line += bytes ? std::to_string(*bytes) + " 字节" : std::string("未记录");
    if (crc)
        line += ", CRC32 " + crc32Hex(*crc);
    return line + '\n';
}

std::string infoText(const PatchInfo& info)
{
    std::string text = "格式: " + upper(patchFormatKey(info.format)) + '\n';
    text += "补丁大小: " + std::to_string(info.patchBytes) + " 字节";
    if (info.patchCrc)
        text += ", CRC32 " + crc32Hex(*info.patchCrc);
    text += '\n';
    text += sizeLine("原文件", info.sourceBytes, info.sourceCrc);
    text += sizeLine("目标文件", info.targetBytes, info.targetCrc);
    const std::string_view unit = info.format == PatchFormat::Ips   ? "记录"
                                  : info.format == PatchFormat::Bps ? "操作"
                                                                    : "块";
    text += std::string(unit) + "数: " + std::to_string(info.records) + '\n';
    for (const PatchActionKind& kind : info.kinds)
        text += "  " + std::string(kind.name) + ": " + std::to_string(kind.count) + " 个, " +
                std::to_string(kind.bytes) + " 字节\n";
    if (info.metadata)
        text += "元数据: " + *info.metadata + '\n';
    if (!info.copies.empty()) {
        text += "复制的数据 (目标位置 ← 来源):\n";
        for (const PatchCopy& copy : info.copies)
            text += "  " + hexOffset(copy.targetOffset) + " ← " +
                    (copy.fromTarget ? "目标 " : "原文件 ") + hexOffset(copy.fromOffset) + ", " +
                    std::to_string(copy.bytes) + " 字节\n";
    }
    return text;
}

int runInfo(const InfoOptions& options, std::ostream& out, std::ostream& err)
{
    ByteVector patch;
    if (!readWhole(options.patch, patch, msg::ReadPatchFailed, err))
        return ExitFailure;
    PatchInfo info;
    if (const PatchError error = inspectPatch(patch, info)) {
        err << options.patch.string() << ": " << error.message() << '\n';
        return ExitFailure;
    }
    return writeText(out, err, options.json ? infoJson(info) : infoText(info));
}

} // namespace

Command addPatchCommand(CLI::App& app)
{
    struct State {
        CreateOptions create;
        ApplyOptions apply;
        InfoOptions info;
        CLI::App* createCommand = nullptr;
        CLI::App* applyCommand = nullptr;
        CLI::App* infoCommand = nullptr;
        CLI::Option* metadata = nullptr;
    };
    auto state = std::make_shared<State>();
    CLI::App* command = addSubcommand(app, "patch", "创建, 应用或查看 IPS / BPS / UPS 补丁");
    command->require_subcommand(1);

    CreateOptions& create = state->create;
    CLI::App* createCommand = state->createCommand =
        addSubcommand(*command, "create", "从原ROM和修改后的ROM创建补丁");
    createCommand->add_option("-o,--output", create.output, "补丁文件 (必需)")
        ->required()
        ->option_text("PATCH");
    addForceOption(*createCommand, create.force);
    createCommand
        ->add_option("--format", create.format,
                     "补丁格式, 默认按补丁文件的扩展名 (.ips .bps .ups), 否则为 BPS")
        ->option_text("ips|bps|ups")
        ->check(CLI::Validator(checkFormat, ""));
    createCommand->add_flag("--linear", create.linear, "BPS: 快速的线性模式")
        ->disable_flag_override();
    createCommand
        ->add_flag("--headerless", create.headerless,
                   "不把两个文件的16字节iNES文件头放进补丁, 补丁可用于任何文件头的ROM")
        ->disable_flag_override();
    state->metadata = createCommand->add_option("--metadata", create.metadata, "BPS: 元数据文本")
                          ->option_text("TEXT");
    addPath(*createCommand, "ORIGINAL", create.original, "原ROM");
    addPath(*createCommand, "MODIFIED", create.modified, "修改后的ROM");

    ApplyOptions& apply = state->apply;
    CLI::App* applyCommand = state->applyCommand =
        addSubcommand(*command, "apply", "给ROM依次打上补丁, 原子地写出结果");
    applyCommand->add_option("-o,--output", apply.output, "输出的ROM (必需)")
        ->required()
        ->option_text("OUT");
    addForceOption(*applyCommand, apply.force);
    applyCommand
        ->add_flag("--ignore-checksum", apply.ignoreChecksum,
                   "ROM或结果与补丁记录的大小和CRC32不符时仍然应用 (会警告)")
        ->disable_flag_override();
    applyCommand
        ->add_flag("--headerless", apply.headerless,
                   "把补丁应用到ROM的iNES文件头之后的数据 (为无文件头ROM做的IPS补丁)")
        ->disable_flag_override();
    addPath(*applyCommand, "ROM", apply.rom, "ROM 文件");
    applyCommand->add_option("PATCH", apply.patches, "补丁文件, 按顺序应用")
        ->required()
        ->type_name("");

    CLI::App* infoCommand = state->infoCommand =
        addSubcommand(*command, "info", "查看补丁的格式, 大小, CRC32 和内容");
    infoCommand->add_flag("--json", state->info.json, "输出一个 JSON 对象")
        ->disable_flag_override();
    addPath(*infoCommand, "PATCH", state->info.patch, "补丁文件");

    return {command, [state](const CLI::App&, std::ostream& out, std::ostream& err) {
                if (*state->createCommand) {
                    state->create.hasMetadata = state->metadata->count() > 0;
                    return runCreate(state->create, out, err);
                }
                if (*state->applyCommand)
                    return runApply(state->apply, out, err);
                return runInfo(state->info, out, err);
            }};
}

} // namespace kestrom::cli
