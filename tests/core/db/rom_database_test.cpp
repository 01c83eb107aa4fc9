#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/db/db_match.h"
#include "core/db/rom_database.h"
#include "core/facts/rom_digests.h"
#include "support/test_db.h"
#include "support/test_support.h"

namespace {

using namespace kestrom;
using kestrom::test::Bytes;
using kestrom::test::DbEntry;
using kestrom::test::dbXml;

std::span<const std::uint8_t> asBytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

RomDatabase parse(std::string_view xml)
{
    DbError error;
    std::optional<RomDatabase> db = parseRomDatabase(asBytes(xml), error);
    EXPECT_TRUE(db.has_value()) << error.message("db.xml");
    return db ? std::move(*db) : RomDatabase{};
}

// The facts and digests of a ROM file made from bytes.
RomFileDigests digest(const Bytes& file)
{
    test::TempDir dir;
    test::writeFile(dir / "rom.nes", file);
    RomFileDigests rom;
    EXPECT_FALSE(digestRomFile(dir / "rom.nes", rom));
    return rom;
}

const Fact& fact(const std::vector<Fact>& facts, std::string_view key)
{
    return *std::find_if(facts.begin(), facts.end(), [&](const Fact& f) { return f.key == key; });
}

constexpr std::string_view RealLooking = R"(<?xml version="1.0" encoding="UTF-8"?>
<nes20db date="2024-05-01">
  <game>
    <!-- Bad Dudes (USA).nes -->
    <rom size="393216" crc32="7AD4C70A" sha1="0123456789ABCDEF0123456789abcdef01234567"/>
    <prgrom size="262144" crc32="2A0FE0E3" sha1="1111111111111111111111111111111111111111" sum16="1234"/>
    <chrrom size="131072" crc32="C7A79E5A" sha1="2222222222222222222222222222222222222222" sum16="ABCD"/>
    <prgram size="8192"/>
    <pcb mapper="4" submapper="0" mirroring="H" battery="0"/>
    <console type="0" region="1"/>
    <expansion type="1"/>
  </game>
  <!-- Vs. Excitebike (Japan).nes -->
  <game>
    <rom size="40960" crc32="00000001"/>
    <prgrom size="32768" crc32="00000002"/>
    <chrrom size="8192"/>
    <prgnvram size="8192"/><chrram size="8192"/><chrnvram size="0"/>
    <miscrom size="1024" number="2"/>
    <trainer size="512" crc32="00000003"/>
    <pcb mapper="99" mirroring="4" battery="1"/>
    <console type="1"/>
    <vs hardware="2" ppu="5"/>
  </game>
  <game>
    <!-- A -->
    <!-- B -->
    <pcb mapper="30" mirroring="1"/>
  </game>
</nes20db>
)";

TEST(RomDatabaseReader, ReadsEveryElementAndNamesEachGameByItsComment)
{
    const RomDatabase db = parse(RealLooking);
    ASSERT_EQ(db.games().size(), 3u);
    EXPECT_EQ(db.date(), "2024-05-01");

    const DbGame& dudes = db.games()[0];
    EXPECT_EQ(dudes.name, "Bad Dudes (USA).nes");
    EXPECT_EQ(dudes.line, 3u);
    EXPECT_EQ(dudes.rom.size, 393216u);
    EXPECT_EQ(dudes.rom.crc32, 0x7AD4C70Au);
    ASSERT_TRUE(dudes.rom.sha1);
    EXPECT_EQ(hexDigest(*dudes.rom.sha1), "0123456789abcdef0123456789abcdef01234567");
    EXPECT_EQ(dudes.prgRam, 8192u);
    EXPECT_EQ(dudes.chrRam, 0u); // no element: no such RAM
    EXPECT_EQ(dudes.mapper, 4u);
    EXPECT_EQ(dudes.verticalMirroring, false);
    EXPECT_EQ(dudes.region, 1u);
    EXPECT_FALSE(dudes.trainer.present);

    const DbGame& vs = db.games()[1];
    EXPECT_EQ(vs.name, "Vs. Excitebike (Japan).nes"); // the comment before the game
    EXPECT_FALSE(vs.submapper);                       // attribute missing: unknown
    EXPECT_FALSE(vs.region);
    EXPECT_FALSE(vs.expansion); // element missing: unknown
    EXPECT_FALSE(vs.chr.crc32);
    EXPECT_EQ(vs.chr.size, 8192u);
    EXPECT_EQ(vs.fourScreen, true);
    EXPECT_EQ(vs.battery, true);
    EXPECT_EQ(vs.miscRoms, 2u);
    EXPECT_EQ(vs.trainer.size, 512u);
    EXPECT_EQ(vs.vsPpu, 5u);
    EXPECT_EQ(vs.vsHardware, 2u);

    // The first comment inside names the game; mapper 30's "1" is one-screen: bit 3 alone.
    EXPECT_EQ(db.games()[2].name, "A");
    EXPECT_EQ(db.games()[2].fourScreen, true);
    EXPECT_EQ(db.games()[2].verticalMirroring, false);

    Sha1Bytes sha1{};
    std::fill(sha1.begin(), sha1.end(), 0x11);
    EXPECT_EQ(db.bySha1(RomDatabase::Key::Prg, sha1).size(), 1u);
    EXPECT_EQ(db.bySha1(RomDatabase::Key::Rom, sha1).size(), 0u);
    ASSERT_EQ(db.byCrc32(RomDatabase::Key::Prg, 2).size(), 1u);
    EXPECT_EQ(db.byCrc32(RomDatabase::Key::Prg, 2)[0], 1u);
}

TEST(RomDatabaseReader, PieceByPieceReadsAsWhole)
{
    // Pieces that end inside names, attributes and comments must not change what is read.
    RomDatabaseReader reader;
    for (const char& c : RealLooking) {
        ASSERT_TRUE(reader.feed(asBytes(std::string_view(&c, 1))));
    }
    const std::optional<RomDatabase> db = reader.finish();
    ASSERT_TRUE(db);
    ASSERT_EQ(db->games().size(), 3u);
    EXPECT_EQ(db->games()[1].name, "Vs. Excitebike (Japan).nes");
    EXPECT_EQ(db->games()[0].rom.sha1, parse(RealLooking).games()[0].rom.sha1);
}

TEST(RomDatabaseReader, RefusesWhatIsNotADatabaseWithReasonAndPlace)
{
    struct Case {
        std::string_view text;
        std::uint64_t line;
        std::uint64_t column;
        std::string_view reason;
    };
    const Case cases[] = {
        {"<nes20db>\n  <game>\n  </gmae>\n</nes20db>", 3, 5, "mismatched tag"},
        {"<datafile>\n</datafile>", 1, 1, "根元素不是 <nes20db>"},
        {"just text", 1, 1, "syntax error"},
        {"<nes20db>\n<game>\n", 3, 1, "no element found"},
        {"<nes20db>\n <game><prgrom sha1=\"12zz\"/></game>", 2, 8, "sha1 的值 \"12zz\" 无效"},
        {"<nes20db><game><pcb mapper=\"-1\"/></game></nes20db>", 1, 16, "mapper 的值 \"-1\" 无效"},
        {"<nes20db><game><pcb mapper=\"4\" mirroring=\"1\"/></game></nes20db>", 1, 16,
         "mirroring 的值 \"1\" 无效"},
        {"<nes20db><prgrom/></nes20db>", 1, 10, "元素不在 <game> 之内"},
        {"<nes20db><game><game/></game></nes20db>", 1, 16, "<game> 之内又有 <game>"},
        {"", 0, 0, "文件是空的"},
    };
    for (const Case& c : cases) {
        DbError error;
        EXPECT_FALSE(parseRomDatabase(asBytes(c.text), error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_EQ(error.column, c.column) << c.text;
        EXPECT_NE(error.reason.find(c.reason), std::string::npos) << error.reason;
        const std::string message = error.message("/x/db.xml");
        EXPECT_EQ(message.rfind("不是NES 2.0数据库文件: /x/db.xml: ", 0), 0u) << message;
    }
}

TEST(RomDatabaseReader, FileErrorsAreToldAsReadingFailures)
{
    test::TempDir dir;
    DbError error;
    EXPECT_FALSE(loadRomDatabase(dir / "missing.xml", error));
    EXPECT_EQ(error.message(dir / "missing.xml").rfind("无法读取数据库文件: ", 0), 0u);

    test::writeFile(dir / "db.xml", Bytes(RealLooking.begin(), RealLooking.end()));
    const std::optional<RomDatabase> db = loadRomDatabase(dir / "db.xml", error);
    ASSERT_TRUE(db) << error.message(dir / "db.xml");
    EXPECT_EQ(db->games().size(), 3u);
}

// Matching: a ROM made from banks, and databases that know it by one key each.
class DbMatchTest : public ::testing::Test {
  protected:
    const Bytes prg = test::banks("ABCD");
    const Bytes chr = test::banks("EF");
    const Bytes trainer = test::trainerBytes();
    const Bytes file = test::makeRom({.prg = "ABCD", .chr = "EF"});
    const Bytes trainerFile = test::makeRom({.prg = "ABCD", .chr = "EF", .trainer = true});

    DbEntry entry(std::string name) const
    {
        DbEntry e;
        e.name = std::move(name);
        e.prg = prg;
        e.chr = chr;
        return e;
    }
};

TEST_F(DbMatchTest, EachKeyFindsTheGameInOrder)
{
    DbEntry other = entry("Other");
    other.prg = test::banks("XYZW");
    other.chr = test::banks("QR");

    DbEntry romKey = entry("Rom");
    DbEntry trainerKey = entry("Trainer");
    trainerKey.trainer = trainer;
    trainerKey.romWithTrainer = true;
    DbEntry prgKey = entry("Prg hack"); // another CHR: only PRG is the same
    prgKey.chr = test::banks("GH");
    DbEntry chrKey = entry("Chr hack");
    chrKey.prg = test::banks("AAAA");
    DbEntry crcKey = entry("Crc only");
    crcKey.sha1 = false;

    struct Case {
        DbEntry entry;
        const Bytes* file;
        DbMatchKey key;
    };
    const Case cases[] = {
        {romKey, &file, DbMatchKey::Rom},   {trainerKey, &trainerFile, DbMatchKey::RomTrainer},
        {prgKey, &file, DbMatchKey::Prg},   {chrKey, &file, DbMatchKey::Chr},
        {crcKey, &file, DbMatchKey::Crc32},
    };
    for (const Case& c : cases) {
        const RomDatabase db = parse(dbXml({other, c.entry}));
        const std::optional<DbMatch> match = matchRom(db, digest(*c.file));
        ASSERT_TRUE(match) << c.entry.name;
        EXPECT_EQ(match->key, c.key) << c.entry.name;
        EXPECT_EQ(match->games, std::vector<std::uint32_t>{1}) << c.entry.name;
        EXPECT_FALSE(match->ambiguous());
    }
    // The stronger key wins over a weaker one that finds another game.
    const RomDatabase both = parse(dbXml({prgKey, romKey}));
    const std::optional<DbMatch> match = matchRom(both, digest(file));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->key, DbMatchKey::Rom);
    EXPECT_EQ(match->games, std::vector<std::uint32_t>{1});
    EXPECT_FALSE(matchRom(parse(dbXml({other})), digest(file)));
}

TEST_F(DbMatchTest, TwoGamesWithTheSameKeyAreAmbiguous)
{
    const RomDatabase db = parse(dbXml({entry("Game (USA)"), entry("Game (Europe)")}));
    const std::optional<DbMatch> match = matchRom(db, digest(file));
    ASSERT_TRUE(match);
    EXPECT_TRUE(match->ambiguous());
    EXPECT_EQ(match->games, (std::vector<std::uint32_t>{0, 1}));
}

TEST_F(DbMatchTest, ACrc32WhoseSha1SaysOtherwiseIsNoMatch)
{
    // Same CRC-32 text as the file's ROM, but a SHA-1 of other bytes.
    const std::string crc = crc32Hex(digest(file)[RomPart::Rom].crc32);
    const std::string xml = "<nes20db><game><rom crc32=\"" + crc +
                            "\" sha1=\"0000000000000000000000000000000000000000\"/></game>"
                            "</nes20db>";
    EXPECT_FALSE(matchRom(parse(xml), digest(file)));
}

TEST_F(DbMatchTest, DifferencesNameWhatTheHeaderStatesOtherwise)
{
    DbEntry e = entry("Game");
    e.facts = R"(<prgram size="8192"/><pcb mapper="4" submapper="1" mirroring="V" battery="1"/>
        <console type="0" region="0"/><expansion type="1"/>)";
    const RomDatabase db = parse(dbXml({e}));
    const DbGame& game = db.games()[0];

    // An iNES file, mapper 1, horizontal, no battery: the header cannot state the submapper or
    // the RAM, so those are no differences; the format is one.
    const RomFileDigests ines = digest(test::makeRom({.prg = "ABCD", .chr = "EF", .flags6 = 0x10}));
    std::vector<std::string> keys;
    for (const DbDifference& d : dbDifferences(ines, game))
        keys.emplace_back(d.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "mapper", "mirroring", "battery"}));
    const DbDifference mapper = dbDifferences(ines, game)[1];
    EXPECT_EQ(mapper.file.text, "1 (SxROM/MMC1)");
    EXPECT_EQ(mapper.db.text, "4 (TxROM/MMC3)");

    // A NES 2.0 file that states everything as the database does, but the submapper and the
    // PRG-RAM.
    NesHeaderFields fields;
    fields.mapper = 4;
    fields.verticalMirroring = true;
    fields.battery = true;
    fields.expansionDevice = 1;
    const RomFileDigests nes2 = digest(test::makeRom({.prg = "ABCD", .chr = "EF", .nes2 = fields}));
    keys.clear();
    for (const DbDifference& d : dbDifferences(nes2, game))
        keys.emplace_back(d.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"submapper", "prg_ram_bytes"}));
}

TEST_F(DbMatchTest, FactsUseInfoKeysAndMissingValuesHaveNone)
{
    const RomDatabase db = parse(RealLooking);
    const std::vector<Fact> dudes = dbFacts(db.games()[0]);
    EXPECT_EQ(std::get<std::string_view>(fact(dudes, "format").value), "nes2");
    EXPECT_EQ(std::get<std::uint64_t>(fact(dudes, "prg_declared").value), 262144u);
    EXPECT_EQ(std::get<std::string_view>(fact(dudes, "mirroring").value), "horizontal");
    EXPECT_EQ(std::get<std::string_view>(fact(dudes, "timing").value), "pal");
    EXPECT_EQ(fact(dudes, "prg_ram_bytes").text, "8192 字节 (8 KiB)");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(fact(dudes, "vs_ppu").value));

    const std::vector<Fact> vs = dbFacts(db.games()[1]);
    EXPECT_EQ(std::get<bool>(fact(vs, "trainer").value), true);
    EXPECT_EQ(std::get<std::string_view>(fact(vs, "console").value), "vs");
    EXPECT_EQ(std::get<std::uint64_t>(fact(vs, "vs_ppu").value), 5u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(fact(vs, "submapper").value));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(fact(vs, "timing").value));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(fact(vs, "expansion_device").value));
}

TEST(DbHeaderEdits, Nes2SetsEveryGivenFactAndInesNamesWhatItCannotHold)
{
    const RomDatabase db = parse(R"(<nes20db><game>
        <prgnvram size="8192"/><chrram size="8192"/>
        <pcb mapper="300" submapper="2" mirroring="4" battery="1"/>
        <console type="3" region="2"/><expansion type="0"/>
    </game></nes20db>)");
    const DbGame& game = db.games()[0];

    const HeaderEdits nes2 = dbHeaderEdits(game, HeaderMode::Nes2);
    EXPECT_EQ(nes2[HeaderField::Mapper], 300u);
    EXPECT_EQ(nes2[HeaderField::Submapper], 2u);
    EXPECT_EQ(nes2[HeaderField::Mirroring], MirroringFourScreen);
    EXPECT_EQ(nes2[HeaderField::Battery], 1u);
    EXPECT_EQ(nes2[HeaderField::Console], 3u);
    EXPECT_EQ(nes2[HeaderField::Timing], 2u);
    EXPECT_EQ(nes2[HeaderField::PrgRam], 0u);
    EXPECT_EQ(nes2[HeaderField::PrgNvram], 8192u);
    EXPECT_EQ(nes2[HeaderField::ChrRam], 8192u);
    EXPECT_EQ(nes2[HeaderField::Expansion], 0u);
    EXPECT_FALSE(nes2[HeaderField::Trainer]); // the data stay as they are

    std::vector<std::string_view> notHeld;
    const HeaderEdits ines = dbHeaderEdits(game, HeaderMode::Ines, &notHeld);
    EXPECT_FALSE(ines[HeaderField::Mapper]);
    EXPECT_FALSE(ines[HeaderField::Submapper]);
    EXPECT_FALSE(ines[HeaderField::Console]);
    EXPECT_EQ(ines[HeaderField::Mirroring], MirroringFourScreen);
    EXPECT_EQ(ines[HeaderField::Battery], 1u);
    EXPECT_EQ(notHeld, (std::vector<std::string_view>{"mapper", "console", "submapper", "timing",
                                                      "prg_nvram_bytes", "chr_ram_bytes",
                                                      "extended_console"}));
}

} // namespace
