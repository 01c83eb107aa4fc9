/*
 * Keeps a RomImage's data area in an anonymous private mapping and loads a file into it.
 * ReadRomFile reads the header, then either the trainer, PRG and CHR at their declared sizes, or
 * the whole file as PRG. Before refilling the area it calls forgetData to clear what the previous
 * load wrote. It then records how far each region was written, so the next load clears only that
 * much.
 */
#include "core/rom_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "core/file_io.h"

namespace kestrom {

namespace {

constexpr std::size_t PageSize = 4096;

std::uint32_t readLe32(const std::uint8_t* p)
{
    // Little-endian: the first byte is the lowest.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

} // namespace

std::span<const std::uint8_t> zeroBlock()
{
    // Static, so every caller shares one buffer that lives for the whole program.
    static const std::uint8_t zeros[64 * KiB] = {};
    return {zeros, sizeof zeros};
}

RomImage::RomImage()
{
    // An anonymous mapping starts as zeros and takes memory only for pages that are written.
    void* p = mmap(nullptr, DataAreaSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    // A failed mapping throws, so a constructed image always has an area.
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    m_area = static_cast<std::uint8_t*>(p);
    // Large pages cut the cost of faulting in a big file's pages by a factor of several.
    madvise(m_area, DataAreaSize, MADV_HUGEPAGE);
}

RomImage::~RomImage()
{
    munmap(m_area, DataAreaSize);
}

namespace {

// Zeroes [begin, end) of the area, handing whole pages back to the system instead of writing them.
void zeroRange(std::uint8_t* area, std::size_t begin, std::size_t end)
{
    if (begin >= end)
        return;
    // Rounds begin up and end down to page boundaries: begin 100 and end 10000 give 4096 and 8192.
    // So 100..4096 and 8192..10000 are memset, and the page between is handed back.
    const std::size_t firstPage = (begin + PageSize - 1) / PageSize * PageSize;
    const std::size_t lastPage = end / PageSize * PageSize;
    if (firstPage < lastPage) {
        std::memset(area + begin, 0, firstPage - begin);
        // On a private anonymous mapping, dropped pages read as zero again; if madvise refuses,
        // they are zeroed by hand.
        if (madvise(area + firstPage, lastPage - firstPage, MADV_DONTNEED) != 0)
            std::memset(area + firstPage, 0, lastPage - firstPage);
        std::memset(area + lastPage, 0, end - lastPage);
    } else {
        // No whole page lies inside the range, so a plain memset does it.
        std::memset(area + begin, 0, end - begin);
    }
}

} // namespace

void RomImage::forgetData()
{
    zeroRange(m_area, 0, m_prgWritten);
    zeroRange(m_area, RegionSize, RegionSize + m_chrWritten);
    m_prgWritten = 0;
    m_chrWritten = 0;
}

bool ReadRomFile(RomImage& image, const std::filesystem::path& path)
{
    // Zeroed first so that a failed open leaves both counts 0.
    image.prgBytes = 0;
    image.chrBytes = 0;
    const int fd = OpenRegularFile(path);
    if (fd < 0)
        return false;

    std::array<std::uint8_t, HeaderSize> header{};
    // `header` starts zeroed, so bytes a short file does not supply stay 0.
    ReadAt(fd, header.data(), header.size(), 0);
    image.HeaderBuffer = header;

    std::uint8_t* area = image.mutableArea();
    std::size_t prgRead = 0;
    std::size_t chrRead = 0;
    image.hasTrainer = false;
    image.trainer.fill(0);

    if (HasInesHeader(image)) {
        const std::size_t prgDeclared = header[PrgSizeByte] * PrgUnit;
        const std::size_t chrDeclared = header[ChrSizeByte] * ChrUnit;
        std::uint64_t offset = HeaderSize;
        if (header[Flags6Byte] & TrainerFlag) {
            image.hasTrainer = true;
            ReadAt(fd, image.trainer.data(), TrainerSize, offset);
            offset += TrainerSize;
        }
        // Cleared only after the header and trainer are read, just before the area is refilled.
        image.forgetData();
        prgRead = ReadAt(fd, area, prgDeclared, offset);
        // CHR is read from right after the declared PRG in the file, even if fewer PRG bytes were
        // read, and lands at RegionSize in the area.
        chrRead = ReadAt(fd, area + RegionSize, chrDeclared, offset + prgDeclared);
    } else {
        image.forgetData();
        // Without the magic, the file is read from offset 0, header bytes included, as PRG, up to
        // the whole area.
        prgRead = ReadAt(fd, area, DataAreaSize, 0);
    }
    close(fd);
    // Recorded so the next forgetData clears exactly these bytes.
    image.m_prgWritten = prgRead;
    image.m_chrWritten = chrRead;

    image.prgBytes = static_cast<std::uint32_t>(prgRead);
    image.chrBytes = static_cast<std::uint32_t>(chrRead);
    return true;
}

bool HasInesHeader(const RomImage& image)
{
    return readLe32(image.HeaderBuffer.data()) == InesMagic;
}

} // namespace kestrom
