#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/nes/nes_header.h"
#include "spawn_cli.h"
#include "support/test_db.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using kestrom::test::Bytes;
using kestrom::test::CliRun;
using kestrom::test::contains;
using kestrom::test::DbEntry;
using kestrom::test::dbXml;
using kestrom::test::makeRom;
using kestrom::test::readFile;
using kestrom::test::runCli;
using kestrom::test::spawnCli;
using kestrom::test::TempDir;
using kestrom::test::writeFile;

kestrom::NesHeaderFields nes2Fields(std::uint16_t mapper)
{
    kestrom::NesHeaderFields fields;
    fields.mapper = mapper;
    fields.verticalMirroring = true;
    fields.expansionDevice = 1;
    return fields;
}

// A collection: a game with a wrong iNES header, one already right, a dump the database does not
// know and one it knows twice, with the database naming them.
struct Collection {
    TempDir dir;
    fs::path roms = dir / "roms";
    fs::path db = dir / "nes20db.xml";
    fs::path wrong = roms / "wrong.nes";
    fs::path right = roms / "sub" / "right.nes";
    fs::path unknown = roms / "unknown.nes";
    fs::path twice = roms / "twice.nes";

    Collection()
    {
        fs::create_directories(roms / "sub");
        // Mapper 1, horizontal; the database says MMC3, vertical, 8 KiB battery PRG-NVRAM.
        writeFile(wrong, makeRom({.prg = "ABCD", .chr = "EF", .flags6 = 0x10}));
        writeFile(right, makeRom({.prg = "GH", .chr = "I", .nes2 = nes2Fields(0)}));
        writeFile(unknown, makeRom({.prg = "JK", .chr = "L"}));
        writeFile(twice, makeRom({.prg = "MN", .chr = "O"}));

        DbEntry mmc3{.name = "Wrong Game (USA)",
                     .prg = kestrom::test::banks("ABCD"),
                     .chr = kestrom::test::banks("EF")};
        mmc3.facts = R"(<prgnvram size="8192"/>
            <pcb mapper="4" submapper="0" mirroring="V" battery="1"/>
            <console type="0" region="0"/><expansion type="1"/>)";
        DbEntry nrom{.name = "Right Game (Japan)",
                     .prg = kestrom::test::banks("GH"),
                     .chr = kestrom::test::banks("I")};
        nrom.nameInside = false;
        DbEntry usa{.name = "Twice (USA)",
                    .prg = kestrom::test::banks("MN"),
                    .chr = kestrom::test::banks("O")};
        DbEntry europe = usa;
        europe.name = "Twice (Europe)";
        const std::string xml = dbXml({mmc3, nrom, usa, europe});
        writeFile(db, Bytes(xml.begin(), xml.end()));
    }
};

TEST(InfoDb, JsonTellsTheMatchTheFactsAndTheDifferences)
{
    Collection c;
    const CliRun run = runCli({"info", "--json", "-r", "--db", c.db.string(), c.roms.string()});
    ASSERT_EQ(run.code, 0) << run.err;
    std::map<std::string, nlohmann::json> byName;
    for (const std::string& line : kestrom::test::splitLines(run.out)) {
        const nlohmann::json json = nlohmann::json::parse(line);
        byName[fs::path(json["path"].get<std::string>()).filename().string()] = json["db"];
    }
    ASSERT_EQ(byName.size(), 4u);
    EXPECT_TRUE(byName["unknown.nes"].is_null());

    const nlohmann::json& wrong = byName["wrong.nes"];
    EXPECT_EQ(wrong["matched_by"], "rom");
    EXPECT_EQ(wrong["name"], "Wrong Game (USA)");
    EXPECT_EQ(wrong["ambiguous"], false);
    EXPECT_EQ(wrong["candidates"], nlohmann::json::array());
    EXPECT_EQ(wrong["facts"]["mapper"], 4);
    EXPECT_EQ(wrong["facts"]["prg_nvram_bytes"], 8192);
    EXPECT_EQ(wrong["facts"]["mirroring"], "vertical");
    EXPECT_EQ(wrong["facts"]["vs_ppu"], nullptr);
    EXPECT_EQ(wrong["differences"],
              nlohmann::json::parse(R"([{"field":"format","file":"ines","db":"nes2"},
                                        {"field":"mapper","file":1,"db":4},
                                        {"field":"mirroring","file":"horizontal","db":"vertical"},
                                        {"field":"battery","file":false,"db":true}])"));

    EXPECT_EQ(byName["right.nes"]["name"], "Right Game (Japan)");
    EXPECT_EQ(byName["right.nes"]["differences"], nlohmann::json::array());

    const nlohmann::json& twice = byName["twice.nes"];
    EXPECT_EQ(twice["ambiguous"], true);
    EXPECT_EQ(twice["candidates"], nlohmann::json({"Twice (USA)", "Twice (Europe)"}));
}

TEST(InfoDb, TextAndCsvCarryTheMatch)
{
    Collection c;
    const CliRun text = runCli(
        {"info", "--db", c.db.string(), c.wrong.string(), c.twice.string(), c.unknown.string()});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_TRUE(contains(text.out, "Wrong Game (USA)\n")) << text.out;
    EXPECT_TRUE(contains(text.out, "ROM SHA-1\n"));
    EXPECT_TRUE(contains(text.out, "文件 1 (SxROM/MMC1), 数据库 4 (TxROM/MMC3)\n")) << text.out;
    EXPECT_TRUE(contains(text.out, "Twice (USA); Twice (Europe)\n"));
    EXPECT_TRUE(contains(text.out, "未找到\n"));

    const CliRun csv = runCli({"info", "--csv", "--db", c.db.string(), c.wrong.string(),
                               c.twice.string(), c.unknown.string()});
    ASSERT_EQ(csv.code, 0) << csv.err;
    std::istringstream lines(csv.out);
    std::string header, wrong, twice, unknown;
    std::getline(lines, header);
    std::getline(lines, wrong);
    std::getline(lines, twice);
    std::getline(lines, unknown);
    EXPECT_TRUE(
        header.ends_with(",db_matched_by,db_name,db_ambiguous,db_candidates,db_differences"));
    EXPECT_TRUE(wrong.ends_with(",rom,Wrong Game (USA),false,,format:ines>nes2; mapper:1>4; "
                                "mirroring:horizontal>vertical; battery:false>true"))
        << wrong;
    EXPECT_TRUE(
        twice.ends_with(",rom,Twice (USA),true,Twice (USA); Twice (Europe),format:ines>nes2; "
                        "mirroring:horizontal>vertical"))
        << twice;
    EXPECT_TRUE(unknown.ends_with(",,,,")) << unknown;
}

TEST(InfoDb, ABrokenDatabaseIsRefusedBeforeAnyFileIsListed)
{
    Collection c;
    const std::string cut = "<nes20db>\n<game>\n";
    writeFile(c.db, Bytes(cut.begin(), cut.end()));
    const CliRun run = runCli({"info", "--db", c.db.string(), c.wrong.string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "不是NES 2.0数据库文件: " + c.db.string() + ": 第3行第1列: no element found\n");
}

TEST(HeaderFromDb, FixesAFolderInPlaceAndLeavesWhatItCannotName)
{
    Collection c;
    const Bytes unknownBefore = readFile(c.unknown);
    const Bytes twiceBefore = readFile(c.twice);
    const Bytes rightBefore = readFile(c.right);
    const Bytes wrongBefore = readFile(c.wrong);

    const CliRun run = spawnCli(
        {"header", c.roms.string(), "-r", "--from-db", c.db.string(), "--in-place"}, c.dir.path());
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(
        run.out,
        c.right.string() + ": 已正确\n" + c.twice.string() +
            ": 不唯一 (Twice (USA); Twice (Europe))\n" + c.unknown.string() + ": 未找到\n" +
            c.wrong.string() +
            ": 已修正 (format, mapper, mirroring, battery, prg_nvram_bytes, expansion_device)\n");

    EXPECT_EQ(readFile(c.unknown), unknownBefore);
    EXPECT_EQ(readFile(c.twice), twiceBefore);
    EXPECT_EQ(readFile(c.right), rightBefore);
    const Bytes fixed = readFile(c.wrong);
    ASSERT_EQ(fixed.size(), wrongBefore.size());
    EXPECT_TRUE(std::equal(fixed.begin() + 16, fixed.end(), wrongBefore.begin() + 16));
    kestrom::HeaderBytes header;
    std::copy_n(fixed.begin(), 16, header.begin());
    const kestrom::NesHeaderFields fields = kestrom::decodeHeader(header, fixed.size()).fields;
    EXPECT_EQ(fields.format, kestrom::RomFormat::Nes2);
    EXPECT_EQ(fields.mapper, 4);
    EXPECT_TRUE(fields.verticalMirroring);
    EXPECT_TRUE(fields.battery);
    EXPECT_EQ(fields.prgNvramBytes, 8192u);

    // A second run finds nothing left to fix.
    const CliRun again = spawnCli(
        {"header", c.roms.string(), "-r", "--from-db", c.db.string(), "--in-place"}, c.dir.path());
    EXPECT_EQ(again.code, 0);
    EXPECT_TRUE(contains(again.out, c.wrong.string() + ": 已正确\n")) << again.out;
}

TEST(HeaderFromDb, DryRunWritesNothingAndOutputFolderKeepsThePaths)
{
    Collection c;
    const Bytes before = readFile(c.wrong);
    const CliRun dry =
        runCli({"header", c.wrong.string(), "--from-db", c.db.string(), "--dry-run"});
    EXPECT_EQ(dry.code, 0) << dry.err;
    EXPECT_EQ(
        dry.out,
        c.wrong.string() +
            ": 将修正 (format, mapper, mirroring, battery, prg_nvram_bytes, expansion_device)\n");
    EXPECT_EQ(readFile(c.wrong), before);

    const fs::path out = c.dir / "fixed";
    const CliRun run =
        runCli({"header", c.roms.string(), "-r", "--from-db", c.db.string(), "-o", out.string()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(readFile(c.wrong), before);
    EXPECT_TRUE(fs::exists(out / "wrong.nes"));
    EXPECT_TRUE(fs::exists(out / "sub" / "right.nes"));
    EXPECT_FALSE(fs::exists(out / "unknown.nes")); // left alone
    EXPECT_FALSE(fs::exists(out / "twice.nes"));

    // One file named: OUT is the new file.
    const CliRun one = runCli({"header", c.wrong.string(), "--from-db", c.db.string(), "-o",
                               (c.dir / "one.nes").string()});
    EXPECT_EQ(one.code, 0) << one.err;
    EXPECT_EQ(readFile(c.dir / "one.nes"), readFile(out / "wrong.nes"));
}

TEST(HeaderFromDb, InesSaysWhatItCannotHoldAndSizesAreReportedNotChanged)
{
    Collection c;
    // The database's CHR is 16 KiB where the file holds 8 KiB: the game is found by its PRG.
    DbEntry grown{
        .name = "Grown", .prg = kestrom::test::banks("JK"), .chr = kestrom::test::banks("LL")};
    grown.facts = R"(<pcb mapper="1" submapper="5" mirroring="H" battery="0"/>)";
    const std::string xml = dbXml({grown});
    writeFile(c.db, Bytes(xml.begin(), xml.end()));
    const Bytes before = readFile(c.unknown);

    const CliRun run = runCli({"header", c.unknown.string(), "--from-db", c.db.string(), "--header",
                               "ines", "--in-place"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, c.unknown.string() + ": 已修正 (mapper)\n" +
                           "  iNES文件头无法保存: submapper\n"
                           "  数据库所记的大小与文件中的数据不同，数据未改动\n"
                           "    CHR: 文件 8192 字节 (8 KiB), 数据库 16384 字节 (16 KiB)\n");
    const Bytes after = readFile(c.unknown);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[6], 0x10);
    EXPECT_EQ(after[7], 0);
    EXPECT_EQ(after[5], 1); // CHR size as the data is
}

TEST(HeaderFromDb, RawDataIsSplitWhereTheDatabasesPrgEnds)
{
    Collection c;
    const Bytes data =
        kestrom::test::concat(kestrom::test::banks("ABCD"), kestrom::test::banks("EF"));
    writeFile(c.dir / "dump.bin", data);
    const CliRun run = runCli({"header", (c.dir / "dump.bin").string(), "--from-db", c.db.string(),
                               "-o", (c.dir / "game.nes").string()});
    ASSERT_EQ(run.code, 0) << run.err;
    // No size is reported: the data are as the database says once split there.
    EXPECT_EQ(run.out, (c.dir / "dump.bin").string() +
                           ": 已修正 (format, prg_declared, chr_declared, mapper, mirroring, "
                           "battery, prg_nvram_bytes, expansion_device)\n");
    const Bytes game = readFile(c.dir / "game.nes");
    ASSERT_EQ(game.size(), 16 + data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), game.begin() + 16));
    kestrom::HeaderBytes header;
    std::copy_n(game.begin(), 16, header.begin());
    const kestrom::NesHeaderFields fields = kestrom::decodeHeader(header, game.size()).fields;
    EXPECT_EQ(fields.prgRomBytes, 32768u);
    EXPECT_EQ(fields.chrRomBytes, 16384u);
    EXPECT_EQ(fields.mapper, 4);
}

TEST(HeaderFromDb, UsageAndDatabaseErrors)
{
    Collection c;
    const std::vector<std::vector<std::string>> usage = {
        {"header", c.wrong.string(), "--from-db", c.db.string()},
        {"header", c.wrong.string(), "--from-db", c.db.string(), "-o", "x.nes", "--in-place"},
        {"header", c.wrong.string(), "--from-db", c.db.string(), "--dry-run", "--header", "keep"},
        {"header", c.wrong.string(), c.right.string(), "--in-place"},
    };
    for (const auto& args : usage)
        EXPECT_EQ(runCli(args).code, 2) << args.back();

    writeFile(c.db, Bytes{'x'});
    const CliRun broken =
        runCli({"header", c.wrong.string(), "--from-db", c.db.string(), "--in-place"});
    EXPECT_EQ(broken.code, 1);
    EXPECT_TRUE(contains(broken.err, "不是NES 2.0数据库文件")) << broken.err;
}

// The header bytes of a file.
kestrom::HeaderBytes headerOf(const fs::path& path)
{
    const Bytes bytes = readFile(path);
    kestrom::HeaderBytes header{};
    std::copy_n(bytes.begin(), std::min<std::size_t>(16, bytes.size()), header.begin());
    return header;
}

TEST(InfoDb, EachGameIsNamedByTheCommentInsideItsElement)
{
    TempDir dir;
    writeFile(dir / "first.nes", makeRom({.prg = "AB", .chr = "C"}));
    writeFile(dir / "second.nes", makeRom({.prg = "DE", .chr = "F"}));
    DbEntry first{.name = "Games\\Licensed\\First Game (USA).nes",
                  .prg = kestrom::test::banks("AB"),
                  .chr = kestrom::test::banks("C")};
    DbEntry second{.name = "Second Game (Japan)",
                   .prg = kestrom::test::banks("DE"),
                   .chr = kestrom::test::banks("F")};
    second.nameInside = false;
    // As the community's file starts: comments about the file before the root and at its top.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<!-- NES 2.0 database, generated 2024-01-01 -->\n"
                            "<nes20db date=\"2024-01-01\">\n"
                            "  <!-- Entries sorted by file name -->\n" +
                            kestrom::test::dbGameXml(first) + kestrom::test::dbGameXml(second) +
                            "</nes20db>\n";
    writeFile(dir / "db.xml", Bytes(xml.begin(), xml.end()));
    const CliRun run = runCli({"info", "--json", "--db", (dir / "db.xml").string(),
                               (dir / "first.nes").string(), (dir / "second.nes").string()});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<std::string> lines = kestrom::test::splitLines(run.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(lines[0])["db"]["name"], first.name);
    EXPECT_EQ(nlohmann::json::parse(lines[1])["db"]["name"], second.name);
}

TEST(HeaderFromDb, AHeaderDeclaringLessChrThanTheFileHoldsTakesTheDatabasesSize)
{
    TempDir dir;
    // The header says 8 KiB of CHR; the file holds the database's 16 KiB, the second half now
    // read as data after CHR.
    const fs::path game = dir / "game.nes";
    Bytes rom = makeRom({.prg = "AB", .chr = "CD"});
    rom[5] = 1;
    writeFile(game, rom);
    DbEntry entry{
        .name = "Game", .prg = kestrom::test::banks("AB"), .chr = kestrom::test::banks("CD")};
    const std::string xml = dbXml({entry});
    writeFile(dir / "db.xml", Bytes(xml.begin(), xml.end()));

    const CliRun run =
        runCli({"header", game.string(), "--db", (dir / "db.xml").string(), "--in-place"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, game.string() + ": 已修正 (format, chr_declared, mirroring, "
                                       "expansion_device)\n");
    const kestrom::HeaderFacts facts = kestrom::decodeHeader(headerOf(game), rom.size());
    EXPECT_EQ(facts.fields.chrRomBytes, 16384u);
    EXPECT_EQ(facts.trailingBytes, 0u);
    EXPECT_EQ(readFile(game).size(), rom.size());
    const CliRun again =
        runCli({"header", game.string(), "--db", (dir / "db.xml").string(), "--in-place"});
    EXPECT_EQ(again.out, game.string() + ": 已正确\n");
}

TEST(HeaderFromDb, Byte13AndTheMirroringBitsOfMappers30And218AreWritten)
{
    struct Case {
        const char* name;
        const char* facts;
        std::uint8_t flags6; // bits 0 and 3 of byte 6
        std::uint8_t flags7; // console bits
        std::uint8_t byte13;
    };
    const Case cases[] = {
        {"Vs. game", R"(<pcb mapper="99" submapper="0" mirroring="4" battery="0"/>
            <console type="1" region="0"/><vs hardware="3" ppu="5"/>)",
         0x08, 0x01, 0x35},
        {"Extended console", R"(<pcb mapper="0" submapper="0" mirroring="H" battery="0"/>
            <console type="5" region="0"/>)",
         0x00, 0x03, 0x05},
        {"UNROM 512 four-screen", R"(<pcb mapper="30" submapper="0" mirroring="4" battery="0"/>)",
         0x09, 0x00, 0x00},
        {"Magic Floor", R"(<pcb mapper="218" submapper="0" mirroring="1" battery="0"/>)", 0x09,
         0x00, 0x00},
        {"Magic Floor 0", R"(<pcb mapper="218" submapper="0" mirroring="0" battery="0"/>)", 0x08,
         0x00, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path game = dir / "game.nes";
        writeFile(game, makeRom({.prg = "AB", .chr = "C"}));
        DbEntry entry{
            .name = c.name, .prg = kestrom::test::banks("AB"), .chr = kestrom::test::banks("C")};
        entry.facts = c.facts;
        const std::string xml = dbXml({entry});
        writeFile(dir / "db.xml", Bytes(xml.begin(), xml.end()));
        const std::vector<std::string> args = {"header", game.string(), "--db",
                                               (dir / "db.xml").string(), "--in-place"};
        const CliRun run = runCli(args);
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_TRUE(run.out.starts_with(game.string() + ": 已修正")) << run.out;
        const kestrom::HeaderBytes header = headerOf(game);
        EXPECT_EQ(header[6] & 0x09, c.flags6);
        EXPECT_EQ(header[7] & 0x0F, 0x08 | c.flags7);
        EXPECT_EQ(header[13], c.byte13);
        // What was written now matches the database.
        EXPECT_EQ(runCli(args).out, game.string() + ": 已正确\n");
    }
}

TEST(HeaderFromDb, TwoInputsOfOneNameAreRefusedBeforeAnythingIsWritten)
{
    Collection c;
    const fs::path pair = c.dir / "pair";
    fs::create_directories(pair / "a");
    fs::create_directories(pair / "b");
    fs::copy_file(c.wrong, pair / "a" / "game.nes");
    fs::copy_file(c.wrong, pair / "b" / "game.nes");
    const fs::path out = c.dir / "out";
    const CliRun run =
        runCli({"header", (pair / "a" / "game.nes").string(), (pair / "b" / "game.nes").string(),
                "--db", c.db.string(), "-o", out.string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(contains(run.err, "两个输入会写到同一个输出文件")) << run.err;
    EXPECT_FALSE(fs::exists(out));
    // A folder given whole keeps the relative paths and writes both.
    const CliRun whole =
        runCli({"header", pair.string(), "-r", "--db", c.db.string(), "-o", out.string()});
    EXPECT_TRUE(fs::exists(out / "a" / "game.nes")) << whole.err;
    EXPECT_TRUE(fs::exists(out / "b" / "game.nes"));
}

} // namespace
