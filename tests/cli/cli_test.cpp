#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include "core/nes/nes_palette.h"
#include "core/nes/tile_codec.h"
#include "core/rom/block_catalog.h"
#include "core/rows/recipe.h"
#include "core/rows/row_list.h"
#include "core/text/messages.h"
#include "core/util/atomic_file.h"
#include "core/util/file_read.h"
#include "spawn_cli.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

using kestrom::test::Bank;
using kestrom::test::bank;
using kestrom::test::banks;
using kestrom::test::CliRun;
using kestrom::test::makeRom;
using kestrom::test::readText;
using kestrom::test::RomLayout;
using kestrom::test::runCli;
using kestrom::test::spawnCli;
using kestrom::test::splitLines;
using kestrom::test::TempDir;
using kestrom::test::trainerBytes;

void writeFile(const fs::path& path, std::string_view text)
{
    std::ofstream file(path, std::ios::binary);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    ASSERT_TRUE(file.good()) << path;
}

void writeFile(const fs::path& path, const Bytes& bytes)
{
    writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string asText(const Bytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

std::string hex8(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%.8X", value);
    return text;
}

std::string crcOf(const Bytes& bytes)
{
    return hex8(kestrom::Crc32(bytes.data(), bytes.size()));
}

std::string bankCrc(char letter)
{
    return crcOf(bank(letter));
}

std::string lines(std::initializer_list<std::string_view> rows)
{
    std::string text;
    for (std::string_view row : rows)
        text.append(row).append(1, '\n');
    return text;
}

std::string row(std::string_view index, std::string_view crc, std::string_view size,
                std::string_view kind)
{
    std::string text;
    text.append(index)
        .append(1, '\t')
        .append(crc)
        .append(1, '\t')
        .append(size)
        .append(1, '\t')
        .append(kind);
    return text;
}

// ---------------------------------------------------------------------------------------------
// blocks

TEST(CliBlocks, PrintsHeaderPrgAndChrRowsAsAListFile)
{
    TempDir dir;
    writeFile(dir / "game.nes", makeRom({.prg = "ABAA", .chr = "CC"}));

    const CliRun result = runCli({"blocks", (dir / "game.nes").string()});

    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.err, "");
    const std::string a = bankCrc('A');
    EXPECT_EQ(result.out, lines({"00\tNES.HEAD\t??\tH", row("00", a, "08", "P"),
                                 row("01", bankCrc('B'), "08", "P"), row("02", a, "08(00)", "P"),
                                 row("03", a, "08(00)", "P"), row("00", bankCrc('C'), "08", "C"),
                                 row("01", bankCrc('C'), "08(00)", "C")}));
    const kestrom::RowListResult list = kestrom::parseRowList(result.out);
    EXPECT_TRUE(list.ok) << list.message;
    EXPECT_EQ(list.rows.size(), 7u);
}

TEST(CliBlocks, BlockSizeOptionAndRawData)
{
    TempDir dir;
    writeFile(dir / "game.nes", makeRom({.prg = "ABAB"}));
    writeFile(dir / "raw.bin", banks("XYX"));
    const std::string ab = crcOf(banks("AB"));
    const std::string x = bankCrc('X');
    Bytes paddedXyx = banks("XYX");
    paddedXyx.resize(4 * Bank);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {"16 KiB blocks",
         {"-b", "16", "game.nes"},
         lines({"00\tNES.HEAD\t??\tH", row("00", ab, "16", "P"), row("01", ab, "16(00)", "P")})},
        {"leading zeros are decimal, not octal",
         {"--block-kb", "0016", "game.nes"},
         lines({"00\tNES.HEAD\t??\tH", row("00", ab, "16", "P"), row("01", ab, "16(00)", "P")})},
        {"raw data has no header row",
         {"raw.bin"},
         lines({row("00", x, "08", "P"), row("01", bankCrc('Y'), "08", "P"),
                row("02", x, "08(00)", "P")})},
        {"a block past the data counts zeros",
         {"-b", "32", "raw.bin"},
         lines({row("00", crcOf(paddedXyx), "32", "P")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"blocks"};
        for (const std::string& arg : c.args)
            args.push_back(arg.ends_with(".nes") || arg.ends_with(".bin") ? (dir / arg).string()
                                                                          : arg);
        const CliRun result = runCli(args);
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, c.expected);
    }
}

TEST(CliBlocks, ManyRowsAtOneKiB)
{
    TempDir dir;
    Bytes raw(4 * 1024 * 1024);
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>((i >> 10) * 13 + (i >> 18));
    writeFile(dir / "raw.bin", raw);

    const CliRun result = runCli({"blocks", "-b", "1", (dir / "raw.bin").string()});

    ASSERT_EQ(result.code, 0);
    const kestrom::RowListResult list = kestrom::parseRowList(result.out);
    ASSERT_TRUE(list.ok);
    ASSERT_EQ(list.rows.size(), 4096u);
    EXPECT_EQ(list.rows[4095].index, "FFF");
    EXPECT_EQ(list.rows[4095].crc, hex8(kestrom::Crc32(raw.data() + 4095 * 1024, 1024)));
}

TEST(CliCommands, UnreadableRomFailsWithItsPath)
{
    TempDir dir;
    fs::create_directory(dir / "folder");
    writeFile(dir / "list.txt", lines({"00\tNES.HEAD\t??\tH"}));
    for (const std::string name : {"missing.nes", "folder"}) {
        const std::string rom = (dir / name).string();
        const std::vector<std::vector<std::string>> commands{
            {"blocks", rom},
            {"build", rom, (dir / "list.txt").string(), "-o", (dir / "out.nes").string()},
            {"split", rom},
            {"tiles", rom, "-o", (dir / "out.png").string()}};
        for (const auto& args : commands) {
            SCOPED_TRACE(args.front() + " " + name);
            const CliRun result = runCli(args);
            EXPECT_EQ(result.code, 1);
            EXPECT_EQ(result.out, "");
            const std::string reason = name == "folder" ? std::string(kestrom::msg::NotRegularFile)
                                                        : std::string(std::strerror(ENOENT));
            EXPECT_EQ(result.err,
                      kestrom::msg::fileFailed(kestrom::msg::OpenRomFailed, rom, reason) + "\n");
        }
    }
    EXPECT_FALSE(fs::exists(dir / "out.nes"));
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

// ---------------------------------------------------------------------------------------------
// Command line

TEST(CliUsage, BadCommandLinesExitTwoWithUsage)
{
    TempDir dir;
    const std::string rom = (dir / "game.nes").string();
    writeFile(rom, makeRom({.prg = "AB"}));

    struct Case {
        std::vector<std::string> args;
        const char* phrase;
    };
    const Case cases[] = {
        {{}, "缺少子命令"},
        {{"frob"}, "无法识别的子命令: frob"},
        {{"blocks"}, "缺少参数: ROM"},
        {{"blocks", "-b", "0", rom}, "块大小必须是1到9999之间的整数: 0"},
        {{"blocks", "-b", "10000", rom}, "块大小必须是1到9999之间的整数: 10000"},
        {{"blocks", "-b", "8k", rom}, "块大小必须是1到9999之间的整数: 8k"},
        {{"blocks", "-b", "-8", rom}, "块大小必须是1到9999之间的整数"},
        {{"blocks", rom, "-b"}, "选项 --block-kb 缺少取值"},
        {{"build", rom, "list.txt", "extra", "-o", "out.nes"}, "无法识别的参数: extra"},
        {{"info", "--json=yes", rom}, "选项 --json 不接受取值"},
        {{"info", "--verify", rom}, "无法识别的参数: --verify"},
        {{"build", rom, rom}, "缺少参数: --output"},
        {{"split", "--force"}, "缺少参数: ROM"},
        {{"tiles", rom}, "缺少参数: --output"},
        {{"tiles", "--kind", "sprites", rom, "-o", "x.png"}, "种类必须是 prg 或 chr: sprites"},
        {{"tiles", "--index", "0x", rom, "-o", "x.png"}, "块序号必须是十六进制数"},
        {{"tiles", "--index", "-1", rom, "-o", "x.png"}, "块序号必须是"},
        {{"tiles", "--columns", "257", rom, "-o", "x.png"}, "每行图块数必须是1到256之间的整数"},
        {{"tiles", "--palette", "000000,555555,AAAAAA", rom, "-o", "x.png"}, "调色板必须是四个"},
        {{"tiles", "--palette", "00,40,10,30", rom, "-o", "x.png"}, "调色板必须是四个"},
        {{"tiles", "--palette", "0,1,2,3", rom, "-o", "x.png"}, "调色板必须是四个"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args)
            shown += arg + " ";
        SCOPED_TRACE(shown);
        const CliRun result = runCli(c.args);
        EXPECT_EQ(result.code, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.phrase), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("用法:\n  kestrom-cli "), std::string::npos) << result.err;
    }
}

TEST(CliUsage, HelpAndVersionGoToStdout)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<const char*> phrases;
    };
    const Case cases[] = {
        {{"--help"},
         {"用法: kestrom-cli", "blocks", "info", "build", "split", "--version", "退出码"}},
        {{"-h"}, {"用法: kestrom-cli"}},
        {{"blocks", "--help"}, {"用法: kestrom-cli blocks", "--block-kb", "块大小"}},
        {{"build", "-h"}, {"用法: kestrom-cli build", "--verify", "--output"}},
        {{"split", "--help"}, {"--force", "--output-dir"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const CliRun result = runCli(c.args);
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.err, "");
        for (const char* phrase : c.phrases)
            EXPECT_NE(result.out.find(phrase), std::string::npos) << phrase << "\n" << result.out;
    }

    const CliRun version = runCli({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "kestrom-cli 1.0\n");
    EXPECT_EQ(version.err, "");
}

// ---------------------------------------------------------------------------------------------
// info

const std::vector<std::string> InfoKeys{"path",
                                        "format",
                                        "file_bytes",
                                        "prg_bytes",
                                        "prg_declared",
                                        "chr_bytes",
                                        "chr_declared",
                                        "trainer",
                                        "mapper",
                                        "submapper",
                                        "mirroring",
                                        "battery",
                                        "console",
                                        "timing",
                                        "prg_ram_bytes",
                                        "prg_nvram_bytes",
                                        "chr_ram_bytes",
                                        "chr_nvram_bytes",
                                        "vs_ppu",
                                        "vs_hardware",
                                        "extended_console",
                                        "misc_roms",
                                        "expansion_device",
                                        "trailing_bytes",
                                        "missing_bytes",
                                        "warnings",
                                        "crc32",
                                        "md5",
                                        "sha1",
                                        "sha256"};

// The "名称: 值" lines of info's text output, with the alignment taken away.
std::vector<std::pair<std::string, std::string>> textLines(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::size_t value = line.find_first_not_of(' ', colon + 1);
        result.emplace_back(line.substr(0, colon),
                            value == std::string::npos ? "" : line.substr(value));
    }
    return result;
}

struct InfoCase {
    const char* name;
    Bytes file;
    nlohmann::json expected; // every key but crc32
    Bytes prg;
    Bytes chr;
    std::vector<std::pair<std::string, std::string>> textLines;
    std::vector<std::string> absentText;
};

TEST(CliInfo, ReportsHeaderFactsAndCrcs)
{
    const InfoCase cases[] = {
        {"iNES",
         makeRom({.prg = "AB", .chr = "C", .flags6 = 0x13, .flags7 = 0x20}),
         {{"format", "ines"},
          {"prg_bytes", 16384},
          {"chr_bytes", 8192},
          {"trainer", false},
          {"mapper", 0x21},
          {"submapper", nullptr},
          {"mirroring", "vertical"},
          {"battery", true}},
         banks("AB"),
         banks("C"),
         {{"格式", "iNES"},
          {"PRG大小", "16384 字节 (16 KiB)"},
          {"CHR大小", "8192 字节 (8 KiB)"},
          {"训练器", "无"},
          {"Mapper", "33"},
          {"镜像", "垂直"},
          {"电池", "有"}},
         {"子Mapper"}},
        {"NES 2.0 with a trainer",
         makeRom({.prg = "ABCD",
                  .chr = "",
                  .flags6 = 0x48,
                  .flags7 = 0x18,
                  .byte8 = 0x52,
                  .trainer = true}),
         {{"format", "nes2"},
          {"prg_bytes", 32768},
          {"chr_bytes", 0},
          {"trainer", true},
          {"mapper", 0x214},
          {"submapper", 5},
          {"mirroring", "four-screen"},
          {"battery", false}},
         banks("ABCD"),
         {},
         {{"格式", "NES 2.0"},
          {"训练器", "有"},
          {"Mapper", "532"},
          {"子Mapper", "5"},
          {"镜像", "四屏"},
          {"电池", "无"}},
         {}},
        {"archaic id: only the low mapper nibble, byte 8 ignored",
         makeRom({.prg = "AA", .chr = "BB", .flags6 = 0x20, .flags7 = 0x74, .byte8 = 0x52}),
         {{"format", "archaic"},
          {"prg_bytes", 16384},
          {"chr_bytes", 16384},
          {"trainer", false},
          {"mapper", 2},
          {"submapper", nullptr},
          {"mirroring", "horizontal"},
          {"battery", false}},
         banks("AA"),
         banks("BB"),
         {{"格式", "旧式iNES"}, {"镜像", "水平"}, {"Mapper", "2 (UxROM)"}},
         {}},
        {"raw",
         banks("XY"),
         {{"format", "raw"},
          {"prg_bytes", 16384},
          {"chr_bytes", 0},
          {"trainer", false},
          {"mapper", nullptr},
          {"submapper", nullptr},
          {"mirroring", nullptr},
          {"battery", nullptr}},
         banks("XY"),
         {},
         {{"格式", "原始数据"}, {"PRG大小", "16384 字节 (16 KiB)"}, {"CHR大小", "0 字节"}},
         {"Mapper", "镜像", "电池"}},
    };

    TempDir dir;
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "rom";
        writeFile(path, c.file);
        Bytes rom = c.prg;
        rom.insert(rom.end(), c.chr.begin(), c.chr.end());

        const CliRun json = runCli({"info", "--json", path.string()});
        ASSERT_EQ(json.code, 0);
        EXPECT_EQ(json.err, "");
        const auto parsed = nlohmann::ordered_json::parse(json.out);
        std::vector<std::string> keys;
        for (const auto& item : parsed.items())
            keys.push_back(item.key());
        EXPECT_EQ(keys, InfoKeys);
        for (const auto& item : c.expected.items())
            EXPECT_EQ(nlohmann::json(parsed.at(item.key())), item.value()) << item.key();
        EXPECT_EQ(
            nlohmann::json(parsed.at("crc32")),
            (nlohmann::json{{"file", crcOf(c.file)},
                            {"headerless",
                             crcOf(Bytes(c.file.begin() + (c.prg.size() == c.file.size() ? 0 : 16),
                                         c.file.end()))},
                            {"prg", crcOf(c.prg)},
                            {"chr", crcOf(c.chr)},
                            {"rom", crcOf(rom)}}));

        const CliRun text = runCli({"info", path.string()});
        ASSERT_EQ(text.code, 0);
        EXPECT_EQ(text.err, "");
        auto expectedLines = c.textLines;
        expectedLines.emplace_back("CRC32(文件)", crcOf(c.file));
        expectedLines.emplace_back("CRC32(ROM)", crcOf(rom));
        const auto shown = textLines(text.out);
        for (const auto& line : expectedLines)
            EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end())
                << line.first << ": " << line.second << "\n"
                << text.out;
        for (const std::string& absent : c.absentText)
            EXPECT_EQ(text.out.find(absent), std::string::npos) << absent << "\n" << text.out;
    }
}

TEST(CliProcess, InfoOnFilesAndFoldersAsJsonLinesAndCsv)
{
    TempDir dir;
    fs::create_directories(dir / "roms/sub");
    const Bytes ines = makeRom({.prg = "AB", .chr = "C", .after = Bytes(4096, 0xEE)});
    const Bytes nes2 =
        makeRom({.prg = "A", .chr = "BCB", .nes2 = kestrom::NesHeaderFields{.mapper = 0x123}});
    writeFile(dir / "roms/a.nes", ines);
    writeFile(dir / "roms/sub/b.nes", nes2);
    writeFile(dir / "roms/c.bin", banks("X"));
    const std::string roms = (dir / "roms").string();
    const std::string missing = (dir / "missing.nes").string();

    const CliRun json = spawnCli({"info", "--json", "-r", roms, missing}, dir);
    EXPECT_EQ(json.code, 1);
    EXPECT_EQ(json.err.rfind(std::string(kestrom::msg::OpenRomFailed) + ": " + missing + ": ", 0),
              0u)
        << json.err;
    std::vector<nlohmann::ordered_json> records;
    for (const std::string& line : splitLines(json.out))
        records.push_back(nlohmann::ordered_json::parse(line));
    ASSERT_EQ(records.size(), 3u) << json.out;
    EXPECT_EQ(records[0].at("path"), (dir / "roms/a.nes").string());
    EXPECT_EQ(records[1].at("path"), (dir / "roms/c.bin").string());
    EXPECT_EQ(records[2].at("path"), (dir / "roms/sub/b.nes").string());
    for (const auto& record : records) {
        std::vector<std::string> keys;
        for (const auto& item : record.items())
            keys.push_back(item.key());
        EXPECT_EQ(keys, InfoKeys);
        EXPECT_EQ(record.at("sha256").at("prg").get<std::string>().size(), 64u);
    }
    EXPECT_EQ(records[0].at("trailing_bytes"), 4096);
    EXPECT_EQ(records[0].at("warnings"),
              (nlohmann::json::array(
                  {{{"code", "data_after_chr"},
                    {"text", kestrom::msg::dataAfterChr(4096, kestrom::msg::AfterChrTrailing)}}})));
    EXPECT_EQ(records[0].at("crc32").at("file"), crcOf(ines));
    EXPECT_EQ(records[1].at("format"), "raw");
    EXPECT_EQ(records[1].at("prg_declared"), nullptr);
    EXPECT_EQ(records[2].at("format"), "nes2");
    EXPECT_EQ(records[2].at("mapper"), 0x123);
    EXPECT_EQ(records[2].at("prg_bytes"), 8192);
    EXPECT_EQ(records[2].at("chr_bytes"), 24576);
    EXPECT_EQ(records[2].at("md5").at("headerless"), records[2].at("md5").at("rom"));

    // Without -r only the folder's own files; CSV has one header row and as many columns in each
    // row.
    const CliRun csv = runCli({"info", "--csv", roms});
    EXPECT_EQ(csv.code, 0) << csv.err;
    const std::vector<std::string> rows = splitLines(csv.out);
    ASSERT_EQ(rows.size(), 3u) << csv.out;
    const auto columns = [](const std::string& row) {
        return std::count(row.begin(), row.end(), ',');
    };
    EXPECT_EQ(rows[0].rfind("path,format,file_bytes,", 0), 0u) << rows[0];
    EXPECT_NE(rows[0].find(",warnings,crc32_file,crc32_headerless,"), std::string::npos) << rows[0];
    EXPECT_EQ(columns(rows[1]), columns(rows[0]));
    EXPECT_EQ(columns(rows[2]), columns(rows[0]));
    EXPECT_NE(rows[1].find(",data_after_chr," + crcOf(ines) + ","), std::string::npos) << rows[1];

    const CliRun both = runCli({"info", "--json", "--csv", roms});
    EXPECT_EQ(both.code, 2);
    EXPECT_NE(both.err.find("--json 和 --csv"), std::string::npos) << both.err;
}

TEST(CliCommands, ReadErrorFailsEveryCommandAndWritesNothing)
{
    TempDir dir;
    writeFile(dir / "list.txt", lines({"00\tNES.HEAD\t??\tH", row("00", "00000000", "08", "P")}));
    const std::string rom = "/proc/self/mem"; // a regular file that fails with EIO at offset 0
    const std::vector<std::vector<std::string>> commands{
        {"blocks", rom},
        {"info", rom},
        {"build", rom, (dir / "list.txt").string(), "-o", (dir / "out.nes").string()},
        {"split", "-o", dir.path().string(), rom}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args.front());
        const CliRun result = runCli(args);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  kestrom::msg::fileFailed(kestrom::msg::ReadRomFailed, rom, std::strerror(EIO)) +
                      "\n");
    }
    EXPECT_EQ(kestrom::test::folderEntries(dir.path()), std::vector<std::string>{"list.txt"});
}

TEST(CliCommands, RawFileOver64MiBLoadsItsStartWithAWarning)
{
    TempDir dir;
    writeFile(dir / "big.bin", std::string_view("\x01"));
    fs::resize_file(dir / "big.bin", 64 * 1024 * 1024 + 1);
    const std::string big = (dir / "big.bin").string();
    const CliRun blocks = runCli({"blocks", "-b", "9999", big});
    EXPECT_EQ(blocks.code, 0);
    EXPECT_EQ(blocks.err, big + ": " + kestrom::msg::rawTruncated(64 * 1024 * 1024 + 1) + "\n");
    EXPECT_EQ(std::count(blocks.out.begin(), blocks.out.end(), '\n'),
              7); // 64 MiB in 9999 KiB blocks
}

TEST(CliInfo, ReadErrorsAndEndlessFilesFailWithTheReason)
{
    struct Case {
        const char* path;
        std::string reason;
    } const cases[] = {
        {"/proc/self/mem", std::strerror(EIO)}, // unmapped at offset 0
        {"/proc/self/pagemap", kestrom::msg::unsizedFileTooLarge(kestrom::MaxUnsizedRead)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const CliRun result = runCli({"info", c.path});
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  kestrom::msg::fileFailed(kestrom::msg::ReadRomFailed, c.path, c.reason) + "\n");
    }
}

TEST(CliInfo, FileCrcCoversBytesPast64MiB)
{
    TempDir dir;
    const std::uint64_t size = kestrom::DataAreaSize + 4;
    std::string crcs[2];
    std::string prgCrcs[2];
    for (int i = 0; i < 2; ++i) {
        const fs::path path = dir / ("big" + std::to_string(i));
        {
            std::ofstream file(path, std::ios::binary);
            file.seekp(static_cast<std::streamoff>(size - 1));
            file.put(static_cast<char>(i + 1));
        }
        const CliRun result = runCli({"info", "--json", path.string()});
        ASSERT_EQ(result.code, 0) << result.err;
        const auto parsed = nlohmann::json::parse(result.out);
        EXPECT_EQ(parsed.at("prg_bytes"), kestrom::DataAreaSize);
        crcs[i] = parsed.at("crc32").at("file").get<std::string>();
        prgCrcs[i] = parsed.at("crc32").at("prg").get<std::string>();
    }
    EXPECT_EQ(prgCrcs[0], prgCrcs[1]); // only the first 64 MiB load
    EXPECT_NE(crcs[0], crcs[1]);

    const Bytes zeros(1024 * 1024, 0);
    std::uint32_t crc = 0;
    for (std::size_t done = 0; done < kestrom::DataAreaSize; done += zeros.size())
        crc = kestrom::Crc32(crc, zeros.data(), zeros.size());
    const std::uint8_t tail[4] = {0, 0, 0, 1};
    EXPECT_EQ(crcs[0], hex8(kestrom::Crc32(crc, tail, sizeof tail)));
}

// ---------------------------------------------------------------------------------------------
// build

TEST(CliBuild, BlocksThenBuildReproducesTheRom)
{
    const std::pair<const char*, RomLayout> cases[] = {
        {"plain", {.prg = "ABAC", .chr = "DD", .flags6 = 0x01}},
        {"trainer", {.prg = "AB", .chr = "", .flags6 = 0x12, .trainer = true}},
        {"trainer and CHR",
         {.prg = "AABB", .chr = "CDC", .flags7 = 0x08, .byte8 = 0x31, .trainer = true}},
        {"NES 2.0, 4 MiB of PRG through byte 9",
         {.prg = std::string(511, 'A') + "B", .chr = "C", .nes2 = kestrom::NesHeaderFields{}}},
        {"NES 2.0, 8 KiB of PRG in the exponent form",
         {.prg = "A",
          .chr = "BCB",
          .nes2 = kestrom::NesHeaderFields{.mapper = 0x214, .submapper = 5}}},
        {"NES 2.0 with a trainer",
         {.prg = "AB",
          .chr = "C",
          .trainer = true,
          .nes2 = kestrom::NesHeaderFields{.battery = true}}},
    };
    TempDir dir;
    for (const auto& [name, layout] : cases) {
        SCOPED_TRACE(name);
        const Bytes rom = makeRom(layout);
        writeFile(dir / "game.nes", rom);

        const CliRun blocks = runCli({"blocks", (dir / "game.nes").string()});
        ASSERT_EQ(blocks.code, 0);
        writeFile(dir / "all.txt", blocks.out);
        const CliRun build =
            runCli({"build", "--verify", (dir / "game.nes").string(), (dir / "all.txt").string(),
                    "-o", (dir / "copy.nes").string(), "--force"});

        EXPECT_EQ(build.code, 0);
        EXPECT_EQ(build.err, "");
        EXPECT_EQ(build.out, "");
        EXPECT_EQ(readText(dir / "copy.nes"), asText(rom));
    }
}

TEST(CliBuild, VerifyNamesTheListLinesWhoseCrcIsWrong)
{
    TempDir dir;
    writeFile(dir / "game.nes", makeRom({.prg = "ABCD", .chr = "E"}));
    // Comments and blank lines shift the rows, so the message must give file lines, not row
    // numbers.
    const std::string list =
        lines({"# Kestrom 块列表 v1", "", "00\tNES.HEAD\t??\tH", row("00", bankCrc('A'), "08", "P"),
               row("01", "0BADC0DE", "08", "P"), row("02", bankCrc('C'), "08", "P"),
               row("00", bankCrc('A'), "08", "C"), row("03", bankCrc('D'), "08", "P")});
    writeFile(dir / "list.txt", list);
    writeFile(dir / "out.nes", std::string_view("old"));
    const std::vector<std::string> args{
        "build", (dir / "game.nes").string(), (dir / "list.txt").string(),
        "-o",    (dir / "out.nes").string(),  "--force"};

    std::vector<std::string> verify = args;
    verify.insert(verify.begin() + 1, "--verify");
    const CliRun refused = runCli(verify);
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "校验失败: 列表文件第5、7行的CRC32与ROM数据不符\n");
    EXPECT_EQ(readText(dir / "out.nes"), "old");

    // Without --verify the CRC texts are not looked at.
    const CliRun written = runCli(args);
    EXPECT_EQ(written.code, 0) << written.err;
    EXPECT_EQ(readText(dir / "out.nes").size(), 16 + 4 * Bank + Bank);
}

TEST(CliBuild, FailuresWriteNothing)
{
    TempDir dir;
    writeFile(dir / "game.nes", makeRom({.prg = "AB", .chr = "C"}));
    const std::string good = row("00", bankCrc('A'), "08", "P");

    struct Case {
        const char* name;
        std::string list; // empty: no list file
        const char* out;
        std::vector<std::string> phrases;
    };
    const Case cases[] = {
        {"bad third line",
         lines({"00\tNES.HEAD\t??\tH", good, "00\t12345678\t08\tX", good}),
         "out.nes",
         {"列表文件第3行格式错误"}},
        {"bad field count",
         lines({"# 注释", good + "\textra"}),
         "out.nes",
         {"列表文件第2行格式错误"}},
        {"missing list", "", "out.nes", {"无法打开列表文件: " + (dir / "list.txt").string()}},
        {"comments only", lines({"# Kestrom 块列表 v1", ""}), "out.nes", {"列表为空"}},
        {"row outside the data, named by its line",
         lines({"# 注释", good, "", row("FFFFFFFF", "00000000", "9999", "P")}),
         "out.nes",
         {"列表文件第4行超出数据范围", "保存文件失败: " + (dir / "out.nes").string()}},
        {"folder of the output missing",
         lines({good}),
         "no/such/out.nes",
         {"创建文件失败", "保存文件失败: " + (dir / "no/such/out.nes").string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "list.txt");
        if (!c.list.empty())
            writeFile(dir / "list.txt", c.list);
        writeFile(dir / "out.nes", std::string_view("old"));

        const CliRun result =
            runCli({"build", (dir / "game.nes").string(), (dir / "list.txt").string(), "-o",
                    (dir / c.out).string(), "--force"});

        EXPECT_EQ(result.code, 1);
        for (const std::string& phrase : c.phrases)
            EXPECT_NE(result.err.find(phrase), std::string::npos) << phrase << "\n" << result.err;
        EXPECT_EQ(readText(dir / "out.nes"), "old");
        EXPECT_FALSE(fs::exists(dir / "no"));
    }
    // No temporary file is left behind either.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"game.nes", "list.txt", "out.nes"}));
}

TEST(CliBuild, SizeMessagesStillWriteTheFile)
{
    TempDir dir;
    const Bytes rom = makeRom({.prg = "AB", .chr = "CD", .flags6 = 0x01});
    writeFile(dir / "game.nes", rom);
    writeFile(dir / "list.txt", lines({row("01", bankCrc('B'), "08", "P"), "00\tNES.HEAD\t??\tH",
                                       row("00", bankCrc('C'), "01", "C")}));

    const CliRun result = runCli({"build", (dir / "game.nes").string(), (dir / "list.txt").string(),
                                  "-o", (dir / "out.nes").string()});

    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.err, std::string(kestrom::msg::PrgNotMultiple) + "\n" +
                              std::string(kestrom::msg::ChrNotMultiple) + "\n");
    const std::string out = readText(dir / "out.nes");
    ASSERT_EQ(out.size(), 16 + Bank + 1024);
    EXPECT_EQ(out.substr(0, 4), "NES\x1A");
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(out[5], 0);
    EXPECT_EQ(out[6], 0x01);
    EXPECT_EQ(out.substr(16, Bank), asText(bank('B')));
    EXPECT_EQ(out.substr(16 + Bank), asText(bank('C')).substr(0, 1024));
}

// ---------------------------------------------------------------------------------------------
// split

TEST(CliSplit, WritesPrgChrAndTrainer)
{
    TempDir dir;
    fs::create_directory(dir / "roms");
    writeFile(dir / "roms/game.nes", makeRom({.prg = "AB", .chr = "C", .trainer = true}));
    writeFile(dir / "roms/data.bin", banks("XYZ"));

    const CliRun beside = runCli({"split", (dir / "roms/game.nes").string()});
    EXPECT_EQ(beside.code, 0);
    EXPECT_EQ(beside.err, "");
    EXPECT_EQ(readText(dir / "roms/game.prg"), asText(banks("AB")));
    EXPECT_EQ(readText(dir / "roms/game.chr"), asText(banks("C")));
    EXPECT_EQ(readText(dir / "roms/game.trainer"), asText(trainerBytes()));
    EXPECT_NE(beside.out.find((dir / "roms/game.trainer").string()), std::string::npos)
        << beside.out;

    // Data after CHR goes to NAME.misc, so the parts hold every byte of the file.
    writeFile(dir / "roms/pc10.nes",
              makeRom({.prg = "AB", .chr = "C", .flags7 = 0x02, .after = banks("I")}));
    const CliRun pc10 = runCli({"split", (dir / "roms/pc10.nes").string()});
    EXPECT_EQ(pc10.code, 0) << pc10.err;
    EXPECT_EQ(readText(dir / "roms/pc10.misc"), asText(banks("I")));
    EXPECT_NE(pc10.out.find("pc10.misc (8192 字节)"), std::string::npos) << pc10.out;

    // Raw data is all PRG: no CHR or trainer file. A new output folder is made.
    const CliRun raw =
        runCli({"split", "-o", (dir / "parts/raw").string(), (dir / "roms/data.bin").string()});
    EXPECT_EQ(raw.code, 0);
    EXPECT_EQ(readText(dir / "parts/raw/data.prg"), asText(banks("XYZ")));
    EXPECT_FALSE(fs::exists(dir / "parts/raw/data.chr"));
    EXPECT_FALSE(fs::exists(dir / "parts/raw/data.trainer"));
    EXPECT_FALSE(fs::exists(dir / "parts/raw/data.misc"));
}

TEST(CliSplit, ExistingFilesNeedForce)
{
    TempDir dir;
    writeFile(dir / "game.nes", makeRom({.prg = "AB", .chr = "C"}));
    fs::create_directory(dir / "out");
    writeFile(dir / "out/game.chr", std::string_view("keep"));

    const CliRun refused =
        runCli({"split", "--output-dir", (dir / "out").string(), (dir / "game.nes").string()});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("文件已存在: " + (dir / "out/game.chr").string()), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--force"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "out/game.prg"));
    EXPECT_EQ(readText(dir / "out/game.chr"), "keep");

    const CliRun forced =
        runCli({"split", "--force", "-o", (dir / "out").string(), (dir / "game.nes").string()});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(readText(dir / "out/game.prg"), asText(banks("AB")));
    EXPECT_EQ(readText(dir / "out/game.chr"), asText(banks("C")));

    // A folder where a file should go is not replaced, even with --force.
    fs::remove(dir / "out/game.chr");
    fs::create_directory(dir / "out/game.chr");
    const CliRun folder =
        runCli({"split", "--force", "-o", (dir / "out").string(), (dir / "game.nes").string()});
    EXPECT_EQ(folder.code, 1);
    EXPECT_NE(folder.err.find("创建文件失败: " + (dir / "out/game.chr").string()),
              std::string::npos)
        << folder.err;
    EXPECT_TRUE(fs::is_directory(dir / "out/game.chr"));
}

TEST(CliSplit, FailureOnALaterFileKeepsTheOldSet)
{
    TempDir dir;
    writeFile(dir / "game.nes", makeRom({.prg = "AB", .chr = "CDEF"})); // 16 KiB PRG, 32 KiB CHR
    writeFile(dir / "game.prg", std::string_view("old prg"));
    writeFile(dir / "game.chr", std::string_view("old chr"));
    const auto before = kestrom::test::folderEntries(dir.path());
    CliRun result;
    {
        // The PRG file fits, the CHR file does not: as a disk that fills up on the second file.
        kestrom::test::FileSizeLimit limit(20 * 1024);
        result = runCli({"split", "--force", (dir / "game.nes").string()});
    }
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.err,
              kestrom::msg::fileFailed(kestrom::msg::WriteFileFailed, (dir / "game.chr").string(),
                                       std::strerror(EFBIG)) +
                  "\n");
    EXPECT_EQ(readText(dir / "game.prg"), "old prg");
    EXPECT_EQ(readText(dir / "game.chr"), "old chr");
    EXPECT_EQ(kestrom::test::folderEntries(dir.path()), before);

    const CliRun again = runCli({"split", "--force", (dir / "game.nes").string()});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(readText(dir / "game.chr"), asText(banks("CDEF")));
    EXPECT_EQ(kestrom::test::folderEntries(dir.path()), before);
}

// ---------------------------------------------------------------------------------------------
// The real program

TEST(CliProcess, BlocksThenBuildReproducesATrainerRom)
{
    TempDir dir;
    const Bytes rom = makeRom({.prg = "ABAB", .chr = "CCD", .flags6 = 0x21, .trainer = true});
    writeFile(dir / "游戏 1.nes", rom);
    const std::string path = (dir / "游戏 1.nes").string();

    const CliRun blocks = spawnCli({"blocks", path}, dir);
    ASSERT_EQ(blocks.code, 0);
    EXPECT_EQ(blocks.err, "");
    EXPECT_EQ(blocks.out,
              lines({"00\tNES.HEAD\t??\tH", row("00", bankCrc('A'), "08", "P"),
                     row("01", bankCrc('B'), "08", "P"), row("02", bankCrc('A'), "08(00)", "P"),
                     row("03", bankCrc('B'), "08(01)", "P"), row("00", bankCrc('C'), "08", "C"),
                     row("01", bankCrc('C'), "08(00)", "C"), row("02", bankCrc('D'), "08", "C")}));
    writeFile(dir / "all.txt", blocks.out);

    const CliRun build = spawnCli(
        {"build", "--verify", path, (dir / "all.txt").string(), "-o", (dir / "copy.nes").string()},
        dir);
    EXPECT_EQ(build.code, 0);
    EXPECT_EQ(build.err, "");
    EXPECT_EQ(readText(dir / "copy.nes"), asText(rom));
}

TEST(CliProcess, ExitCodesAndStreams)
{
    TempDir dir;
    writeFile(dir / "game.nes", makeRom({.prg = "AB"}));
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{"--version"}, 0, "kestrom-cli 1.0", ""},
        {{"info", (dir / "game.nes").string()}, 0, "iNES\n", ""},
        {{"info", (dir / "missing.nes").string()}, 1, "", "无法打开ROM文件: "},
        {{"blocks", "-b", "0", (dir / "game.nes").string()}, 2, "", "用法:"},
        {{}, 2, "", "用法:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
        const CliRun result = spawnCli(c.args, dir);
        EXPECT_EQ(result.code, c.code);
        if (*c.out == '\0')
            EXPECT_EQ(result.out, "");
        else
            EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
        if (*c.err == '\0')
            EXPECT_EQ(result.err, "");
        else
            EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
}

// ---------------------------------------------------------------------------------------------
// tiles

struct Png {
    int colourType = -1;
    int bitDepth = -1;
    std::vector<std::uint32_t> palette; // 0xRRGGBB
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint8_t> pixels; // as stored, one byte per pixel at bit depth 8
};

// Reads a PNG with libpng, without any transformation.
Png readPng(const fs::path& path)
{
    Png png;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return png;
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(reader);
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(reader))) {
        png_destroy_read_struct(&reader, &info, nullptr);
        std::fclose(file);
        return Png{};
    }
    png_init_io(reader, file);
    png_read_info(reader, info);
    png.width = png_get_image_width(reader, info);
    png.height = png_get_image_height(reader, info);
    png.colourType = png_get_color_type(reader, info);
    png.bitDepth = png_get_bit_depth(reader, info);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(reader, info, &colours, &count) != 0)
        for (int i = 0; i < count; ++i)
            png.palette.push_back(std::uint32_t(colours[i].red) << 16 |
                                  std::uint32_t(colours[i].green) << 8 | colours[i].blue);
    png.pixels.resize(png_get_rowbytes(reader, info) * png.height);
    for (std::size_t y = 0; y < png.height; ++y)
        rows.push_back(png.pixels.data() + y * png_get_rowbytes(reader, info));
    png_read_image(reader, rows.data());
    png_read_end(reader, nullptr);
    png_destroy_read_struct(&reader, &info, nullptr);
    std::fclose(file);
    return png;
}

TEST(CliTiles, PngHoldsTheDecodedIndicesAndTheFourColours)
{
    TempDir dir;
    const std::string rom = (dir / "game.nes").string();
    writeFile(rom, makeRom({.prg = "AB", .chr = "CD", .trainer = true}));
    const Bytes prg = banks("AB");
    const Bytes chr = banks("CD");
    const std::string raw = (dir / "raw.bin").string();
    const Bytes rawBytes = kestrom::test::pattern('R', 3 * 1024 + 5);
    writeFile(raw, rawBytes);

    const auto part = [](const Bytes& bytes, std::size_t offset, std::size_t size) {
        return Bytes(bytes.begin() + std::ptrdiff_t(offset),
                     bytes.begin() + std::ptrdiff_t(offset + size));
    };
    struct Case {
        std::vector<std::string> args;
        Bytes bytes;
        kestrom::TileLayout layout;
        kestrom::TilePalette palette;
    } const cases[] = {
        {{rom}, chr, {}, kestrom::DefaultTilePalette},
        {{"--index", "1", "-b", "4", "--tall", "--columns", "8", "--palette", "0F,16,27,12AbEF",
          rom},
         part(chr, 4096, 4096),
         {8, true},
         {0x000000, 0xF83800, 0xFCA044, 0x12ABEF}},
        {{"--kind", "PRG", "--index", "0x1", "--columns", "32", rom},
         part(prg, Bank, Bank),
         {32, false},
         kestrom::DefaultTilePalette},
        {{raw, "--columns", "5"}, rawBytes, {5, false}, kestrom::DefaultTilePalette},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"tiles", "--force", "-o", (dir / "out.png").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args[4] + " " + args.back());
        const CliRun result = runCli(args);
        ASSERT_EQ(result.code, 0) << result.err;

        const kestrom::TileSheetShape shape = kestrom::shapeTileSheet(c.bytes.size(), c.layout);
        EXPECT_NE(result.out.find("(" + std::to_string(shape.width) + "×" +
                                  std::to_string(shape.height) + " 像素, " +
                                  std::to_string(shape.tiles) + " 个图块)"),
                  std::string::npos)
            << result.out;
        const Png png = readPng(dir / "out.png");
        EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(png.bitDepth, 8);
        EXPECT_EQ(png.palette, std::vector<std::uint32_t>(c.palette.begin(), c.palette.end()));
        EXPECT_EQ(png.width, shape.width);
        EXPECT_EQ(png.height, shape.height);
        EXPECT_TRUE(png.pixels == kestrom::decodeTileSheet(c.bytes, c.layout));
        // Only the raw file ends in a partial tile, and only that is noted.
        EXPECT_EQ(result.err, shape.partialBytes == 0
                                  ? ""
                                  : kestrom::msg::partialTile(shape.tiles - 1, 5) + "\n");
    }
}

TEST(CliTiles, BlocksBeyondTheDataAndMissingAreasFailAndWriteNothing)
{
    TempDir dir;
    const std::string rom = (dir / "game.nes").string();
    writeFile(rom, makeRom({.prg = "AB", .chr = "CD"}));
    const std::string out = (dir / "out.png").string();
    writeFile(out, std::string_view("keep"));

    struct Case {
        std::vector<std::string> args;
        std::string message;
    } const cases[] = {
        {{"--index", "2", rom}, "CHR块序号02超出数据范围(按8K分块共2块)\n"},
        {{"--index", "0x10", "-b", "1", rom}, "CHR块序号10超出数据范围(按1K分块共16块)\n"},
        {{"--index", "FFFFFFFF", "-b", "9999", "--kind", "prg", rom},
         "PRG块序号FFFFFFFF超出数据范围(按9999K分块共1块)\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"tiles", "--force", "-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args[5]);
        const CliRun result = runCli(args);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.message);
    }

    writeFile(rom, makeRom({.prg = "AB"}));
    const CliRun noChr = runCli({"tiles", "--force", "--kind", "chr", rom, "-o", out});
    EXPECT_EQ(noChr.code, 1);
    EXPECT_EQ(noChr.err, std::string(kestrom::msg::NoChrData) + ": " + rom + "\n");
    EXPECT_EQ(readText(out), "keep");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// output headers, header, raw dumps, recipes, chips

namespace {

// A NES 2.0 ROM: mapper 4 submapper 1, vertical, 8 KiB PRG-NVRAM, PAL; 16 KiB PRG, 8 KiB CHR.
Bytes nes2Rom()
{
    Bytes rom = makeRom({.prg = "AB", .chr = "C", .flags6 = 0x41, .flags7 = 0x08, .byte8 = 0x10});
    rom[10] = 0x70;
    rom[12] = 0x01;
    return rom;
}

std::string header16(std::initializer_list<int> bytes)
{
    std::string text(16, '\0');
    std::size_t i = 0;
    for (int b : bytes)
        text[i++] = static_cast<char>(b);
    return text;
}

std::vector<std::string> withArgs(std::vector<std::string> args, std::vector<std::string> more)
{
    args.insert(args.begin() + 1, more.begin(), more.end());
    return args;
}

} // namespace

TEST(CliHeaderModes, BuildWritesEachModesHeader)
{
    TempDir dir;
    const Bytes rom = nes2Rom();
    writeFile(dir / "game.nes", rom);
    writeFile(dir / "all.txt", runCli({"blocks", (dir / "game.nes").string()}).out);
    const std::string data = asText(rom).substr(16);
    const std::vector<std::string> build{"build", (dir / "game.nes").string(),
                                         (dir / "all.txt").string(), "-o",
                                         (dir / "out.nes").string()};
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int code;
        std::string header; // empty: no header written (or nothing when the code is not 0)
        std::string phrase; // on stderr
    };
    const Case cases[] = {
        {"keep", {}, 0, asText(rom).substr(0, 16), ""},
        {"keep with a field",
         {"--mirroring", "h"},
         0,
         header16({'N', 'E', 'S', 0x1A, 1, 1, 0x40, 0x08, 0x10, 0, 0x70, 0, 1}),
         ""},
        {"iNES 1.0 for flash carts",
         {"--header", "ines"},
         0,
         header16({'N', 'E', 'S', 0x1A, 1, 1, 0x41}),
         "NES 2.0信息"},
        {"NES 2.0 with mapper 300",
         {"--header", "nes2", "--mapper", "300", "--timing", "ntsc"},
         0,
         header16({'N', 'E', 'S', 0x1A, 1, 1, 0xC1, 0x28, 0x11, 0, 0x70}),
         ""},
        {"none", {"--header", "none"}, 0, "", ""},
        {"mapper 300 in iNES 1.0", {"--header", "ines", "--mapper", "300"}, 1, "", "最大为255"},
        {"mapper out of range", {"--mapper", "5000"}, 1, "", "mapper"},
        {"unknown mirroring word", {"--mirroring", "x"}, 2, "", "mirroring"},
        {"unknown mode", {"--header", "nes3"}, 2, "", "nes3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "out.nes");
        const CliRun result = spawnCli(withArgs(build, c.options), dir);
        EXPECT_EQ(result.code, c.code) << result.err;
        EXPECT_NE(result.err.find(c.phrase), std::string::npos) << result.err;
        if (c.code != 0) {
            EXPECT_FALSE(fs::exists(dir / "out.nes"));
            continue;
        }
        EXPECT_EQ(readText(dir / "out.nes"), c.header + data);
    }
}

TEST(CliHeaderModes, RawDumpBecomesARom)
{
    TempDir dir;
    const Bytes raw = banks("ABCD"); // 16 KiB PRG then 16 KiB CHR
    writeFile(dir / "dump.bin", raw);

    const CliRun blocks = runCli({"blocks", "--raw-prg", "16", (dir / "dump.bin").string()});
    ASSERT_EQ(blocks.code, 0) << blocks.err;
    EXPECT_EQ(blocks.out,
              lines({row("00", bankCrc('A'), "08", "P"), row("01", bankCrc('B'), "08", "P"),
                     row("00", bankCrc('C'), "08", "C"), row("01", bankCrc('D'), "08", "C")}));
    writeFile(dir / "all.txt", blocks.out);

    // Without a header format a raw dump stays raw; with one it becomes a ROM.
    const std::string rest = asText(raw);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, rest},
        {{"--header", "ines", "--mapper", "3", "--mirroring", "v"},
         header16({'N', 'E', 'S', 0x1A, 1, 2, 0x31}) + rest},
    };
    for (const auto& [options, expected] : cases) {
        std::vector<std::string> args{"build",
                                      "--raw-prg",
                                      "16",
                                      (dir / "dump.bin").string(),
                                      (dir / "all.txt").string(),
                                      "-o",
                                      (dir / "game.nes").string(),
                                      "--force"};
        args.insert(args.begin() + 1, options.begin(), options.end());
        const CliRun build = spawnCli(args, dir);
        ASSERT_EQ(build.code, 0) << build.err;
        EXPECT_EQ(readText(dir / "game.nes"), expected);
    }

    // `header` does the same without a list, and `split` cuts the dump the same way.
    const CliRun header =
        runCli({"header", "--header", "ines", "--raw-prg", "16", "--mapper", "3", "--mirroring",
                "v", (dir / "dump.bin").string(), "-o", (dir / "by-header.nes").string()});
    ASSERT_EQ(header.code, 0) << header.err;
    EXPECT_EQ(readText(dir / "by-header.nes"), readText(dir / "game.nes"));
    const CliRun split = runCli(
        {"split", "--raw-prg", "16", (dir / "dump.bin").string(), "-o", (dir / "parts").string()});
    ASSERT_EQ(split.code, 0) << split.err;
    EXPECT_EQ(readText(dir / "parts" / "dump.chr"), asText(banks("CD")));
}

TEST(CliHeaderCommand, RewritesOnlyTheHeaderAtomically)
{
    TempDir dir;
    const Bytes rom = makeRom({.prg = "ABCD", .chr = "E", .flags6 = 0x10, .trainer = true});
    const std::string data = asText(rom).substr(16);
    writeFile(dir / "game.nes", rom);

    const CliRun copy = spawnCli({"header", "--header", "nes2", "--battery", "on",
                                  (dir / "game.nes").string(), "-o", (dir / "new.nes").string()},
                                 dir);
    ASSERT_EQ(copy.code, 0) << copy.err;
    // The battery now set means 8 KiB of PRG-NVRAM, as iNES would have taken it (byte 10).
    EXPECT_EQ(readText(dir / "new.nes"),
              header16({'N', 'E', 'S', 0x1A, 2, 1, 0x16, 0x08, 0, 0, 0x70}) + data);
    EXPECT_NE(copy.out.find("原文件头: 4E 45 53 1A 02 01 14 00"), std::string::npos) << copy.out;
    EXPECT_NE(copy.out.find("新文件头: 4E 45 53 1A 02 01 16 08"), std::string::npos) << copy.out;
    EXPECT_NE(copy.out.find("NES 2.0, Mapper 1 (SxROM/MMC1)"), std::string::npos) << copy.out;
    EXPECT_EQ(readText(dir / "game.nes"), asText(rom));

    const CliRun inPlace =
        spawnCli({"header", "--trainer", "drop", "--in-place", (dir / "game.nes").string()}, dir);
    ASSERT_EQ(inPlace.code, 0) << inPlace.err;
    EXPECT_EQ(readText(dir / "game.nes"),
              header16({'N', 'E', 'S', 0x1A, 2, 1, 0x10}) + data.substr(512));

    // Declaring more than the file holds is refused, the file untouched, unless --allow-short.
    const std::string before = readText(dir / "game.nes");
    writeFile(dir / "short.nes", asText(rom).substr(0, 16 + 512 + 3 * Bank));
    const CliRun refused =
        spawnCli({"header", "--in-place", "--mapper", "2", (dir / "short.nes").string()}, dir);
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("--allow-short"), std::string::npos) << refused.err;
    EXPECT_EQ(readText(dir / "short.nes"), asText(rom).substr(0, 16 + 512 + 3 * Bank));
    const CliRun forced = spawnCli(
        {"header", "--in-place", "--allow-short", "--mapper", "2", (dir / "short.nes").string()},
        dir);
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(readText(dir / "short.nes")[6], char(0x24));

    const CliRun noTarget = runCli({"header", (dir / "game.nes").string()});
    EXPECT_EQ(noTarget.code, 2);
    const CliRun both =
        runCli({"header", "--in-place", "-o", "x.nes", (dir / "game.nes").string()});
    EXPECT_EQ(both.code, 2);
    EXPECT_EQ(readText(dir / "game.nes"), before);

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (!entry.path().filename().string().starts_with("std"))
            left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"game.nes", "new.nes", "short.nes"}));
}

TEST(CliHeaderCommand, Nes2FromInesStatesTheRamInesImplied)
{
    TempDir dir;
    struct Case {
        const char* name;
        RomLayout layout;
        std::vector<std::string> options;
        int byte10;
        int byte11;
        bool unknownRam;
    };
    const Case cases[] = {
        {"UxROM without CHR ROM", {.prg = "AB", .flags6 = 0x20}, {}, 0x00, 0x07, false},
        {"MMC3 with battery", {.prg = "AB", .chr = "C", .flags6 = 0x42}, {}, 0x70, 0x00, false},
        {"MMC1 without battery: 8 KiB assumed",
         {.prg = "AB", .flags6 = 0x10},
         {},
         0x07,
         0x07,
         true},
        {"MMC1 with prg-ram set",
         {.prg = "AB", .flags6 = 0x10},
         {"--prg-ram", "8192"},
         0x07,
         0x07,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes rom = makeRom(c.layout);
        writeFile(dir / "game.nes", rom);
        std::vector<std::string> args{"header", "--header",
                                      "nes2",   (dir / "game.nes").string(),
                                      "-o",     (dir / "new.nes").string(),
                                      "--force"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliRun result = spawnCli(args, dir);
        ASSERT_EQ(result.code, 0) << result.err;
        const std::string written = readText(dir / "new.nes");
        ASSERT_EQ(written.size(), rom.size());
        EXPECT_EQ(written[7] & 0x0C, 0x08);
        EXPECT_EQ(int(std::uint8_t(written[10])), c.byte10);
        EXPECT_EQ(int(std::uint8_t(written[11])), c.byte11);
        EXPECT_EQ(written.substr(16), asText(rom).substr(16));
        EXPECT_EQ(result.err.find(kestrom::msg::prgRamUnknown(1)) != std::string::npos,
                  c.unknownRam)
            << result.err;
    }
}

// Sets an environment variable for the processes the test starts, for the object's lifetime.
class EnvironmentVariable {
  public:
    EnvironmentVariable(const char* name, const std::string& value) : m_name(name)
    {
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentVariable() { ::unsetenv(m_name); }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

  private:
    const char* m_name;
};

TEST(CliDigests, AnOpenSslConfigurationThatRefusesDigestsIsToldNotCrashed)
{
    TempDir dir;
    const Bytes rom = makeRom({.prg = "AB", .chr = "C"});
    writeFile(dir / "game.nes", rom);
    kestrom::RomImage image;
    ASSERT_TRUE(kestrom::ReadRomFile(image, dir / "game.nes"));
    const std::string sha1 = kestrom::romSha1(image).hex;
    const std::string rows = runCli({"blocks", (dir / "game.nes").string()}).out;
    writeFile(dir / "list.txt", "#! kestrom-list 2\n#! source-sha1 " + sha1 + "\n" + rows);
    // FIPS properties with no FIPS provider: OpenSSL refuses MD5 (and every other digest).
    writeFile(dir / "refuse.cnf", "openssl_conf = init\n[init]\nalg_section = algorithms\n"
                                  "[algorithms]\ndefault_properties = fips=yes\n");
    const EnvironmentVariable conf("OPENSSL_CONF", (dir / "refuse.cnf").string());

    const CliRun info = spawnCli({"info", (dir / "game.nes").string()}, dir);
    EXPECT_EQ(info.code, 1);
    EXPECT_NE(info.err.find(kestrom::msg::digestRefused("MD5")), std::string::npos) << info.err;

    const CliRun build = spawnCli({"build", (dir / "game.nes").string(),
                                   (dir / "list.txt").string(), "-o", (dir / "out.nes").string()},
                                  dir);
    EXPECT_EQ(build.code, 1);
    EXPECT_NE(build.err.find(kestrom::msg::ListSourceNotChecked), std::string::npos) << build.err;
    EXPECT_FALSE(fs::exists(dir / "out.nes"));
    const CliRun ignored = spawnCli({"build", "--ignore-source", (dir / "game.nes").string(),
                                     (dir / "list.txt").string(), "-o", (dir / "out.nes").string()},
                                    dir);
    EXPECT_EQ(ignored.code, 0) << ignored.err;
    EXPECT_EQ(readText(dir / "out.nes"), asText(rom));
}

TEST(CliRecipe, DirectivesSourceCheckAndLineNumbers)
{
    TempDir dir;
    const Bytes rom = nes2Rom();
    writeFile(dir / "game.nes", rom);
    writeFile(dir / "other.nes", makeRom({.prg = "XY", .chr = "Z"}));
    const std::string rows = runCli({"blocks", (dir / "game.nes").string()}).out;
    kestrom::RomImage image;
    ASSERT_TRUE(kestrom::ReadRomFile(image, dir / "game.nes"));
    const std::string sha1 = kestrom::romSha1(image).hex;
    ASSERT_EQ(sha1.size(), 40u);

    const auto build = [&](const std::string& list, const char* romName,
                           std::vector<std::string> options = {}) {
        writeFile(dir / "list.txt", list);
        fs::remove(dir / "out.nes");
        std::vector<std::string> args{"build", (dir / romName).string(),
                                      (dir / "list.txt").string(), "-o",
                                      (dir / "out.nes").string()};
        args.insert(args.begin() + 1, options.begin(), options.end());
        return runCli(args);
    };
    const std::string v2 =
        "#! kestrom-list 2\n# 注释\n#! source-sha1 " + sha1 + "\n#! header ines mapper=2\n" + rows;

    const CliRun applied = build(v2, "game.nes");
    ASSERT_EQ(applied.code, 0) << applied.err;
    EXPECT_EQ(readText(dir / "out.nes").substr(0, 16), header16({'N', 'E', 'S', 0x1A, 1, 1, 0x21}));

    // Options on the command line win over the list's directive, field by field.
    const CliRun overridden = build(v2, "game.nes", {"--mapper", "7"});
    ASSERT_EQ(overridden.code, 0) << overridden.err;
    EXPECT_EQ(readText(dir / "out.nes")[6], char(0x71));

    const CliRun mismatch = build(v2, "other.nes");
    EXPECT_EQ(mismatch.code, 1);
    EXPECT_NE(mismatch.err.find("列表文件来自另一个ROM"), std::string::npos) << mismatch.err;
    EXPECT_FALSE(fs::exists(dir / "out.nes"));
    // The rows name blocks the other ROM has, so with --ignore-source it is written.
    EXPECT_EQ(build(v2, "other.nes", {"--ignore-source"}).code, 0);

    const CliRun bad =
        build("#! kestrom-list 2\n#! header ines mapper=2\n#! colour red\n" + rows, "game.nes");
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("列表文件第3行格式错误"), std::string::npos) << bad.err;

    // Version 1: every '#' line is a comment, directives included.
    const CliRun v1 = build("#! header nes3\n" + rows, "game.nes");
    EXPECT_EQ(v1.code, 0) << v1.err;
    EXPECT_EQ(readText(dir / "out.nes"), asText(rom));
}

TEST(CliChips, PaddedRepeatedAndSplitChips)
{
    TempDir dir;
    writeFile(dir / "game.nes", makeRom({.prg = "ABCDEF", .chr = "G"}));
    const CliRun result = spawnCli({"chips", "--chip-kb", "32", "--fill", "repeat",
                                    (dir / "game.nes").string(), "-o", (dir / "chips").string()},
                                   dir);
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(readText(dir / "chips" / "game.prg.0.bin"), asText(banks("ABCD")));
    EXPECT_EQ(readText(dir / "chips" / "game.prg.1.bin"), asText(banks("EFEF")));
    EXPECT_EQ(readText(dir / "chips" / "game.chr.bin"), asText(banks("GGGG")));

    const CliRun padded = spawnCli(
        {"chips", "--chip-kb", "64", (dir / "game.nes").string(), "-o", (dir / "padded").string()},
        dir);
    ASSERT_EQ(padded.code, 0) << padded.err;
    EXPECT_EQ(readText(dir / "padded" / "game.prg.bin"),
              asText(banks("ABCDEF")) + std::string(2 * Bank, '\xFF'));
    const CliRun exists = runCli(
        {"chips", "--chip-kb", "64", (dir / "game.nes").string(), "-o", (dir / "padded").string()});
    EXPECT_EQ(exists.code, 1);
    EXPECT_NE(exists.err.find("--force"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// the pre-save check on build, chips of the output rows, numbered chips, raw dumps' tiles

TEST(CliProcess, BuildWarnsOfRowsPastTheDataAndStrictRefuses)
{
    TempDir dir;
    // 16 KiB of PRG and 8 KiB of CHR listed at 32 KiB: both blocks run past the loaded data.
    writeFile(dir / "game.nes", makeRom({.prg = "AB", .chr = "C"}));
    const std::string rom = (dir / "game.nes").string();
    const CliRun blocks = spawnCli({"blocks", "-b", "32", rom}, dir);
    ASSERT_EQ(blocks.code, 0) << blocks.err;
    writeFile(dir / "list.txt", blocks.out);
    const std::string list = (dir / "list.txt").string();

    const CliRun build = spawnCli({"build", rom, list, "-o", (dir / "out.nes").string()}, dir);
    EXPECT_EQ(build.code, 0) << build.err;
    EXPECT_NE(build.err.find("警告: 列表文件第2行：超出已载入的数据"), std::string::npos)
        << build.err;
    EXPECT_NE(build.err.find("16384个0字节"), std::string::npos) << build.err;
    EXPECT_NE(build.err.find("列表文件第3行"), std::string::npos) << build.err;
    EXPECT_NE(build.err.find("24576个0字节"), std::string::npos) << build.err;
    // The writer still writes whole blocks.
    EXPECT_EQ(readText(dir / "out.nes").size(), kestrom::HeaderSize + 64 * kestrom::KiB);

    const CliRun strict =
        spawnCli({"build", "--strict", rom, list, "-o", (dir / "strict.nes").string()}, dir);
    EXPECT_EQ(strict.code, 1);
    EXPECT_NE(strict.err.find("列表文件第2行"), std::string::npos) << strict.err;
    EXPECT_NE(strict.err.find("--strict"), std::string::npos) << strict.err;
    EXPECT_FALSE(fs::exists(dir / "strict.nes"));

    // Blocks that divide the sizes give a clean build.
    const CliRun exact = spawnCli({"blocks", "-b", "8", rom}, dir);
    writeFile(dir / "exact.txt", exact.out);
    const CliRun clean = spawnCli({"build", "--strict", rom, (dir / "exact.txt").string(), "-o",
                                   (dir / "clean.nes").string()},
                                  dir);
    EXPECT_EQ(clean.code, 0) << clean.err;
    EXPECT_EQ(clean.err, "");
    EXPECT_EQ(readText(dir / "clean.nes"), readText(dir / "game.nes"));
}

TEST(CliProcess, BuildSaysAHeaderRowOfARawFileWritesNoHeader)
{
    TempDir dir;
    writeFile(dir / "dump.bin", banks("AB"));
    writeFile(dir / "list.txt", lines({"00\tNES.HEAD\t??\tH", row("00", bankCrc('A'), "08", "P")}));
    const std::string rom = (dir / "dump.bin").string();
    const std::string list = (dir / "list.txt").string();

    const CliRun build = spawnCli({"build", rom, list, "-o", (dir / "out.nes").string()}, dir);
    EXPECT_EQ(build.code, 0) << build.err;
    EXPECT_NE(build.err.find("列表文件第1行"), std::string::npos) << build.err;
    EXPECT_NE(build.err.find("--header ines"), std::string::npos) << build.err;
    EXPECT_EQ(readText(dir / "out.nes"), asText(bank('A')));

    const CliRun strict =
        spawnCli({"build", "--strict", rom, list, "-o", (dir / "strict.nes").string()}, dir);
    EXPECT_EQ(strict.code, 1);
    EXPECT_FALSE(fs::exists(dir / "strict.nes"));

    // With a header format chosen there is a header to write and nothing to say.
    const CliRun ines =
        spawnCli({"build", "--header", "ines", rom, list, "-o", (dir / "ines.nes").string()}, dir);
    EXPECT_EQ(ines.code, 0) << ines.err;
    EXPECT_EQ(ines.err.find("列表文件第1行"), std::string::npos) << ines.err;
    EXPECT_EQ(readText(dir / "ines.nes").substr(0, 4), "NES\x1A");
}

TEST(CliProcess, AShellGlobRejoinsSixtyFourChipsAsSplitWritesThePrg)
{
    TempDir dir;
    writeFile(dir / "game.nes", makeRom({.prg = "ABCDEFGH", .chr = "I"}));
    const std::string rom = (dir / "game.nes").string();
    const CliRun chips =
        spawnCli({"chips", "--chip-kb", "1", rom, "-o", (dir / "chips").string()}, dir);
    ASSERT_EQ(chips.code, 0) << chips.err;
    EXPECT_TRUE(fs::exists(dir / "chips" / "game.prg.00.bin"));
    EXPECT_TRUE(fs::exists(dir / "chips" / "game.prg.63.bin"));
    EXPECT_TRUE(fs::exists(dir / "chips" / "game.chr.0.bin"));
    const CliRun split = spawnCli({"split", rom, "-o", (dir / "parts").string()}, dir);
    ASSERT_EQ(split.code, 0) << split.err;

    const std::string command =
        "cd '" + (dir / "chips").string() + "' && cat game.prg.*.bin > ../joined";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(readText(dir / "joined") == readText(dir / "parts" / "game.prg"));
}

TEST(CliChips, ListWritesTheRowsBytesAsBuildWould)
{
    TempDir dir;
    writeFile(dir / "game.nes", makeRom({.prg = "ABCD", .chr = "EF"}));
    const std::string rom = (dir / "game.nes").string();
    writeFile(dir / "list.txt",
              lines({"00\tNES.HEAD\t??\tH", row("01", bankCrc('F'), "08", "C"),
                     row("03", bankCrc('D'), "08", "P"), row("01", bankCrc('B'), "08", "P")}));
    const CliRun chips = runCli({"chips", "--chip-kb", "16", "--list", (dir / "list.txt").string(),
                                 rom, "-o", (dir / "rows").string()});
    ASSERT_EQ(chips.code, 0) << chips.err;
    EXPECT_TRUE(readText(dir / "rows" / "game.prg.bin") == asText(banks("DB")));
    EXPECT_TRUE(readText(dir / "rows" / "game.chr.bin") ==
                asText(banks("F")) + std::string(Bank, '\xFF'));

    writeFile(dir / "empty.txt", "# nothing\n");
    writeFile(dir / "bad.txt", "00\tNES.HEAD\n");
    for (const char* name : {"empty.txt", "bad.txt"}) {
        SCOPED_TRACE(name);
        const CliRun refused = runCli({"chips", "--chip-kb", "16", "--list", (dir / name).string(),
                                       rom, "-o", (dir / "none").string()});
        EXPECT_EQ(refused.code, 1);
        EXPECT_NE(refused.err.find(name == std::string("empty.txt") ? "列表为空" : "第1行"),
                  std::string::npos)
            << refused.err;
        EXPECT_FALSE(fs::exists(dir / "none"));
    }
}

TEST(CliTiles, RawPrgShowsARawDumpsChr)
{
    TempDir dir;
    writeFile(dir / "dump.bin", banks("ABC"));
    const std::string dump = (dir / "dump.bin").string();
    const CliRun chr = runCli({"tiles", "--raw-prg", "16", dump, "-o", (dir / "chr.png").string()});
    ASSERT_EQ(chr.code, 0) << chr.err;
    EXPECT_NE(chr.out.find(" 512 个图块"), std::string::npos) << chr.out;
    const CliRun all = runCli({"tiles", dump, "-o", (dir / "all.png").string()});
    ASSERT_EQ(all.code, 0) << all.err;
    EXPECT_NE(all.out.find(" 1536 个图块"), std::string::npos) << all.out;
}
