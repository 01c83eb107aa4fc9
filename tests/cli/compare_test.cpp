/*
 * Runs the CLI's compare command as a child process against two ROMs built from lettered banks,
 * and checks its exact output. HackFiles writes the pair into a temp dir. Each test spawns the CLI
 * in that dir and checks the exit code, stderr and stdout. The tests cover the text table, the
 * JSON lines and the refused inputs, and crcOf rebuilds each expected CRC column from the same
 * letters the ROMs were made from.
 */
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/hash/crc32.h"
#include "spawn_cli.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using kestrom::test::Bank;
using kestrom::test::bank;
using kestrom::test::Bytes;
using kestrom::test::CliRun;
using kestrom::test::makeRom;
using kestrom::test::spawnCli;
using kestrom::test::splitLines;
using kestrom::test::TempDir;
using kestrom::test::writeFile;

// Formats the CRC32 of the bank built from letter as eight uppercase hex digits, the form the
// table prints; the buffer holds those eight plus the terminator.
std::string crcOf(char letter)
{
    const Bytes bytes = bank(letter);
    char text[9];
    std::snprintf(text, sizeof text, "%08X", kestrom::Crc32(bytes.data(), bytes.size()));
    return text;
}

// A hack against its original: banks kept, moved (one into PRG from CHR), changed, added and
// dropped.
struct HackFiles {
    // Declared first because the path members below are built from it, and members initialize in
    // declaration order.
    TempDir dir;
    fs::path original = dir / "原版.nes";
    fs::path hack = dir / "hack.nes";
    HackFiles()
    {
        writeFile(original, makeRom({.prg = "ABCDHH", .chr = "EF"}));
        writeFile(hack, makeRom({.prg = "ABDXFCZA", .chr = "EYZ"}));
    }
};

TEST(CliCompare, TableOfBlocksThenSummary)
{
    HackFiles files;
    const CliRun run =
        spawnCli({"compare", files.original.string(), files.hack.string()}, files.dir);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = splitLines(run.out);
    // Each hack row's status follows from its CRC. It is same at the same kind and index. It is
    // moved when found elsewhere in A: F from C:01, and the second A at 07 from P:00. It is
    // changed when A has that index with other content, as X against D at P:03. It is new when the
    // index is past A's count, as Z at P:06, since A has six PRG banks. H appears nowhere in the
    // hack, so both copies are removed; F is reused, so no CHR block is removed.
    const std::vector<std::string> expected{
        "序号  类型  CRC32     状态  A中位置",
        "00    P     " + crcOf('A') + "  相同  P:00",
        "01    P     " + crcOf('B') + "  相同  P:01",
        "02    P     " + crcOf('D') + "  移动  P:03",
        "03    P     " + crcOf('X') + "  改变  -",
        "04    P     " + crcOf('F') + "  移动  C:01",
        "05    P     " + crcOf('C') + "  移动  P:02",
        "06    P     " + crcOf('Z') + "  新增  -",
        "07    P     " + crcOf('A') + "  移动  P:00",
        "00    C     " + crcOf('E') + "  相同  C:00",
        "01    C     " + crcOf('Y') + "  改变  -",
        "02    C     " + crcOf('Z') + "  新增  -",
        "",
        "B中已没有的A块:",
        "序号  类型  CRC32",
        "04    P     " + crcOf('H'),
        "05    P     " + crcOf('H'),
        "",
        "汇总:",
        "相同: P 2, C 1",
        "移动: P 4, C 0",
        "改变: P 1, C 1",
        "新增: P 1, C 1",
        "移除: P 2, C 0 (A中有、B中已没有的块)",
    };
    EXPECT_EQ(lines, expected);
}

TEST(CliCompare, JsonLinesPerBlockRemovedAndSummary)
{
    HackFiles files;
    // At 16 KiB the hack's PRG pairs are AB, DX, FC, ZA against A's AB, CD, HH.
    const CliRun run = spawnCli(
        {"compare", "--json", "-b", "16", files.original.string(), files.hack.string()}, files.dir);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = splitLines(run.out);
    // Six hack blocks (four PRG pairs, then CHR EY and Z), three removed A blocks (CD, HH, CHR EF)
    // and one summary line.
    ASSERT_EQ(lines.size(), 6u + 3u + 1u);
    const auto at = [&](std::size_t i) { return nlohmann::json::parse(lines[i]); };
    // The CRC is copied from the output itself, so this checks every other key and that no extra
    // key is present.
    EXPECT_EQ(at(0), nlohmann::json::parse(R"({"kind":"P","index":0,"crc":")" +
                                           at(0)["crc"].get<std::string>() +
                                           R"(","state":"same","a_kind":"P","a_index":0})"));
    // DX, against A's CD at index 1, matches no A block, so it is changed and its A position
    // fields are null.
    EXPECT_EQ(at(1)["state"], "changed");
    EXPECT_TRUE(at(1)["a_kind"].is_null());
    EXPECT_TRUE(at(1)["a_index"].is_null());
    EXPECT_EQ(at(3)["state"], "new");
    EXPECT_EQ(at(4)["kind"], "C"); // CHR: E is one 8 KiB block of 16
    // The lines of A's blocks that the hack no longer holds carry four keys.
    EXPECT_EQ(at(6).size(), 4u);
    EXPECT_EQ(at(6)["state"], "removed");
    EXPECT_EQ(at(6)["index"], 1);
    EXPECT_EQ(at(7)["index"], 2);
    EXPECT_EQ(at(8)["kind"], "C");
    EXPECT_EQ(at(9),
              nlohmann::json::parse(
                  R"({"summary":{"same":{"P":1,"C":0},"moved":{"P":0,"C":0},)"
                  R"("changed":{"P":2,"C":1},"new":{"P":1,"C":1},"removed":{"P":2,"C":1}}})"));

    // The byte-for-byte JSON of a moved block, as the README shows it.
    const CliRun small =
        spawnCli({"compare", "--json", files.original.string(), files.hack.string()}, files.dir);
    // Without -b each bank is its own block, so row 4 is F found at A's CHR 1, as in the table
    // test.
    EXPECT_EQ(splitLines(small.out)[4], R"({"kind":"P","index":4,"crc":")" + crcOf('F') +
                                            R"(","state":"moved","a_kind":"C","a_index":1})");
}

TEST(CliCompare, EqualFilesSucceedAndBadInputIsRefused)
{
    HackFiles files;
    // Comparing a file with itself leaves nothing removed, and the removed-blocks section is then
    // left out entirely.
    const CliRun same =
        spawnCli({"compare", files.original.string(), files.original.string()}, files.dir);
    EXPECT_EQ(same.code, 0);
    EXPECT_NE(same.out.find("移除: P 0, C 0"), std::string::npos);
    EXPECT_EQ(same.out.find("B中已没有的A块"), std::string::npos);

    struct Case {
        std::vector<std::string> args;
        int code;
        std::string errPart;
    } const cases[] = {
        {{"compare", files.original.string(), (files.dir / "无.nes").string()},
         1,
         "无法打开ROM文件: " + (files.dir / "无.nes").string()},
        {{"compare", files.dir.path().string(), files.hack.string()}, 1, "无法打开ROM文件"},
        {{"compare", "-b", "0", files.original.string(), files.hack.string()}, 2, "块大小"},
        {{"compare", files.original.string()}, 2, "用法"},
    };
    // Each refused call prints nothing to stdout; unopenable files exit with 1 and bad arguments
    // with 2, and the last argument labels any failing case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const CliRun run = spawnCli(c.args, files.dir);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.errPart), std::string::npos) << run.err;
    }
}

} // namespace
