#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "core/hash/digest_error.h"
#include "core/nes/load_plan.h"
#include "core/nes/nes_header.h"
#include "core/util/file_read.h"

namespace kestrom {

// Why a load failed: the file could not be opened, or a read failed part-way (then nothing of the
// file counts as loaded).
struct LoadError {
    FileError error;
    bool reading = false; // false: opening

    explicit operator bool() const { return bool(error); }
    // "无法打开ROM文件: PATH: REASON" or "读取ROM文件失败: PATH: REASON".
    std::string message() const;
};

struct AreaReadSink;

// The one loaded ROM: header, optional trainer and the 64 MiB data area. The area is reserved
// once per image and zero-filled by the system, so pages a load never touches cost no memory.
// Every byte the current load did not read reads as 0; a failed open leaves everything but the
// two counts as it was, and a failed read leaves a clean image (no header, no trainer, raw facts).
class RomImage {
  public:
    RomImage();
    ~RomImage();
    RomImage(const RomImage&) = delete;
    RomImage& operator=(const RomImage&) = delete;
    // Exchanges two images whole, data areas included, without copying a byte of them.
    friend void swap(RomImage& a, RomImage& b) noexcept;

    std::array<std::uint8_t, HeaderSize> HeaderBuffer{};
    std::uint32_t prgBytes =
        0; // bytes the last load put into the area as PRG (raw data counts as PRG)
    std::uint32_t chrBytes = 0; // bytes the last load put into ChrRegion
    bool hasTrainer = false;    // the header asked for a trainer; it was read into `trainer`
    std::array<std::uint8_t, TrainerSize> trainer{};
    // The last load's decoded header and what the load found odd: the decoder's warnings, then
    // the loader's own (a region cut short).
    HeaderFacts facts;
    // Why the last load failed; empty after a successful one.
    LoadError loadError;
    // Where the last successful load took PRG and CHR from in the file.
    LoadPlan plan;

    const std::uint8_t* DataArea() const { return m_area; }
    const std::uint8_t* PrgRegion() const { return m_area; }
    const std::uint8_t* ChrRegion() const { return m_area + RegionSize; }

    std::span<const std::uint8_t> prgData() const { return {m_area, prgBytes}; }
    std::span<const std::uint8_t> chrData() const { return {ChrRegion(), chrBytes}; }

    // Hands the `length` bytes that start `areaOffset` bytes into the data area to `sink` as
    // (pointer, size) pieces, in order; bytes past the end of the area arrive as zeros.
    template <class Sink>
    void visitBytes(std::uint64_t areaOffset, std::uint64_t length, Sink&& sink) const;

  private:
    friend bool ReadRomFile(RomImage& image, const std::filesystem::path& path,
                            std::optional<std::uint32_t> rawPrgKB, const AreaReadSink* sink);
    friend bool loadRomBytes(RomImage& image, std::span<const std::uint8_t> bytes,
                             std::optional<std::uint32_t> rawPrgKB);
    template <class Read, class Failed>
    bool loadFrom(std::uint64_t fileSize, std::optional<std::uint32_t> rawPrgKB,
                  const AreaReadSink* sink, Read read, Failed failed);
    // Zeroes every byte an earlier load wrote, so nothing of an earlier file shows through.
    void forgetData();

    std::uint8_t* m_area = nullptr;
    std::size_t m_prgWritten = 0; // from the area start, bytes that may be non-zero
    std::size_t m_chrWritten = 0; // from ChrRegion's start, bytes that may be non-zero
};

// 64 KiB of zeros, the stand-in for bytes that lie beyond the data area.
std::span<const std::uint8_t> zeroBlock();

template <class Sink>
void RomImage::visitBytes(std::uint64_t areaOffset, std::uint64_t length, Sink&& sink) const
{
    if (areaOffset < DataAreaSize) {
        const std::uint64_t inArea = std::min<std::uint64_t>(length, DataAreaSize - areaOffset);
        sink(m_area + areaOffset, static_cast<std::size_t>(inArea));
        length -= inArea;
    }
    const auto zeros = zeroBlock();
    while (length > 0) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(length, zeros.size()));
        sink(zeros.data(), piece);
        length -= piece;
    }
}

// Reads the file at `path` into `image`: a file with the iNES magic as decodeHeader lays it out
// (trainer, then PRG and CHR of the declared sizes, each at most RegionSize), any other file whole
// as raw data, up to 64 MiB (a warning says when a raw file is longer). Reads go by the size the
// file had when opened (files that report size 0, as in /proc, are read as far as the layout
// asks). Only a regular file that can be opened and read loads; anything else returns false with
// both counts 0 and `image.loadError` saying why. Short files are not errors: the counts say what
// was read and `image.facts` says what is missing.
// `rawPrgKB` reads a file without the iNES magic as that many KiB of PRG followed by CHR (the rest,
// at most RegionSize) instead of all PRG.
// `sink`, when given, receives the PRG and CHR data while they are read (see AreaReadSink).
bool ReadRomFile(RomImage& image, const std::filesystem::path& path,
                 std::optional<std::uint32_t> rawPrgKB = std::nullopt,
                 const AreaReadSink* sink = nullptr);

// Loads `bytes` as ReadRomFile loads a file of that content (a patched ROM, a ROM made in
// memory); never fails, as every byte is there to read.
bool loadRomBytes(RomImage& image, std::span<const std::uint8_t> bytes,
                  std::optional<std::uint32_t> rawPrgKB = std::nullopt);

// Where ReadRomFile hands on the data as they come in, on the thread that read them: each whole
// piece of a region, `regionOffset` bytes from the region's start (PRG at the area's start, CHR at
// RegionSize), a whole multiple of the region's grain long and starting at one. Pieces may come
// from two threads at once and even for a load that fails in the end.
struct AreaReadSink {
    std::size_t prgGrain = 1;
    std::size_t chrGrain = 1;
    // Called once before the first piece, with the most bytes of each region the load will read.
    std::function<void(std::uint64_t prgBytes, std::uint64_t chrBytes)> onLayout;
    std::function<void(bool chr, std::uint64_t regionOffset, std::size_t length)> onPiece;
};

// Whether the header buffer begins with the iNES magic.
bool HasInesHeader(const RomImage& image);

// SHA-1 of the loaded PRG then CHR bytes, 40 lower-case hex digits: what a list's source-sha1
// records; the error when libcrypto cannot compute it.
Sha1Result romSha1(const RomImage& image);

} // namespace kestrom
