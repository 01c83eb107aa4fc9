/*
 * Exercises the text and file layers around header edits: parsing single header field values,
 * formatting and parsing a whole header choice, looking up mapper names, and cutting data into
 * chip-sized images and files. It also writes and reads a version 2 row list that carries a
 * recipe. Parsers report a problem on bad input and store nothing from it, and several tests check
 * that directly.
 */
#include <gtest/gtest.h>

#include "core/nes/mapper_names.h"
#include "core/rom/chip_images.h"
#include "core/rows/header_choice.h"
#include "core/rows/recipe.h"
#include "core/rows/row_list.h"
#include "support/test_support.h"

namespace {

using namespace kestrom;

TEST(HeaderEdits, FieldTextsAcceptedAndRefused)
{
    // An empty value means refused. outOfRange separates a well-formed number beyond the field's
    // range from text that is no value at all: for the mapper, "4096" is out of range while "-1"
    // and "4x" are not.
    struct Case {
        HeaderField field;
        const char* text;
        std::optional<std::uint32_t> value; // empty: refused
        bool outOfRange = false;
    };
    // Mapper takes 0 to 4095 and submapper 0 to 15. A 23-digit number counts as out of range, not
    // malformed, so overflow while parsing must not be reported as bad text. Mirroring takes short
    // words such as "4" and "v" but not "vertical". For sizes, 0, 8192 and 2097152 pass, while 64,
    // 3000 and 4194304 are refused as out of range.
    const Case cases[] = {
        {HeaderField::Mapper, "4095", 4095},
        {HeaderField::Mapper, "4096", {}, true},
        {HeaderField::Mapper, "99999999999999999999999", {}, true},
        {HeaderField::Mapper, "-1", {}},
        {HeaderField::Mapper, "4x", {}},
        {HeaderField::Mapper, "", {}},
        {HeaderField::Submapper, "15", 15},
        {HeaderField::Submapper, "16", {}, true},
        {HeaderField::Mirroring, "4", MirroringFourScreen},
        {HeaderField::Mirroring, "v", MirroringVertical},
        {HeaderField::Mirroring, "vertical", {}},
        {HeaderField::Battery, "on", 1},
        {HeaderField::Trainer, "drop", TrainerDrop},
        {HeaderField::Console, "pc10", 2},
        {HeaderField::Timing, "dendy", 3},
        {HeaderField::PrgRam, "8192", 8192},
        {HeaderField::PrgRam, "0", 0},
        {HeaderField::ChrNvram, "2097152", 2097152},
        {HeaderField::PrgRam, "64", {}, true},
        {HeaderField::PrgRam, "4194304", {}, true},
        {HeaderField::PrgNvram, "3000", {}, true},
        {HeaderField::MiscRoms, "3", 3},
        {HeaderField::MiscRoms, "4", {}, true},
        {HeaderField::Expansion, "63", 63},
        {HeaderField::Expansion, "64", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(headerFieldName(c.field)) + "=" + c.text);
        HeaderEdits edits;
        // setHeaderField returns a problem only on refusal, in which case the edits keep an empty
        // slot for the field. The problem text must contain the field's name.
        const auto problem = setHeaderField(edits, c.field, c.text);
        EXPECT_EQ(edits[c.field], c.value);
        ASSERT_EQ(problem.has_value(), !c.value.has_value());
        if (problem) {
            EXPECT_EQ(problem->outOfRange, c.outOfRange);
            EXPECT_NE(problem->text.find(headerFieldName(c.field)), std::string::npos);
        }
    }
}

TEST(HeaderEdits, ChoiceTextRoundTrip)
{
    HeaderChoice choice{HeaderMode::Nes2, {}};
    // One text per field in HeaderField order, so values[i] is meant for HeaderField(i).
    const char* values[] = {"300", "2", "4v",      "on", "drop", "vs", "pal", "8192",
                            "128", "0", "2097152", "1",  "42",   "5",  "3",   "7"};
    // Adding a field to the enum stops this from compiling until a value is added here.
    static_assert(std::size(values) == HeaderFieldCount);
    for (std::size_t i = 0; i < HeaderFieldCount; ++i)
        ASSERT_FALSE(setHeaderField(choice.edits, HeaderField(i), values[i]));
    // The text is the mode word, then each set field as name=value in field order.
    const std::string text = formatHeaderChoice(choice);
    EXPECT_EQ(text, "nes2 mapper=300 submapper=2 mirroring=4v battery=on trainer=drop console=vs "
                    "timing=pal prg-ram=8192 prg-nvram=128 chr-ram=0 chr-nvram=2097152 "
                    "misc-roms=1 expansion=42 vs-ppu=5 vs-hardware=3 extended-console=7");
    HeaderChoice back;
    // parseHeaderChoice returns false on success, and the parsed choice must equal the one that
    // was formatted.
    EXPECT_FALSE(parseHeaderChoice(text, back));
    EXPECT_EQ(back, choice);

    // A bare mode word gives that mode with no edits, replacing the earlier nes2 choice entirely.
    EXPECT_FALSE(parseHeaderChoice("ines", back));
    EXPECT_EQ(back, (HeaderChoice{HeaderMode::Ines, {}}));

    // A bad word leaves the choice as it was.
    for (const char* bad : {"", "nes3", "ines mapper", "ines colour=red", "ines mapper=256x"}) {
        SCOPED_TRACE(bad);
        // Each bad text returns true, and back still holds the "ines" choice from the previous
        // parse.
        EXPECT_TRUE(parseHeaderChoice(bad, back));
        EXPECT_EQ(back, (HeaderChoice{HeaderMode::Ines, {}}));
    }
}

TEST(MapperNames, CommonBoardsByNumber)
{
    EXPECT_EQ(mapperName(4), "TxROM/MMC3");
    EXPECT_EQ(mapperName(69), "FME-7");
    // A number with no known board gives an empty name rather than an error.
    EXPECT_EQ(mapperName(4095), "");
    // Each number must be strictly greater than the one before, so the list is sorted with no
    // duplicates.
    for (std::size_t i = 1; i < commonMappers().size(); ++i)
        EXPECT_LT(commonMappers()[i - 1].number, commonMappers()[i].number);
}

TEST(ChipImages, PaddingRepeatAndSplit)
{
    const test::Bytes data = test::pattern('A', 24 * 1024);
    const std::span<const std::uint8_t> bytes(data);

    // 24 KiB in a 32 KiB chip gives one chip: the data, then 8 KiB of 0xFF.
    const auto ff = makeChipImages(bytes, 32 * 1024, ChipFill::Ff);
    ASSERT_EQ(ff.size(), 1u);
    EXPECT_EQ(test::slice(ff[0], 0, data.size()), data);
    EXPECT_EQ(test::slice(ff[0], data.size(), 8 * 1024), test::Bytes(8 * 1024, 0xFF));

    const auto zero = makeChipImages(bytes, 32 * 1024, ChipFill::Zero);
    EXPECT_EQ(test::slice(zero[0], data.size(), 8 * 1024), test::zeros(8 * 1024));

    // 24 KiB repeated in 64 KiB: the data, then the data again, then its first 16 KiB.
    const auto repeat = makeChipImages(bytes, 64 * 1024, ChipFill::Repeat);
    ASSERT_EQ(repeat[0].size(), 64u * 1024);
    EXPECT_EQ(test::slice(repeat[0], 24 * 1024, 24 * 1024), data);
    EXPECT_EQ(test::slice(repeat[0], 48 * 1024, 16 * 1024), test::slice(data, 0, 16 * 1024));

    // 24 KiB in 16 KiB chips: two chips, the second holds 8 KiB repeated twice.
    const auto split = makeChipImages(bytes, 16 * 1024, ChipFill::Repeat);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0], test::slice(data, 0, 16 * 1024));
    EXPECT_EQ(test::slice(split[1], 0, 8 * 1024), test::slice(data, 16 * 1024, 8 * 1024));
    EXPECT_EQ(test::slice(split[1], 8 * 1024, 8 * 1024), test::slice(data, 16 * 1024, 8 * 1024));

    // No data gives no chips, not a chip made only of fill.
    EXPECT_TRUE(makeChipImages({}, 16 * 1024, ChipFill::Ff).empty());
}

TEST(ChipImages, FileNamesAndFolderCreated)
{
    const test::Bytes prg = test::pattern('P', 48 * 1024);
    const test::Bytes chr = test::pattern('C', 8 * 1024);
    test::TempDir dir;
    const auto out = dir / "new" / "sub";
    // 48 KiB of PRG in 32 KiB chips needs two, numbered from 0, while 8 KiB of CHR fits one chip
    // whose name carries no index. Neither level of the output folder exists yet.
    const auto files = planChipFiles(prg, chr, out, "game", 32 * 1024, ChipFill::Ff);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].path, out / "game.prg.0.bin");
    EXPECT_EQ(files[1].path, out / "game.prg.1.bin");
    EXPECT_EQ(files[2].path, out / "game.chr.bin");
    // existingChipFiles lists planned paths already on disk: none before writing, all three after.
    EXPECT_TRUE(existingChipFiles(files).empty());
    // writeChipFiles must create both missing folder levels itself.
    ASSERT_TRUE(writeChipFiles(files, out).ok);
    EXPECT_EQ(test::readFile(out / "game.chr.bin"), files[2].bytes);
    EXPECT_EQ(existingChipFiles(files).size(), 3u);
}

} // namespace

namespace {

TEST(Recipe, Version2RoundTripAndBadDirectives)
{
    using namespace kestrom;
    const std::vector<BlockRow> rows{{"00", "NES.HEAD", "??", "H"}, {"01", "0123ABCD", "16", "P"}};
    Recipe recipe;
    recipe.sourceSha1 = std::string(40, 'a');
    recipe.blockKB = 16;
    recipe.rawPrgKB = 256;
    recipe.header = HeaderChoice{HeaderMode::Nes2, {}};
    ASSERT_FALSE(setHeaderField(recipe.header->edits, HeaderField::Mapper, "300"));

    // Passing a recipe makes the formatter emit the version line first, and the non-ASCII file
    // name must not disturb the round trip.
    const std::string text = formatRowList(rows, "游戏.nes", &recipe);
    EXPECT_TRUE(text.starts_with("#! kestrom-list 2\n"));
    const RowListResult back = parseRowList(text);
    ASSERT_TRUE(back.ok) << back.message;
    EXPECT_EQ(back.version, 2);
    EXPECT_EQ(back.rows.toRows(), rows);
    EXPECT_EQ(back.recipe, recipe);

    // Version 1 text loads as before, '#!' lines being comments.
    const RowListResult v1 = parseRowList("#! header none\n" + formatRowList(rows, "x.nes"));
    ASSERT_TRUE(v1.ok);
    EXPECT_EQ(v1.version, 1);
    EXPECT_EQ(v1.recipe, Recipe{});

    const std::string head = "#! kestrom-list 2\n";
    const std::string row = "01\t0123ABCD\t16\tP\n";
    const std::pair<std::string, std::size_t> bad[] = {
        {"#! kestrom-list 4\n" + row, 1},
        {head + "#! block-kb 0\n" + row, 2},
        {head + "#! block-kb 8\n#! block-kb 8\n" + row, 3},
        {head + "#! source-sha1 abc\n" + row, 2},
        {head + "#! raw-prg 32769\n" + row, 2},
        {head + "#! header ines mapper=4 colour=red\n" + row, 2},
        {head + "#!\n" + row, 2},
        {head + row + "#! block-kb 8\n", 3},
    };
    for (const auto& [textOf, line] : bad) {
        SCOPED_TRACE(textOf);
        const RowListResult result = parseRowList(textOf);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.errorLine, line);
        // A failed parse returns no rows at all, not the rows read before the error.
        EXPECT_TRUE(result.rows.empty());
    }
}

} // namespace
