#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include <CLI/CLI.hpp>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "core/rom/block_map.h"
#include "core/rom/session.h"
#include "core/util/large_pages.h"

namespace kestrom::cli {

namespace {

struct CompareOptions {
    std::filesystem::path a;
    std::filesystem::path b;
    std::uint32_t blockKB = DefaultBlockKB;
    bool json = false;
    std::optional<std::uint32_t> rawPrgKB; // raw files: PRG size in KiB, the rest is CHR
};

using Text = std::basic_string<char, std::char_traits<char>, LargePageAllocator<char>>;

// The states as the table shows them, in BlockState's order.
constexpr std::string_view StateWords[BlockStateCount] = {"相同", "移动", "改变", "新增", "移除"};

// One table line put together on the stack and appended to the text in one piece: a table has a
// line per block, some hundred thousand of them.
struct Line {
    char bytes[160];
    std::size_t size = 0;
    void append(const char* p, std::size_t n)
    {
        std::memcpy(bytes + size, p, n);
        size += n;
    }
    void append(std::size_t n, char c)
    {
        std::memset(bytes + size, c, n);
        size += n;
    }
    Line& append(std::string_view s)
    {
        append(s.data(), s.size());
        return *this;
    }
    Line& operator+=(char c)
    {
        bytes[size++] = c;
        return *this;
    }
};

// Upper-case hexadecimal digits of `value`, zero-padded to `minDigits`.
template <class Out> void appendHex(Out& text, std::uint32_t value, int minDigits)
{
    char digits[8];
    int n = 0;
    do {
        digits[7 - n++] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    if (n < minDigits)
        text.append(std::size_t(minDigits - n), '0');
    text.append(digits + 8 - n, std::size_t(n));
}

char kindLetter(BlockKind kind)
{
    return static_cast<char>(kind);
}

// Hexadecimal digits of the widest block index, at least two as the lists write them.
int indexDigits(const BlockMap& map)
{
    std::uint32_t widest = 0;
    for (const auto* blocks : {&map.blocks, &map.removed})
        for (const MappedBlock& block : *blocks)
            widest = std::max(widest, block.place.index);
    int digits = 2;
    while (digits < 8 && (widest >> (4 * digits)) != 0)
        ++digits;
    return digits;
}

template <class Out> void appendPlace(Out& text, BlockPlace place, int digits)
{
    text += kindLetter(place.kind);
    text += ':';
    appendHex(text, place.index, digits);
}

// "序号  类型  CRC32     状态  A中位置" and one aligned line per block; the index column is at
// least as wide as its heading (four columns on a terminal).
void appendTableLine(Text& text, const MappedBlock& block, int digits, bool withState)
{
    Line line;
    appendHex(line, block.place.index, digits);
    line.append(std::size_t(std::max(digits, 4)) - line.size + 2, ' ');
    line += kindLetter(block.place.kind);
    line.append("     ");
    appendHex(line, block.crc, 8);
    if (withState) {
        line.append("  ").append(StateWords[std::size_t(block.state)]).append("  ");
        if (block.inA)
            appendPlace(line, *block.inA, digits);
        else
            line += '-';
    }
    line += '\n';
    text.append(line.bytes, line.size);
}

void appendHeading(Text& text, int digits, bool withState)
{
    text.append("序号").append(std::size_t(std::max(digits, 4)) - 4 + 2, ' ');
    text.append("类型  CRC32");
    if (withState)
        text.append("     状态  A中位置");
    text += '\n';
}

Text tableText(const BlockMap& map)
{
    const int digits = indexDigits(map);
    Text text;
    text.reserve((map.blocks.size() + map.removed.size()) * 40 + 512);
    appendHeading(text, digits, true);
    for (const MappedBlock& block : map.blocks)
        appendTableLine(text, block, digits, true);
    if (!map.removed.empty()) {
        text.append("\nB中已没有的A块:\n");
        appendHeading(text, digits, false);
        for (const MappedBlock& block : map.removed)
            appendTableLine(text, block, digits, false);
    }
    text.append("\n汇总:\n");
    for (std::size_t s = 0; s < BlockStateCount; ++s) {
        const auto state = BlockState(s);
        text.append(StateWords[s]).append(": P ");
        text.append(std::to_string(map.count(state, BlockKind::Prg))).append(", C ");
        text.append(std::to_string(map.count(state, BlockKind::Chr)));
        if (state == BlockState::Removed)
            text.append(" (A中有、B中已没有的块)");
        text += '\n';
    }
    return text;
}

void appendJsonBlock(Text& text, const MappedBlock& block)
{
    text.append("{\"kind\":\"");
    text += kindLetter(block.place.kind);
    text.append("\",\"index\":").append(std::to_string(block.place.index));
    text.append(",\"crc\":\"");
    appendHex(text, block.crc, 8);
    text.append("\",\"state\":\"").append(blockStateName(block.state)).append("\"");
    if (block.state != BlockState::Removed) {
        if (block.inA) {
            text.append(",\"a_kind\":\"");
            text += kindLetter(block.inA->kind);
            text.append("\",\"a_index\":").append(std::to_string(block.inA->index));
        } else {
            text.append(",\"a_kind\":null,\"a_index\":null");
        }
    }
    text.append("}\n");
}

Text jsonText(const BlockMap& map)
{
    Text text;
    text.reserve((map.blocks.size() + map.removed.size()) * 96 + 512);
    for (const MappedBlock& block : map.blocks)
        appendJsonBlock(text, block);
    for (const MappedBlock& block : map.removed)
        appendJsonBlock(text, block);
    text.append("{\"summary\":{");
    for (std::size_t s = 0; s < BlockStateCount; ++s) {
        const auto state = BlockState(s);
        if (s > 0)
            text += ',';
        text.append("\"").append(blockStateName(state)).append("\":{\"P\":");
        text.append(std::to_string(map.count(state, BlockKind::Prg))).append(",\"C\":");
        text.append(std::to_string(map.count(state, BlockKind::Chr))).append("}");
    }
    text.append("}}\n");
    return text;
}

int runCompare(const CompareOptions& options, std::ostream& out, std::ostream& err)
{
    Session sessions[2];
    for (Session& session : sessions) {
        session.prgBlockKB = options.blockKB;
        session.chrBlockKB = options.blockKB;
        session.rawPrgKB = options.rawPrgKB;
    }
    // Both files load at once; each block's CRC is worked out just after its read.
    bool loaded[2] = {false, false};
    {
        std::jthread second;
        try {
            second = std::jthread([&] { loaded[1] = ComputeBlocks(sessions[1], options.b); });
        } catch (const std::system_error&) {
            loaded[1] = ComputeBlocks(sessions[1], options.b);
        }
        loaded[0] = ComputeBlocks(sessions[0], options.a);
    }
    for (int i = 0; i < 2; ++i) {
        if (!loaded[i]) {
            err << sessions[i].image.loadError.message() << '\n';
            return ExitFailure;
        }
    }
    tellLoadWarnings(sessions[0].image, options.a, err);
    tellLoadWarnings(sessions[1].image, options.b, err);

    const BlockMap map =
        mapBlocks(MapSide{sessions[0].image, sessions[0].prg, sessions[0].chr},
                  MapSide{sessions[1].image, sessions[1].prg, sessions[1].chr}, options.blockKB);
    return writeText(out, err, options.json ? jsonText(map) : tableText(map));
}

} // namespace

Command addCompareCommand(CLI::App& app)
{
    auto options = std::make_shared<CompareOptions>();
    CLI::App* command = addSubcommand(
        app, "compare",
        "按块对比两个 ROM: B 的每块在 A 中相同、移动、改变还是新增, 及 A 中被移除的块");
    command->add_option("-b,--block-kb", options->blockKB, "块大小, 单位 KiB, 1-9999, 默认 8")
        ->option_text("N")
        ->transform(CLI::Validator(normaliseBlockKB, ""));
    command->add_flag("--json", options->json, "以 JSON Lines 输出: 每块一行, 最后一行为汇总")
        ->disable_flag_override();
    addRawPrgOption(*command, options->rawPrgKB);
    addPath(*command, "A", options->a, "原来的 ROM 文件");
    addPath(*command, "B", options->b, "对比的 ROM 文件 (如改版)");
    return {command, [options](const CLI::App&, std::ostream& out, std::ostream& err) {
                return runCompare(*options, out, err);
            }};
}

} // namespace kestrom::cli
