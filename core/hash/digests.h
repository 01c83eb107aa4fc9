#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/hash/digest_error.h"
#include "core/nes/nes_header.h"
#include "core/util/file_read.h"

namespace kestrom {

// CRC-32 (libdeflate), MD5, SHA-1 and SHA-256 (OpenSSL EVP) of one byte stream.
struct Digest {
    std::uint32_t crc32 = 0;
    std::array<std::uint8_t, 16> md5{};
    std::array<std::uint8_t, 20> sha1{};
    std::array<std::uint8_t, 32> sha256{};
    bool operator==(const Digest&) const = default;
};

// Lower-case hexadecimal, as md5sum and sha*sum print digests.
std::string hexDigest(std::span<const std::uint8_t> bytes);
// Eight upper-case hexadecimal digits, as the block lists print CRC-32s.
std::string crc32Hex(std::uint32_t crc);

// The SHA-1 of the pieces one after another, in lower-case hexadecimal, or why libcrypto could
// not give it.
Sha1Result sha1Hex(std::initializer_list<std::span<const std::uint8_t>> pieces);

// The four digests of several byte streams at once: every piece of bytes is handed over once,
// with the streams it belongs to, and read once by each algorithm. Large pieces are hashed on two
// threads (MD5 and CRC-32 on the caller's, SHA-1 and SHA-256 on a second one).
class MultiDigest {
  public:
    explicit MultiDigest(std::size_t streams);
    ~MultiDigest();
    MultiDigest(const MultiDigest&) = delete;
    MultiDigest& operator=(const MultiDigest&) = delete;

    // Why no digests are computed (libcrypto missing or refusing an algorithm): every update is
    // then ignored and finish() gives no digests.
    const DigestError& error() const;
    // Adds the bytes to each stream i whose bit (1 << i) is set in `streams`.
    void update(const std::uint8_t* data, std::size_t size, std::uint32_t streams);
    // The digests of every stream, in order; the object takes no more bytes after this.
    std::vector<Digest> finish();

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The parts of a ROM file that ROM databases and `info` name digests by.
enum class RomPart { File, Headerless, Rom, Prg, Chr };
inline constexpr std::size_t RomPartCount = 5;

// What one read of a ROM file tells: its header facts (with the loader's warnings), the PRG and
// CHR bytes the loader takes from it, and the digests of its parts: the whole file, the file
// without its 16-byte header (a raw file: the whole file), PRG then CHR, PRG, CHR.
struct RomFileDigests {
    HeaderFacts facts;
    std::uint64_t prgBytes = 0;
    std::uint64_t chrBytes = 0;
    std::array<Digest, RomPartCount> parts{};

    const Digest& operator[](RomPart part) const { return parts[static_cast<std::size_t>(part)]; }
};

// Why digestRomFile gave no digests: the file could not be opened or read, or libcrypto could not
// compute them.
struct DigestFileError {
    FileError file;
    DigestError digest;

    DigestFileError() = default;
    DigestFileError(FileError error) : file(std::move(error)) {}
    DigestFileError(DigestError error) : digest(std::move(error)) {}
    explicit operator bool() const { return bool(file) || bool(digest); }
    // A file error as FileError::message(what) words it; a digest error in its own words.
    std::string message(std::string_view what) const;
};

// Reads the opened file once, however long, and digests every part from that one pass; parts
// that are the same bytes (headerless and ROM of a file with no trainer and nothing after CHR)
// are digested once. A file that reports size 0 (as those in /proc do) is read whole first, up to
// MaxUnsizedRead. The error says why the file could not be read or digested.
// `rawPrgKB` splits raw data into PRG and CHR as ReadRomFile does.
DigestFileError digestRomFile(const InputFile& file, const std::filesystem::path& path,
                              RomFileDigests& result,
                              std::optional<std::uint32_t> rawPrgKB = std::nullopt);
// The same for the file at `path`; the error also says why it could not be opened.
DigestFileError digestRomFile(const std::filesystem::path& path, RomFileDigests& result,
                              std::optional<std::uint32_t> rawPrgKB = std::nullopt);

} // namespace kestrom
