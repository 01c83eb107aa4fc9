#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

#include <gtest/gtest.h>

#include "core/rows/row_list.h"
#include "core/text/messages.h"
#include "support/test_support.h"

namespace kestrom::test {
namespace {

std::vector<std::size_t> lineNumbers(const RowList& rows)
{
    std::vector<std::size_t> lines;
    for (std::size_t i = 0; i < rows.size(); ++i)
        lines.push_back(rows.line(i));
    return lines;
}

const std::vector<BlockRow> sampleRows = {
    {"00", "NES.HEAD", "??", "H"},
    {"00", "DEADBEEF", "08", "P"},
    {"1A", "0000ABCD", "08(00)", "P"},
    {"00", "12345678", "1024", "C"},
};

TEST(RowList, RoundTripsThroughAFile)
{
    TempDir dir;
    ASSERT_FALSE(writeRowListFile(dir / "list.txt", sampleRows, "游戏 (J).nes"));
    const RowListResult read = readRowListFile(dir / "list.txt");
    ASSERT_TRUE(read.ok) << read.message;
    EXPECT_EQ(read.rows.toRows(), sampleRows);
    EXPECT_EQ(lineNumbers(read.rows), (std::vector<std::size_t>{2, 3, 4, 5}));
    const Bytes bytes = readFile(dir / "list.txt");
    const std::string saved(bytes.begin(), bytes.end());
    EXPECT_TRUE(saved.starts_with("#")) << saved;
    EXPECT_NE(saved.find("游戏 (J).nes"), std::string::npos);
    EXPECT_NE(saved.find("\n1A\t0000ABCD\t08(00)\tP\n"), std::string::npos);
}

TEST(RowList, AcceptsCommentsBlankLinesCrLfAndLowerCaseHex)
{
    const RowListResult read = parseRowList(
        "\xEF\xBB\xBF# made by "
        "hand\r\n\r\n00\tNES.HEAD\t??\tH\r\nff\tdeadbeef\t0008(1f)\tC\n\n0\t00000000\t9999\tP");
    ASSERT_TRUE(read.ok) << read.message;
    ASSERT_EQ(read.rows.size(), 3u);
    EXPECT_EQ(read.rows[1].toRow(), (BlockRow{"ff", "deadbeef", "0008(1f)", "C"}));
    EXPECT_EQ(lineNumbers(read.rows), (std::vector<std::size_t>{3, 4, 6}));
    EXPECT_TRUE(parseRowList("").ok);
}

TEST(RowList, RefusesTheWholeListAtTheFirstBadLine)
{
    const char* const badLines[] = {
        "00\tDEADBEEF\t08",           // three fields
        "00\tDEADBEEF\t08\tP\textra", // five fields in a version 1 list
        "00\tDEADBEEF\t08\tP\tA\tB",  // six fields
        "00\tDEADBEEF\t08\tX",        // unknown kind
        "00\tDEADBEEF\t08\tPP",       // kind is one letter
        "00\tDEADBEEF\t08\tp",
        "01\tNES.HEAD\t??\tH", // header row texts are fixed
        "00\tNES.HEAD\t08\tH",
        "\tDEADBEEF\t08\tP",          // empty index
        "123456789\tDEADBEEF\t08\tP", // index longer than 8 digits
        "0G\tDEADBEEF\t08\tP",
        "00\tDEADBEE\t08\tP", // CRC of 7 digits
        "00\tDEADBEEFF\t08\tP",
        "00\tDEADBEEG\t08\tP",
        "00\tDEADBEEF\t0\tP",     // size 0
        "00\tDEADBEEF\t10000\tP", // size above 9999
        "00\tDEADBEEF\t\tP",
        "00\tDEADBEEF\t-8\tP",
        "00\tDEADBEEF\t08(\tP",
        "00\tDEADBEEF\t08()\tP",
        "00\tDEADBEEF\t08(123456789)\tP",
        "00\tDEADBEEF\t08(0G)\tP",
        "00\tDEADBEEF\t8a\tP",
        "00\tDEADBEEF\t 8\tP",
        "00 DEADBEEF 08 P",
    };
    for (const char* bad : badLines) {
        SCOPED_TRACE(bad);
        const RowListResult read = parseRowList(std::string("# list\n00\tDEADBEEF\t08\tP\n\n") +
                                                bad + "\n00\tDEADBEEF\t08\tP\n");
        EXPECT_FALSE(read.ok);
        EXPECT_TRUE(read.rows.empty());
        EXPECT_EQ(read.errorLine, 4u);
        EXPECT_EQ(read.message, "列表文件第4行格式错误");
    }
}

TEST(RowList, MissingFileIsReported)
{
    TempDir dir;
    const RowListResult read = readRowListFile(dir / "missing.txt");
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.errorLine, 0u);
    EXPECT_EQ(read.message, msg::fileFailed(msg::OpenListFailed, (dir / "missing.txt").string(),
                                            std::strerror(ENOENT)));
    EXPECT_EQ(readRowListFile(dir.path()).message,
              msg::fileFailed(msg::OpenListFailed, dir.path().string(), msg::NotRegularFile));
}

TEST(RowList, SourceNameIsEscapedSoTheListStillLoads)
{
    TempDir dir;
    const std::string name = "a\nb\tc\\d\x01"
                             "e\r.nes";
    ASSERT_FALSE(writeRowListFile(dir / "list.txt", sampleRows, name));
    const RowListResult read = readRowListFile(dir / "list.txt");
    ASSERT_TRUE(read.ok) << read.message;
    EXPECT_EQ(read.rows.toRows(), sampleRows);
    const Bytes bytes = readFile(dir / "list.txt");
    const std::string saved(bytes.begin(), bytes.end());
    EXPECT_EQ(saved.substr(0, saved.find('\n')),
              "# Kestrom 块列表 v1 源文件: a\\nb\\tc\\\\d\\x01e\\r.nes");
}

TEST(RowList, Version3NamesSourcesRelativeToTheListFolderWhenUnderIt)
{
    TempDir dir;
    TempDir elsewhere;
    std::filesystem::create_directories(dir / "roms");
    Recipe recipe;
    recipe.blockKB = 16;
    const std::string sha1(40, 'a');
    recipe.sources = {
        {"Hack", sha1, std::nullopt, dir / "roms" / " odd\tname\\ (J).nes "},
        {"lead", std::nullopt, std::nullopt, dir / " lead.nes"},
        {"orig-2", std::nullopt, 256, elsewhere / "base.bin"},
    };
    const std::vector<BlockRow> rows = {
        {"00", "NES.HEAD", "??", "H", "orig-2"},
        {"00", "DEADBEEF", "16", "P"},
        {"03", "0000ABCD", "16", "P", "orig-2"},
        {"01", "12345678", "16", "C", "Hack"},
    };
    ASSERT_FALSE(writeRowListFile(dir / "list.txt", rows, "多个文件", &recipe));

    const Bytes bytes = readFile(dir / "list.txt");
    const std::string saved(bytes.begin(), bytes.end());
    EXPECT_TRUE(saved.starts_with("#! kestrom-list 3\n# Kestrom 块列表 v3")) << saved;
    EXPECT_NE(saved.find("#! source Hack sha1=" + sha1 + " roms/ odd\\tname\\\\ (J).nes\\x20\n"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("#! source lead \\x20lead.nes\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("#! source orig-2 raw-prg=256 " + (elsewhere / "base.bin").string()),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("\n03\t0000ABCD\t16\tP\torig-2\n"), std::string::npos);

    const RowListResult read = readRowListFile(dir / "list.txt");
    ASSERT_TRUE(read.ok) << read.message;
    EXPECT_EQ(read.version, 3);
    EXPECT_EQ(read.recipe, recipe);
    EXPECT_EQ(read.rows.toRows(), rows);
}

TEST(RowList, ALongSourcePathWithControlCharactersReadsBack)
{
    // Found by fuzzing: escaped, such a path made a directive line longer than a row may be.
    Recipe recipe;
    recipe.sources = {
        {"A", std::nullopt, std::nullopt, "/" + std::string(1500, '\x7F') + "\x01.nes"}};
    const std::vector<BlockRow> rows = {{"00", "DEADBEEF", "08", "P", "A"}};
    const RowListResult read = parseRowList(formatRowList(rows, "a.nes", &recipe));
    ASSERT_TRUE(read.ok) << read.message;
    EXPECT_EQ(read.recipe, recipe);
    EXPECT_EQ(read.rows.toRows(), rows);
    // A directive longer than any path can make is still refused.
    EXPECT_FALSE(
        parseRowList("#! kestrom-list 3\n#! source A /" + std::string(30000, 'a') + "\n").ok);
}

TEST(RowList, Version3RefusesSourcesItCannotName)
{
    const std::string sha1(40, '0');
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"source line in version 2", "#! kestrom-list 2\n#! source A sha1=" + sha1 + " a.nes\n"},
        {"five fields in version 2", "#! kestrom-list 2\n00\tDEADBEEF\t08\tP\tA\n"},
        {"undeclared source", "#! kestrom-list 3\n#! source A a.nes\n00\tDEADBEEF\t08\tP\tB\n"},
        {"empty source field", "#! kestrom-list 3\n#! source A a.nes\n00\tDEADBEEF\t08\tP\t\n"},
        {"ID too long", "#! kestrom-list 3\n#! source ABCDEFGHIJKLMNOPQ a.nes\n"},
        {"ID with a dot", "#! kestrom-list 3\n#! source a.b a.nes\n"},
        {"ID twice", "#! kestrom-list 3\n#! source A a.nes\n#! source A b.nes\n"},
        {"no path", "#! kestrom-list 3\n#! source A sha1=" + sha1 + "\n"},
        {"short sha1", "#! kestrom-list 3\n#! source A sha1=abc a.nes\n"},
        {"broken escape", "#! kestrom-list 3\n#! source A a\\q.nes\n"},
        {"cut escape", "#! kestrom-list 3\n#! source A a\\x4\n"},
        {"source after rows", "#! kestrom-list 3\n00\tDEADBEEF\t08\tP\n#! source A a.nes\n"},
        {"unknown version", "#! kestrom-list 4\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RowListResult read = parseRowList(c.text);
        EXPECT_FALSE(read.ok);
        EXPECT_TRUE(read.rows.empty());
    }
    // Rows without a source field come from the first source.
    const RowListResult read =
        parseRowList("#! kestrom-list 3\n#! source A a.nes\n00\tDEADBEEF\t08\tP\n");
    ASSERT_TRUE(read.ok) << read.message;
    EXPECT_EQ(read.rows[0].source, "");
}

TEST(RowList, SourceIdsComeFromFileNamesAndAreUnique)
{
    const std::vector<std::filesystem::path> files = {"/roms/Super Mario Bros. (W) [!].nes",
                                                      "/b/Super Mario Bros. (W) [!].nes",
                                                      "/c/(游戏).nes",
                                                      "/d/游戏.nes",
                                                      "hack-v1_2.nes",
                                                      "A.nes"};
    const std::vector<std::string> ids = sourceIdsFor(files);
    EXPECT_EQ(ids, (std::vector<std::string>{"Super_Mario_Bros", "Super_Mario_Br_2", "A", "B",
                                             "hack-v1_2", "A_2"}));
    for (const std::string& id : ids)
        EXPECT_TRUE(validSourceId(id)) << id;
}

std::string rowLine(std::size_t i)
{
    char text[40];
    std::snprintf(text, sizeof text, "%zX\t%08zX\t08\t%c\n", i, i * 2654435761u % 0xFFFFFFFF,
                  i % 3 == 0 ? 'C' : 'P');
    return text;
}

TEST(RowList, ReadsPieceByPieceAndSkipsCommentsOfAnyLength)
{
    TempDir dir;
    // About 3 MiB, so lines straddle the reader's 1 MiB pieces; a 2 MiB comment in the middle.
    std::string text;
    constexpr std::size_t Rows = 150'000;
    for (std::size_t i = 0; i < Rows; ++i) {
        if (i == Rows / 2)
            text += "#" + std::string(2 * MiB, 'x') + "\r\n";
        text += rowLine(i);
    }
    writeFile(dir / "list.txt", Bytes(text.begin(), text.end()));
    const RowListResult read = readRowListFile(dir / "list.txt");
    ASSERT_TRUE(read.ok) << read.message;
    ASSERT_EQ(read.rows.size(), Rows);
    for (const std::size_t i : {std::size_t(0), Rows / 2 - 1, Rows / 2, Rows - 1}) {
        SCOPED_TRACE(i);
        std::string expected = rowLine(i);
        expected.pop_back();
        std::string got;
        appendRowLine(got, read.rows[i]);
        got.pop_back();
        EXPECT_EQ(got, expected);
        EXPECT_EQ(read.rows.line(i), i + 1 + (i >= Rows / 2 ? 1 : 0));
    }

    // A row line longer than any row may be is refused at its line, however it goes on.
    text = rowLine(0) + "00\tDEADBEEF\t" + std::string(5000, '0') + "8\tP\n" + rowLine(1);
    const RowListResult longRow = parseRowList(text);
    EXPECT_FALSE(longRow.ok);
    EXPECT_EQ(longRow.message, msg::listLineInvalid(2));
}

TEST(RowList, MoreRowsThanTheLimitAreRefused)
{
    const std::string_view line = "0\t00000000\t1\tP\n";
    std::string text;
    text.reserve((MaxListRows + 1) * line.size());
    for (std::size_t i = 0; i <= MaxListRows; ++i)
        text += line;
    const RowListResult read = parseRowList(text);
    EXPECT_FALSE(read.ok);
    EXPECT_TRUE(read.rows.empty());
    EXPECT_EQ(read.message, msg::listTooLarge(MaxListRows, MaxListBytes));
    text.resize(MaxListRows * line.size());
    EXPECT_TRUE(parseRowList(text).ok);
}

// Runs `work` in a child process and returns what it printed and how much its peak resident
// memory grew, in KiB.
std::pair<std::string, long> inChild(const std::function<std::string()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {"pipe failed", 0};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        const std::string text = work();
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        const std::string report = std::to_string(after.ru_maxrss - before.ru_maxrss) + " " + text;
        [[maybe_unused]] const ssize_t n = ::write(fds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::size_t space = report.find(' ');
    if (space == std::string::npos)
        return {"child failed: " + report, 0};
    return {report.substr(space + 1), std::stol(report.substr(0, space))};
}

TEST(RowList, FilesThatAreNoListsAreRefusedWithinBoundedMemory)
{
    TempDir dir;
    const auto sparse = [&](const char* name, std::uint64_t size) {
        const auto path = dir / name;
        writeFile(path, {});
        std::filesystem::resize_file(path, size);
        return path;
    };
    const auto huge = sparse("huge.bin", 70 * MiB);
    const auto big = sparse("big.bin", 60 * MiB);
    const auto [messages, growthKiB] =
        inChild([&] { return readRowListFile(huge).message + "|" + readRowListFile(big).message; });
    EXPECT_EQ(messages,
              msg::fileFailed(msg::listTooLarge(MaxListRows, MaxListBytes), huge.string(), {}) +
                  "|" + msg::listLineInvalid(1));
    EXPECT_LT(growthKiB, 16 * 1024) << "peak memory grew by " << growthKiB << " KiB";
}

} // namespace
} // namespace kestrom::test
