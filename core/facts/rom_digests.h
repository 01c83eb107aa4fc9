#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/hash/digests.h"
#include "core/nes/nes_header.h"
#include "core/util/file_error.h"
#include "core/util/file_read.h"

namespace kestrom {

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
