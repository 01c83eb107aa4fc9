#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/nes/nes_header.h"
#include "core/rom/rom_image.h"

namespace kestrom::test {

using Bytes = std::vector<std::uint8_t>;

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrom-test-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

// A header with the iNES magic and bytes 4, 5, 6 … as given; the rest 0.
inline HeaderBytes nes(std::initializer_list<std::uint8_t> fromByte4)
{
    HeaderBytes h{'N', 'E', 'S', 0x1A};
    std::size_t i = 4;
    for (std::uint8_t b : fromByte4)
        h[i++] = b;
    return h;
}

// `size` bytes of a pattern that differs for every letter, so blocks of different letters differ.
inline Bytes pattern(char letter, std::size_t size)
{
    Bytes bytes(size);
    std::uint32_t state = 0x9E3779B9u * static_cast<unsigned char>(letter) + 1;
    for (auto& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// One block of `blockSize` bytes per letter: "AAB" is two equal blocks and a third that differs.
inline Bytes blocks(std::string_view letters, std::size_t blockSize)
{
    Bytes bytes;
    for (char letter : letters) {
        const Bytes one = pattern(letter, blockSize);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

// An iNES file: header with the given size bytes and flags, then trainer, PRG and CHR bytes as
// given.
inline Bytes ines(std::uint8_t prgBanks, std::uint8_t chrBanks, const Bytes& prg, const Bytes& chr,
                  std::uint8_t flags6 = 0, const Bytes& trainer = {}, std::uint8_t flags7 = 0)
{
    const std::uint8_t header[] = {'N', 'E', 'S', 0x1A, prgBanks, chrBanks, flags6, flags7};
    Bytes file(16 + trainer.size() + prg.size() + chr.size(), 0);
    auto at = std::copy(std::begin(header), std::end(header), file.begin()) + 8;
    at = std::copy(trainer.begin(), trainer.end(), at);
    at = std::copy(prg.begin(), prg.end(), at);
    std::copy(chr.begin(), chr.end(), at);
    return file;
}

// The ROM layout notation: a file from one letter per 8 KiB bank, e.g. {.prg = "ABAB", .chr = "C",
// .trainer = true}; equal letters give equal banks, so "ABA" shows one duplicate.
inline constexpr std::size_t Bank = 8 * KiB;

inline Bytes bank(char letter)
{
    Bytes bytes(Bank);
    for (std::size_t i = 0; i < Bank; ++i)
        bytes[i] = static_cast<std::uint8_t>(letter * 31 + i * 7 + (i >> 8));
    return bytes;
}

inline Bytes banks(std::string_view letters)
{
    Bytes bytes;
    for (char letter : letters) {
        const Bytes one = bank(letter);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

inline Bytes trainerBytes()
{
    Bytes bytes(TrainerSize);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    return bytes;
}

struct RomLayout {
    std::string prg = {}; // iNES form: an even number of letters
    std::string chr = {};
    std::uint8_t flags6 = 0; // iNES form: bytes 6, 7 and 8 as given
    std::uint8_t flags7 = 0;
    std::uint8_t byte8 = 0;
    bool trainer = false;
    // NES 2.0 form: the header states these fields, with the sizes of `prg`/`chr` (any number of
    // letters) unless they are set here, and the trainer flag of `trainer`.
    std::optional<NesHeaderFields> nes2 = {};
    Bytes after = {}; // bytes after CHR
};

inline Bytes makeRom(const RomLayout& layout)
{
    HeaderBytes header{'N', 'E', 'S', 0x1A};
    if (layout.nes2) {
        NesHeaderFields fields = *layout.nes2;
        fields.format = RomFormat::Nes2;
        fields.trainer = layout.trainer;
        if (fields.prgRomBytes == 0)
            fields.prgRomBytes = layout.prg.size() * Bank;
        if (fields.chrRomBytes == 0)
            fields.chrRomBytes = layout.chr.size() * Bank;
        header = encodeHeader(fields);
    } else {
        header[PrgSizeByte] = static_cast<std::uint8_t>(layout.prg.size() / 2);
        header[ChrSizeByte] = static_cast<std::uint8_t>(layout.chr.size());
        header[Flags6Byte] =
            static_cast<std::uint8_t>(layout.flags6 | (layout.trainer ? TrainerFlag : 0));
        header[Flags7Byte] = layout.flags7;
        header[MapperMsbByte] = layout.byte8;
    }
    Bytes rom(header.begin(), header.end());
    const auto append = [&rom](const Bytes& part) {
        rom.insert(rom.end(), part.begin(), part.end());
    };
    if (layout.trainer)
        append(trainerBytes());
    append(banks(layout.prg));
    append(banks(layout.chr));
    append(layout.after);
    return rom;
}

inline Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Whether `text` holds `part` anywhere.
inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

inline Bytes zeros(std::size_t size)
{
    return Bytes(size, 0);
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline std::string readText(const std::filesystem::path& path)
{
    const Bytes bytes = readFile(path);
    return {bytes.begin(), bytes.end()};
}

inline std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline Bytes slice(const std::uint8_t* data, std::size_t size)
{
    return Bytes(data, data + size);
}

inline Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t size)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

// Makes writes past `bytes` fail with EFBIG, as a full disk would, for the object's lifetime.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_saved); }

  private:
    rlimit m_saved{};
};

inline std::vector<std::string> folderEntries(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace kestrom::test
