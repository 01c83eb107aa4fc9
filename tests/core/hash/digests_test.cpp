/*
 * Checks the digest code against OpenSSL's one-shot digests over whole buffers. It covers
 * MultiDigest's per-stream CRC-32, MD5, SHA-1 and SHA-256; digestRomFile's digests of the file,
 * the headerless data, PRG, CHR and PRG followed by CHR; the typed error when libcrypto cannot be
 * loaded; and romFacts' values for raw, archaic, iNES and NES 2.0 files. Each file is written into
 * a TempDir and read back through digestRomFile, whose returned error tests false on success. The
 * libcrypto test switches the library name through an object whose destructor switches it back, so
 * the calls after its scope expect real digests again.
 */
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "core/facts/ines_info.h"
#include "core/facts/rom_digests.h"
#include "core/hash/libcrypto.h"
#include "core/rom/block_catalog.h"
#include "core/text/messages.h"
#include "support/test_support.h"

namespace kestrom::test {
namespace {

// The reference: OpenSSL's one-shot digests and libdeflate's CRC-32 over one buffer.
Digest oneShot(const Bytes& bytes)
{
    // Each field comes from its own whole-buffer call, so the reference shares no streaming state
    // with MultiDigest. EVP_Digest writes straight into the fixed-size arrays, and its length
    // output is not requested.
    Digest d;
    d.crc32 = Crc32(bytes.data(), bytes.size());
    EVP_Digest(bytes.data(), bytes.size(), d.md5.data(), nullptr, EVP_md5(), nullptr);
    EVP_Digest(bytes.data(), bytes.size(), d.sha1.data(), nullptr, EVP_sha1(), nullptr);
    EVP_Digest(bytes.data(), bytes.size(), d.sha256.data(), nullptr, EVP_sha256(), nullptr);
    return d;
}

TEST(Digests, KnownAnswers)
{
    const std::string abc = "abc";
    // Two streams. The mask 0b01 sends the bytes to stream 0 only, so stream 1 finishes without
    // having seen any input.
    MultiDigest md(2);
    md.update(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size(), 0b01);
    const std::vector<Digest> d = md.finish();
    EXPECT_EQ(crc32Hex(d[0].crc32), "352441C2");
    EXPECT_EQ(hexDigest(d[0].md5), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hexDigest(d[0].sha1), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hexDigest(d[0].sha256),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A stream that got no bytes has the digests of nothing.
    EXPECT_EQ(crc32Hex(d[1].crc32), "00000000");
    EXPECT_EQ(hexDigest(d[1].md5), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Digests, ChunkedEqualsWhole)
{
    // Twelve letters of 512 KiB each make up the 6 MiB.
    const Bytes big = blocks("ABCDEFGHIJKL", 512 * KiB); // 6 MiB
    MultiDigest md(1);
    // Pieces of odd sizes on both sides of the two-thread threshold.
    std::size_t at = 0;
    // Piece sizes run 1, 10, 37, 118, 361, 1090, … up to 2391481. By then 3587179 bytes are fed,
    // so the fourteenth piece, 7174450, is clipped to the 2704277 bytes left.
    for (std::size_t piece = 1; at < big.size(); piece = piece * 3 + 7) {
        const std::size_t n = std::min(piece, big.size() - at);
        md.update(big.data() + at, n, 1);
        at += n;
    }
    // at(0) fails the test instead of reading past the end if finish returns no digests.
    EXPECT_EQ(md.finish().at(0), oneShot(big));
}

TEST(Digests, PartsOfARomFileFromOnePass)
{
    struct Case {
        const char* name;
        RomLayout layout;
        bool headerlessIsRom;
    };
    const std::string prg = std::string(200, 'A') + "BCD"; // 1.6 MiB: pieces cross the read chunks
    // headerlessIsRom is true only when the bytes after the header are exactly PRG then CHR. A
    // trainer or data after CHR makes the headerless digests differ from the ROM digests.
    const Case cases[] = {
        {"iNES, nothing after CHR", {.prg = prg + "E", .chr = "FGH"}, true},
        {"trainer and data after CHR",
         {.prg = prg + "E", .chr = "FG", .trainer = true, .after = pattern('Z', 4100)},
         false},
        {"NES 2.0, exponent-form PRG", {.prg = "A", .chr = "BC", .nes2 = NesHeaderFields{}}, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = makeRom(c.layout);
        writeFile(dir / "rom.nes", file);
        RomFileDigests result;
        // Stops this case if the file cannot be read, since every check below needs the result.
        ASSERT_FALSE(digestRomFile(dir / "rom.nes", result));
        const Bytes prgBytes = banks(c.layout.prg);
        const Bytes chrBytes = banks(c.layout.chr);
        EXPECT_EQ(result.prgBytes, prgBytes.size());
        EXPECT_EQ(result.chrBytes, chrBytes.size());
        EXPECT_EQ(result[RomPart::File], oneShot(file));
        EXPECT_EQ(result[RomPart::Headerless],
                  oneShot(slice(file, HeaderSize, file.size() - HeaderSize)));
        EXPECT_EQ(result[RomPart::Rom], oneShot(concat(prgBytes, chrBytes)));
        EXPECT_EQ(result[RomPart::Prg], oneShot(prgBytes));
        EXPECT_EQ(result[RomPart::Chr], oneShot(chrBytes));
        EXPECT_EQ(result[RomPart::Headerless] == result[RomPart::Rom], c.headerlessIsRom);
    }

    // Raw data: no header to leave out; PRG is the whole file.
    const Bytes raw = pattern('R', 3000);
    writeFile(dir / "raw.bin", raw);
    RomFileDigests result;
    ASSERT_FALSE(digestRomFile(dir / "raw.bin", result));
    // A raw file has no header, so its headerless digests are those of the whole file.
    EXPECT_EQ(result[RomPart::Headerless], oneShot(raw));
    EXPECT_EQ(result[RomPart::Prg], oneShot(raw));
    // No CHR gives the digests of an empty buffer.
    EXPECT_EQ(result[RomPart::Chr], oneShot({}));

    // A missing path and a directory both give an error that tests true.
    EXPECT_TRUE(digestRomFile(dir / "missing.nes", result));
    EXPECT_TRUE(digestRomFile(dir.path(), result));
}

// Loads libcrypto by another name for the object's lifetime.
struct LibcryptoName {
    explicit LibcryptoName(const std::string& name) { useLibcryptoNameForTesting(name); }
    // Restores the name when the scope ends, which is what lets the calls after the block find the
    // library.
    ~LibcryptoName() { useLibcryptoNameForTesting({}); }
};

TEST(Digests, ALibcryptoThatCannotBeLoadedIsATypedError)
{
    TempDir dir;
    const Bytes rom = ines(1, 1, blocks("AB", 8 * KiB), blocks("C", 8 * KiB));
    writeFile(dir / "rom.nes", rom);
    {
        const LibcryptoName missing("libkestrom-test-no-such-crypto.so.9");
        RomFileDigests result;
        const DigestFileError error = digestRomFile(dir / "rom.nes", result);
        ASSERT_TRUE(error);
        // file is false because the failure lies in loading the digest library, not in reading the
        // ROM.
        EXPECT_FALSE(error.file);
        EXPECT_EQ(error.digest.problem, DigestError::Problem::LibraryMissing);
        // The message leads with the library-missing text, not the read-failure context passed in,
        // and it names the library that was tried.
        const std::string message = error.message(msg::ReadRomFailed);
        EXPECT_TRUE(message.starts_with(msg::LibcryptoMissing)) << message;
        EXPECT_NE(message.find("libkestrom-test-no-such-crypto.so.9"), std::string::npos);

        const Sha1Result sha1 = sha1Hex({rom});
        EXPECT_EQ(sha1.error.problem, DigestError::Problem::LibraryMissing);
        EXPECT_TRUE(sha1.hex.empty());
        // The failure already shows at construction. update can still be called, and finish then
        // returns an empty vector instead of digests.
        MultiDigest md(1);
        EXPECT_TRUE(md.error());
        md.update(rom.data(), rom.size(), 1);
        EXPECT_TRUE(md.finish().empty());
    }
    // The library found again, the same calls give the digests.
    RomFileDigests result;
    ASSERT_FALSE(digestRomFile(dir / "rom.nes", result));
    EXPECT_EQ(result[RomPart::File], oneShot(rom));
    EXPECT_EQ(sha1Hex({rom}).hex, hexDigest(oneShot(rom).sha1));
}

TEST(romFacts, ValuesPerFormat)
{
    TempDir dir;
    struct Case {
        const char* name;
        Bytes file;
        // Only the listed keys are checked; the case's other facts go unchecked.
        std::vector<std::pair<std::string_view, FactValue>> expected;
    } const cases[] = {
        {"raw: no header facts",
         pattern('R', 100),
         {{"format", std::string_view("raw")},
          {"prg_bytes", 100u},
          {"prg_declared", {}},
          {"mapper", {}},
          {"mirroring", {}},
          {"console", {}},
          {"timing", {}},
          {"trailing_bytes", 0u}}},
        {"iNES Vs. System, cut short: NES 2.0-only facts none",
         slice(makeRom({.prg = "AB", .flags6 = 0x11, .flags7 = 0x01}), 0, 16 + Bank),
         {{"format", std::string_view("ines")},
          {"mapper", 1u},
          {"missing_bytes", std::uint64_t(Bank)},
          {"mirroring", std::string_view("vertical")},
          {"console", std::string_view("vs")},
          {"submapper", {}},
          {"vs_ppu", {}},
          {"prg_ram_bytes", {}}}},
        {"archaic: no console type",
         makeRom({.prg = "AB", .flags7 = 0x04}),
         {{"format", std::string_view("archaic")}, {"console", {}}, {"battery", false}}},
        {"NES 2.0 Vs. System with RAM and a misc ROM",
         makeRom({.prg = "ABCD",
                  .chr = "E",
                  .nes2 = NesHeaderFields{.console = ConsoleType::Vs,
                                          .prgNvramBytes = 8 * KiB,
                                          .timing = Timing::Pal,
                                          .vsPpu = 3,
                                          .vsHardware = 2,
                                          .miscRoms = 1},
                  .after = pattern('M', 100)}),
         {{"format", std::string_view("nes2")},
          {"prg_declared", std::uint64_t(4 * Bank)},
          {"chr_bytes", std::uint64_t(Bank)},
          {"prg_nvram_bytes", std::uint64_t(8 * KiB)},
          {"prg_ram_bytes", 0u},
          {"timing", std::string_view("pal")},
          {"vs_ppu", 3u},
          {"vs_hardware", 2u},
          {"extended_console", {}},
          {"misc_roms", 1u},
          {"trailing_bytes", 100u},
          {"missing_bytes", 0u}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / "rom", c.file);
        RomFileDigests rom;
        ASSERT_FALSE(digestRomFile(dir / "rom", rom));
        const std::vector<Fact> facts = romFacts(rom);
        // romFacts yields one fact for each name in FactNames except the path, so the count is one
        // less.
        ASSERT_EQ(facts.size() + 1, std::size(msg::FactNames)); // all but the path
        for (const auto& [key, value] : c.expected) {
            const auto fact = std::find_if(facts.begin(), facts.end(),
                                           [&](const Fact& f) { return f.key == key; });
            ASSERT_NE(fact, facts.end()) << key;
            EXPECT_EQ(fact->value, value) << key;
            // A fact's text is empty exactly when its value holds monostate, meaning no value.
            EXPECT_EQ(fact->text.empty(), std::holds_alternative<std::monostate>(value)) << key;
        }
    }
}

} // namespace
} // namespace kestrom::test
