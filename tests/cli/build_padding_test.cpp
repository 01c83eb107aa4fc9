#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "spawn_cli.h"
#include "support/test_support.h"

namespace {

using namespace kestrom::test;
using kestrom::HeaderSize;
using kestrom::KiB;

// A 48 KiB game with one CHR bank and its list, as `blocks` writes it.
struct Game {
    TempDir dir;
    std::filesystem::path rom = dir / "game.nes";
    std::filesystem::path list = dir / "game.lst";
    std::filesystem::path out = dir / "cart.nes";
    Game()
    {
        writeFile(rom, makeRom({.prg = "ABCDEF", .chr = "G"}));
        const CliRun blocks = spawnCli({"blocks", rom.string()}, dir);
        const std::string text = blocks.out;
        writeFile(list, Bytes(text.begin(), text.end()));
    }
    std::vector<std::string> build(std::vector<std::string> options) const
    {
        std::vector<std::string> args{"build", rom.string(), list.string(),
                                      "-o",    out.string(), "--force"};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    }
};

TEST(CliBuildPadding, PadsForChipsAndTheHeaderSaysSo)
{
    Game game;
    const CliRun run = spawnCli(
        game.build({"--pad-prg", "pow2", "--pad-chr", "32", "--fill", "00", "--keep-last-bank"}),
        game.dir);
    ASSERT_EQ(run.code, 0) << run.err;
    const Bytes out = readFile(game.out);
    ASSERT_EQ(out.size(), HeaderSize + 64 * KiB + 32 * KiB);
    EXPECT_EQ(out[4], 4); // 64 KiB of PRG
    EXPECT_EQ(out[5], 4); // 32 KiB of CHR
    EXPECT_EQ(slice(out, HeaderSize, 64 * KiB), banks("ABCDEFEF"));
    EXPECT_EQ(slice(out, HeaderSize + 64 * KiB, 32 * KiB), concat(bank('G'), zeros(24 * KiB)));

    // Without --fill the new space is 0xFF, as on an erased chip.
    ASSERT_EQ(spawnCli(game.build({"--pad-chr", "16"}), game.dir).code, 0);
    EXPECT_EQ(slice(readFile(game.out), HeaderSize + 48 * KiB, 16 * KiB),
              concat(bank('G'), Bytes(8 * KiB, 0xFF)));
}

TEST(CliBuildPadding, TheListsPaddingUnderTheCommandLines)
{
    Game game;
    const Bytes rows = readFile(game.list);
    const std::string directives = "#! kestrom-list 2\n#! header keep pad-prg=64 fill=00\n";
    writeFile(game.list, concat(Bytes(directives.begin(), directives.end()), rows));

    ASSERT_EQ(spawnCli(game.build({}), game.dir).code, 0);
    Bytes out = readFile(game.out);
    ASSERT_EQ(out.size(), HeaderSize + 64 * KiB + 8 * KiB);
    EXPECT_EQ(slice(out, HeaderSize + 48 * KiB, 16 * KiB), zeros(16 * KiB));

    // The command line's fill replaces the list's; its PRG pad stays.
    ASSERT_EQ(spawnCli(game.build({"--fill", "ff"}), game.dir).code, 0);
    out = readFile(game.out);
    ASSERT_EQ(out.size(), HeaderSize + 64 * KiB + 8 * KiB);
    EXPECT_EQ(slice(out, HeaderSize + 48 * KiB, 16 * KiB), Bytes(16 * KiB, 0xFF));
}

TEST(CliBuildPadding, BadPadsAreRefusedAndNothingIsWritten)
{
    Game game;
    struct Case {
        std::vector<std::string> options;
        int code;
        std::string err;
    } const cases[] = {
        {{"--pad-prg", "32"}, 1, "PRG填充大小(32K)小于写出的数据(48K)"},
        {{"--pad-chr", "4", "--strict"}, 1, "CHR填充大小(4K)小于写出的数据(8K)"},
        {{"--pad-prg", "48k"}, 2, "填充大小必须是 1 到 65536 之间的 KiB 数或 pow2"},
        {{"--pad-chr", "65537"}, 2, "填充大小必须是"},
        {{"--fill", "7"}, 2, "填充方式必须是 ff、00 或 repeat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front() + " " + c.options[1]);
        const CliRun run = spawnCli(game.build(c.options), game.dir);
        EXPECT_EQ(run.code, c.code);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(game.out));
    }
}

} // namespace
