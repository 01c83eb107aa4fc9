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

using kestrom::test::Bytes;
using kestrom::test::CliRun;
using kestrom::test::concat;
using kestrom::test::makeRom;
using kestrom::test::readFile;
using kestrom::test::readText;
using kestrom::test::runCli;
using kestrom::test::slice;
using kestrom::test::spawnCli;
using kestrom::test::TempDir;
using kestrom::test::writeFile;

std::string hex8(const Bytes& bytes)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", kestrom::Crc32(bytes.data(), bytes.size()));
    return text;
}

// The same bytes with every `step`-th byte from `from` changed.
Bytes edited(Bytes bytes, std::size_t from, std::size_t step)
{
    for (std::size_t i = from; i < bytes.size(); i += step)
        bytes[i] ^= 0x5A;
    return bytes;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

struct Files {
    TempDir dir;
    Bytes original = makeRom({.prg = "ABCDEFGH", .chr = "IJ"});
    // Banks moved and repeated, one changed, the CHR grown.
    Bytes modified = edited(makeRom({.prg = "ABDCEFGA", .chr = "IJK"}), 70000, 4001);
    fs::path originalPath = dir / "原版.nes";
    fs::path modifiedPath = dir / "hack.nes";
    Files()
    {
        writeFile(originalPath, original);
        writeFile(modifiedPath, modified);
    }
    std::string path(const char* name) const { return (dir / name).string(); }
};

TEST(CliPatch, CreateInfoApplyEachFormatAsARealProcess)
{
    const Files f;
    for (const char* name : {"p.ips", "p.bps", "p.ups", "p.patch"}) {
        SCOPED_TRACE(name);
        const std::string patch = f.path(name);
        const CliRun created = spawnCli(
            {"patch", "create", f.originalPath.string(), f.modifiedPath.string(), "-o", patch},
            f.dir);
        ASSERT_EQ(created.code, 0) << created.err;
        EXPECT_TRUE(contains(created.out, patch)) << created.out;

        const CliRun info = spawnCli({"patch", "info", "--json", patch}, f.dir);
        ASSERT_EQ(info.code, 0) << info.err;
        const nlohmann::json json = nlohmann::json::parse(info.out);
        const bool ips = fs::path(name).extension() == ".ips";
        const std::string format = ips                                    ? "ips"
                                   : fs::path(name).extension() == ".ups" ? "ups"
                                                                          : "bps";
        EXPECT_EQ(json["format"], format);
        EXPECT_EQ(json["patch_bytes"], fs::file_size(patch));
        if (ips) {
            EXPECT_TRUE(json["source_bytes"].is_null());
            EXPECT_TRUE(json["source_crc32"].is_null());
            EXPECT_TRUE(json["target_bytes"].is_null()); // a longer target needs no truncation
        } else {
            EXPECT_EQ(json["source_bytes"], f.original.size());
            EXPECT_EQ(json["target_bytes"], f.modified.size());
            EXPECT_EQ(json["source_crc32"], hex8(f.original));
            EXPECT_EQ(json["target_crc32"], hex8(f.modified));
        }
        EXPECT_GT(json["records"].get<int>(), 0);
        EXPECT_EQ(json.contains("copies"), format == "bps");

        const std::string out = f.path("out.nes");
        const CliRun applied = spawnCli(
            {"patch", "apply", "--force", f.originalPath.string(), patch, "-o", out}, f.dir);
        ASSERT_EQ(applied.code, 0) << applied.err;
        EXPECT_EQ(readFile(out), f.modified);
        EXPECT_TRUE(contains(applied.out, hex8(f.modified))) << applied.out;
    }
}

TEST(CliPatch, RefusalsWriteNothingAndSayWhy)
{
    const Files f;
    const std::string patch = f.path("p.bps");
    ASSERT_EQ(
        runCli({"patch", "create", f.originalPath.string(), f.modifiedPath.string(), "-o", patch})
            .code,
        0);
    const std::string out = f.path("out.nes");
    writeFile(out, Bytes{1, 2, 3});

    // Another ROM: the message names both figures and the CRC without the header.
    Bytes other = f.original;
    other[100] ^= 0xFF;
    writeFile(f.dir / "other.nes", other);
    const CliRun wrong =
        spawnCli({"patch", "apply", "--force", f.path("other.nes"), patch, "-o", out}, f.dir);
    EXPECT_EQ(wrong.code, 1);
    EXPECT_TRUE(
        contains(wrong.err, "补丁不适用于这个ROM: 需要 " + std::to_string(f.original.size()) +
                                " 字节、CRC32 " + hex8(f.original) + "; 这个文件 " +
                                std::to_string(other.size()) + " 字节、CRC32 " + hex8(other) +
                                " (去掉文件头: " + hex8(slice(other, 16, other.size() - 16)) + ")"))
        << wrong.err;

    // The patch's own output.
    const CliRun again =
        spawnCli({"patch", "apply", "--force", f.modifiedPath.string(), patch, "-o", out}, f.dir);
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(contains(again.err, "已经打过这个补丁")) << again.err;

    // A damaged patch and a file that is no patch.
    Bytes damaged = readFile(patch);
    damaged[damaged.size() / 2] ^= 1;
    writeFile(f.dir / "damaged.bps", damaged);
    const CliRun broken = runCli(
        {"patch", "apply", "--force", f.originalPath.string(), f.path("damaged.bps"), "-o", out});
    EXPECT_EQ(broken.code, 1);
    EXPECT_TRUE(contains(broken.err, "damaged.bps: 补丁已损坏: 补丁的CRC32应为")) << broken.err;
    const CliRun notPatch = runCli({"patch", "info", f.originalPath.string()});
    EXPECT_EQ(notPatch.code, 1);
    EXPECT_TRUE(contains(notPatch.err, "不是IPS、BPS或UPS补丁")) << notPatch.err;

    EXPECT_EQ(readFile(out), (Bytes{1, 2, 3}));

    // Forced through, with a warning.
    const CliRun forced = runCli(
        {"patch", "apply", "--force", "--ignore-checksum", f.path("other.nes"), patch, "-o", out});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_TRUE(contains(forced.err, "警告")) << forced.err;

    // IPS cannot reach past 16 MiB.
    writeFile(f.dir / "big-a.bin", Bytes(17 * kestrom::MiB, 0));
    Bytes changed(17 * kestrom::MiB, 0);
    changed[16 * kestrom::MiB + 5] = 1;
    writeFile(f.dir / "big-b.bin", changed);
    const CliRun big = runCli(
        {"patch", "create", f.path("big-a.bin"), f.path("big-b.bin"), "-o", f.path("big.ips")});
    EXPECT_EQ(big.code, 1);
    EXPECT_TRUE(contains(big.err, "16 MiB")) << big.err;
    EXPECT_FALSE(fs::exists(f.dir / "big.ips"));
}

TEST(CliPatch, HeaderlessPatchesApplyWhateverTheHeader)
{
    const Files f;
    Bytes otherHeader = f.original;
    otherHeader[7] = 0x08; // NES 2.0 form
    writeFile(f.dir / "nes2.nes", otherHeader);
    Bytes modifiedOtherHeader = f.modified;
    modifiedOtherHeader[6] = 0x01;
    writeFile(f.dir / "hack2.nes", modifiedOtherHeader);

    for (const char* name : {"h.bps", "h.ups", "h.ips"}) {
        SCOPED_TRACE(name);
        const std::string patch = f.path(name);
        const CliRun created = runCli({"patch", "create", "--headerless", f.originalPath.string(),
                                       f.path("hack2.nes"), "-o", patch});
        ASSERT_EQ(created.code, 0) << created.err;
        EXPECT_TRUE(contains(created.err, "补丁里不包含文件头的改动")) << created.err;

        const bool ips = std::string(name) == "h.ips";
        std::vector<std::string> args{"patch", "apply", "--force",        f.path("nes2.nes"),
                                      patch,   "-o",    f.path("out.nes")};
        if (ips)
            args.insert(args.begin() + 3, "--headerless");
        const CliRun applied = runCli(args);
        ASSERT_EQ(applied.code, 0) << applied.err;
        EXPECT_EQ(readFile(f.dir / "out.nes"),
                  concat(slice(otherHeader, 0, 16), slice(f.modified, 16, f.modified.size() - 16)));
        if (!ips) {
            EXPECT_TRUE(contains(applied.err, "保留了ROM的文件头")) << applied.err;
        }
    }
}

TEST(CliPatch, PatchesApplyInOrderAndEqualFilesMakeAnEmptyPatch)
{
    const Files f;
    const Bytes third = edited(f.modified, 20, 5000);
    writeFile(f.dir / "third.nes", third);
    ASSERT_EQ(runCli({"patch", "create", f.originalPath.string(), f.modifiedPath.string(), "-o",
                      f.path("1.ups")})
                  .code,
              0);
    ASSERT_EQ(runCli({"patch", "create", f.modifiedPath.string(), f.path("third.nes"), "-o",
                      f.path("2.ips")})
                  .code,
              0);
    const CliRun both = runCli({"patch", "apply", "--force", f.originalPath.string(),
                                f.path("1.ups"), f.path("2.ips"), "-o", f.path("out.nes")});
    ASSERT_EQ(both.code, 0) << both.err;
    EXPECT_EQ(readFile(f.dir / "out.nes"), third);

    const CliRun same =
        runCli({"patch", "create", "--metadata", "作者: 测试", f.originalPath.string(),
                f.originalPath.string(), "-o", f.path("same.bps")});
    ASSERT_EQ(same.code, 0) << same.err;
    EXPECT_TRUE(contains(same.err, "补丁不含任何改动")) << same.err;
    const CliRun info = runCli({"patch", "info", f.path("same.bps")});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_TRUE(contains(info.out, "格式: BPS")) << info.out;
    EXPECT_TRUE(contains(info.out, "元数据: 作者: 测试")) << info.out;
    EXPECT_TRUE(contains(info.out, "操作数: 1")) << info.out;
}

TEST(CliPatch, BadCommandLinesAreUsageErrors)
{
    const Files f;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"patch"},
             {"patch", "create", f.originalPath.string(), f.modifiedPath.string()},
             {"patch", "create", "--format", "xdelta", f.originalPath.string(),
              f.modifiedPath.string(), "-o", f.path("x")},
             {"patch", "apply", "--force", f.originalPath.string(), "-o", f.path("x")},
         }) {
        const CliRun run = runCli(args);
        EXPECT_EQ(run.code, 2) << args.size() << run.err;
    }
}

} // namespace
