#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/hash/crc32.h"
#include "spawn_cli.h"
#include "support/test_db.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using kestrom::test::Bytes;
using kestrom::test::CliRun;
using kestrom::test::concat;
using kestrom::test::contains;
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

TEST(CliPatch, MissingArgumentsAreNamedWithTheSubcommandsUsage)
{
    for (const auto& [command, missing] : std::vector<std::pair<std::string, std::string>>{
             {"create", "缺少参数: --output ORIGINAL MODIFIED"},
             {"apply", "缺少参数: --output ROM PATCH"},
             {"info", "缺少参数: PATCH"},
             {"map", "缺少参数: ROM PATCH"}}) {
        const CliRun run = runCli({"patch", command});
        EXPECT_EQ(run.code, 2);
        EXPECT_TRUE(contains(run.err, missing)) << run.err;
        EXPECT_TRUE(contains(run.err, "用法:\n  kestrom-cli patch " + command + " ")) << run.err;
    }
}

TEST(CliPatch, ConflictingOptionsAreTold)
{
    const Files f;
    const CliRun format = runCli({"patch", "create", "--format", "ips", f.originalPath.string(),
                                  f.modifiedPath.string(), "-o", f.path("x.bps")});
    ASSERT_EQ(format.code, 0) << format.err;
    EXPECT_TRUE(contains(format.err, "--format ips 与补丁文件的扩展名 .bps 不符")) << format.err;
    EXPECT_EQ(readFile(f.dir / "x.bps").front(), 'P'); // "PATCH": the option wins
    const CliRun ignore = runCli({"patch", "apply", "--ignore-checksum", f.originalPath.string(),
                                  f.path("x.bps"), "-o", f.path("out.nes")});
    ASSERT_EQ(ignore.code, 0) << ignore.err;
    EXPECT_TRUE(contains(ignore.err, "IPS补丁没有校验和")) << ignore.err;
}

TEST(CliPatch, OverlappingPatchesAreMappedWarnedAndRefusedWhenStrict)
{
    const Files f;
    Bytes a = f.original;
    for (std::size_t i = 0x110; i < 0x210; ++i)
        a[i] ^= 1;
    Bytes b = a;
    for (std::size_t i = 0x190; i < 0x290; ++i)
        b[i] ^= 2;
    writeFile(f.dir / "a.nes", a);
    writeFile(f.dir / "b.nes", b);
    ASSERT_EQ(
        runCli({"patch", "create", f.originalPath.string(), f.path("a.nes"), "-o", f.path("a.ips")})
            .code,
        0);
    ASSERT_EQ(
        runCli({"patch", "create", f.path("a.nes"), f.path("b.nes"), "-o", f.path("b.ips")}).code,
        0);

    const CliRun map =
        runCli({"patch", "map", f.originalPath.string(), f.path("a.ips"), f.path("b.ips")});
    ASSERT_EQ(map.code, 0) << map.err;
    EXPECT_TRUE(contains(map.out, "H\t0x0-0xF\t-\n")) << map.out;
    EXPECT_TRUE(contains(map.out, "P:00\t0x10-0x200F\ta.ips, b.ips\t重叠\n")) << map.out;
    EXPECT_TRUE(contains(map.out, "P:01\t0x2010-0x400F\t-\n")) << map.out;
    const std::string range = "a.ips 和 b.ips 改动了相同的字节: 第一处在文件的 0x190-0x20F";
    EXPECT_TRUE(contains(map.out, range)) << map.out;
    const CliRun json = runCli({"patch", "map", "-b", "16", "--json", f.originalPath.string(),
                                f.path("a.ips"), f.path("b.ips")});
    ASSERT_EQ(json.code, 0) << json.err;
    const auto parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["blocks"][1]["block"], "P:00");
    EXPECT_EQ(parsed["blocks"][1]["bytes"], 16384);
    EXPECT_EQ(parsed["overlaps"][0]["first_offset"], 0x190);

    const CliRun warned = runCli({"patch", "apply", f.originalPath.string(), f.path("a.ips"),
                                  f.path("b.ips"), "-o", f.path("out.nes")});
    ASSERT_EQ(warned.code, 0) << warned.err;
    EXPECT_TRUE(contains(warned.err, "警告: " + range)) << warned.err;
    EXPECT_EQ(readFile(f.dir / "out.nes"), b);
    const CliRun strict = runCli({"patch", "apply", "--strict", f.originalPath.string(),
                                  f.path("a.ips"), f.path("b.ips"), "-o", f.path("strict.nes")});
    EXPECT_EQ(strict.code, 1);
    EXPECT_TRUE(contains(strict.err, range)) << strict.err;
    EXPECT_FALSE(fs::exists(f.dir / "strict.nes"));
}

TEST(CliPatch, InfoNamesTheWantedRomAndEscapesMetadata)
{
    const Files f;
    const Bytes data = slice(f.original, 16, f.original.size() - 16);
    writeFile(f.dir / "data.bin", data);
    const std::string xml = kestrom::test::dbXml({{.name = "Test Game (Japan)",
                                                   .prg = kestrom::test::banks("ABCDEFGH"),
                                                   .chr = kestrom::test::banks("IJ")}});
    writeFile(f.dir / "db.xml", Bytes(xml.begin(), xml.end()));
    ASSERT_EQ(runCli({"patch", "create", "--metadata", "a\x1b[31mb\n", f.path("data.bin"),
                      f.modifiedPath.string(), "-o", f.path("p.bps")})
                  .code,
              0);
    const CliRun info = runCli({"patch", "info", "--db", f.path("db.xml"), f.path("p.bps")});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_TRUE(contains(info.out, "补丁需要: Test Game (Japan)")) << info.out;
    EXPECT_TRUE(contains(info.out, "按大小看不含文件头")) << info.out;
    EXPECT_TRUE(contains(info.out, "元数据: a\\x1B[31mb\\n\n")) << info.out;

    // Another ROM is refused, and the database says which one the patch needs.
    const Bytes other = makeRom({.prg = "QRSTUVWX", .chr = "IJ"});
    writeFile(f.dir / "other.nes", other);
    const CliRun refused = runCli({"patch", "apply", "--db", f.path("db.xml"), f.path("other.nes"),
                                   f.path("p.bps"), "-o", f.path("out.nes")});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(contains(refused.err, "已试过这个ROM的这些形式")) << refused.err;
    EXPECT_TRUE(contains(refused.err, "补丁需要: Test Game (Japan)")) << refused.err;
}

} // namespace
