#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/rom/chip_images.h"
#include "core/rows/rom_writer.h"
#include "core/text/messages.h"
#include "core/util/atomic_file.h"
#include "support/test_support.h"

namespace kestrom::test {
namespace {

// Puts the system's own calls back when a test ends, however it ends.
struct CommitCallsGuard {
    explicit CommitCallsGuard(AtomicFile::CommitCalls calls)
    {
        AtomicFile::useCommitCallsForTesting(std::move(calls));
    }
    ~CommitCallsGuard() { AtomicFile::useCommitCallsForTesting({}); }
};

int systemRename(int dirFd, const char* from, const char* to)
{
    return ::renameat(dirFd, from, dirFd, to);
}

Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

TEST(AtomicFile, WithoutSwappingTheOldFilesStayUntilEveryNewFileIsInPlace)
{
    // a.bin and b.bin exist, c.bin is new. The file system cannot swap names (vfat, NFS); the
    // first rename from and to the names given fails, or none does.
    struct Case {
        const char* name;
        std::string failFrom; // "" any name; "hidden" a temporary name
        std::string failTo;   // "" no failure
        bool ok;
    };
    const Case cases[] = {
        {"all in place", "", "", true},
        {"second file's replacement fails", "hidden", "b.bin", false},
        {"the last, new file fails", "hidden", "c.bin", false},
        {"moving the old second file aside fails", "b.bin", "hidden", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "a.bin", text("old a"));
        writeFile(dir / "b.bin", text("old b"));
        const auto matches = [](const std::string& want, const char* name) {
            return want == "hidden" ? name[0] == '.' : want == name;
        };
        CommitCallsGuard guard(
            {[](int, const char*, const char*) {
                 errno = EINVAL;
                 return -1;
             },
             [&, failedOnce = false](int dirFd, const char* from, const char* to) mutable {
                 if (!c.failTo.empty() && !failedOnce && matches(c.failFrom, from) &&
                     matches(c.failTo, to)) {
                     failedOnce = true;
                     errno = EIO;
                     return -1;
                 }
                 return systemRename(dirFd, from, to);
             },
             {}});
        AtomicFile a, b, n;
        for (auto [file, name] : {std::pair{&a, "a.bin"}, {&b, "b.bin"}, {&n, "c.bin"}}) {
            ASSERT_TRUE(file->open(dir / name));
            file->write(name, 5);
        }
        AtomicFile* files[] = {&a, &b, &n};
        AtomicFile* failed = nullptr;
        EXPECT_EQ(AtomicFile::commitAll(files, &failed), c.ok);
        if (c.ok) {
            EXPECT_EQ(readFile(dir / "a.bin"), text("a.bin"));
            EXPECT_EQ(readFile(dir / "b.bin"), text("b.bin"));
            EXPECT_EQ(readFile(dir / "c.bin"), text("c.bin"));
            EXPECT_EQ(folderEntries(dir.path()),
                      (std::vector<std::string>{"a.bin", "b.bin", "c.bin"}));
        } else {
            ASSERT_NE(failed, nullptr);
            EXPECT_EQ(failed->error().code, EIO);
            EXPECT_EQ(readFile(dir / "a.bin"), text("old a"));
            EXPECT_EQ(readFile(dir / "b.bin"), text("old b"));
            EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"a.bin", "b.bin"}));
        }
    }
}

TEST(AtomicFile, AFolderThatCannotBeSyncedIsAWarningAfterTheWrite)
{
    TempDir dir;
    CommitCallsGuard guard({{}, {}, [](int) {
                                errno = EIO;
                                return -1;
                            }});
    AtomicFile file;
    ASSERT_TRUE(file.open(dir / "one.bin"));
    file.write("new", 3);
    ASSERT_TRUE(file.commit());
    EXPECT_FALSE(file.error());
    EXPECT_EQ(file.warning().code, EIO);
    EXPECT_EQ(file.warning().path, dir.path());
    EXPECT_EQ(readFile(dir / "one.bin"), text("new"));

    // The ROM writer says the file was written, with the reason, and succeeds.
    writeFile(dir / "source.nes", ines(1, 0, blocks("AB", 8 * KiB), {}));
    RomImage image;
    ASSERT_TRUE(ReadRomFile(image, dir / "source.nes"));
    RecordingSink sink;
    const std::vector<BlockRow> rows{{"00", "NES.HEAD", "??", "H"}, {"00", "00000000", "16", "P"}};
    EXPECT_TRUE(WriteRomFromRows(image, rows, dir / "out.nes", sink));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0], FileError::system(EIO, dir.path()).message(msg::FolderNotSynced));
    EXPECT_EQ(readFile(dir / "out.nes"), readFile(dir / "source.nes"));

    // So does the chip export.
    const std::vector<ChipFile> chips{{dir / "x.bin", text("x")}, {dir / "y.bin", text("y")}};
    const ChipWriteResult written = writeChipFiles(chips, dir.path());
    EXPECT_TRUE(written.ok);
    EXPECT_EQ(written.message, FileError::system(EIO, dir.path()).message(msg::FolderNotSynced));
}

} // namespace
} // namespace kestrom::test
