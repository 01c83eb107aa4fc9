#include "core/rom/rom_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <utility>

#include "core/hash/digests.h"
#include "core/text/messages.h"
#include "core/util/file_read.h"

namespace kestrom {

namespace {

constexpr std::size_t PageSize = 4096;

} // namespace

std::span<const std::uint8_t> zeroBlock()
{
    static const std::uint8_t zeros[64 * KiB] = {};
    return {zeros, sizeof zeros};
}

RomImage::RomImage()
{
    // An anonymous mapping starts as zeros and takes memory only for pages that are written.
    void* p = mmap(nullptr, DataAreaSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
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

void swap(RomImage& a, RomImage& b) noexcept
{
    using std::swap;
    swap(a.HeaderBuffer, b.HeaderBuffer);
    swap(a.prgBytes, b.prgBytes);
    swap(a.chrBytes, b.chrBytes);
    swap(a.hasTrainer, b.hasTrainer);
    swap(a.trainer, b.trainer);
    swap(a.facts, b.facts);
    swap(a.loadError, b.loadError);
    swap(a.plan, b.plan);
    swap(a.m_area, b.m_area);
    swap(a.m_prgWritten, b.m_prgWritten);
    swap(a.m_chrWritten, b.m_chrWritten);
}

namespace {

// Zeroes [begin, end) of the area, handing whole pages back to the system instead of writing them.
void zeroRange(std::uint8_t* area, std::size_t begin, std::size_t end)
{
    if (begin >= end)
        return;
    const std::size_t firstPage = (begin + PageSize - 1) / PageSize * PageSize;
    const std::size_t lastPage = end / PageSize * PageSize;
    if (firstPage < lastPage) {
        std::memset(area + begin, 0, firstPage - begin);
        if (madvise(area + firstPage, lastPage - firstPage, MADV_DONTNEED) != 0)
            std::memset(area + firstPage, 0, lastPage - firstPage);
        std::memset(area + lastPage, 0, end - lastPage);
    } else {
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

std::string LoadError::message() const
{
    return error.message(reading ? msg::ReadRomFailed : msg::OpenRomFailed);
}

// Lays the file out in the image as the header asks, taking each part from `read`, which fills a
// buffer from an offset of the file and says how many bytes it gave (fewer only at the end of
// the file, or once a read failed: then `failed()` says so).
template <class Read, class Failed>
bool RomImage::loadFrom(std::uint64_t fileSize, std::optional<std::uint32_t> rawPrgKB,
                        const AreaReadSink* sink, Read read, Failed failed)
{
    std::array<std::uint8_t, HeaderSize> header{};
    read(header.data(), header.size(), 0, 1, ReadPieceSink{});
    HeaderBuffer = header;
    facts = decodeHeader(header, fileSize);
    const NesHeaderFields& fields = facts.fields;

    hasTrainer = false;
    trainer.fill(0);
    forgetData();

    const LoadPlan layout = planLoad(facts, rawPrgKB);
    if (fields.trainer) {
        hasTrainer = true;
        read(trainer.data(), TrainerSize, HeaderSize, 1, ReadPieceSink{});
    }
    // Raw data longer than 32 MiB runs on from PrgRegion into ChrRegion.
    if (sink != nullptr && sink->onLayout)
        sink->onLayout(layout.prgLength, layout.chrLength);
    const auto piecesOf = [sink](bool chr) -> ReadPieceSink {
        if (sink == nullptr || !sink->onPiece)
            return {};
        return [sink, chr](std::size_t at, std::size_t length) { sink->onPiece(chr, at, length); };
    };
    const std::size_t prgRead = read(m_area, static_cast<std::size_t>(layout.prgLength),
                                     layout.prgOffset, sink ? sink->prgGrain : 1, piecesOf(false));
    const std::size_t chrRead =
        read(m_area + RegionSize, static_cast<std::size_t>(layout.chrLength), layout.chrOffset,
             sink ? sink->chrGrain : 1, piecesOf(true));
    m_prgWritten = prgRead;
    m_chrWritten = chrRead;
    if (failed()) {
        // Nothing of a file that could not be read counts: no header, no trainer, no data.
        HeaderBuffer = {};
        hasTrainer = false;
        trainer.fill(0);
        forgetData();
        facts = HeaderFacts{};
        facts.fileBytes = fileSize;
        plan = {};
        return false;
    }
    prgBytes = static_cast<std::uint32_t>(prgRead);
    chrBytes = static_cast<std::uint32_t>(chrRead);
    plan = layout;
    return true;
}

bool ReadRomFile(RomImage& image, const std::filesystem::path& path,
                 std::optional<std::uint32_t> rawPrgKB, const AreaReadSink* sink)
{
    image.prgBytes = 0;
    image.chrBytes = 0;
    image.loadError = {};
    const InputFile file(path);
    if (!file.isOpen()) {
        image.loadError = {file.error(), false};
        return false;
    }
    const std::uint64_t fileSize = file.size();
    const bool sized = fileSize > 0;

    // Reads `length` bytes at `offset`, or as many as the file had there when it was opened; a
    // read error, or a file that ended before that size, fails the load.
    FileError readError;
    const auto read = [&](void* buffer, std::size_t length, std::uint64_t offset, std::size_t grain,
                          const ReadPieceSink& onPiece) -> std::size_t {
        if (readError)
            return 0;
        const std::size_t want =
            !sized ? length
            : offset >= fileSize
                ? 0
                : static_cast<std::size_t>(std::min<std::uint64_t>(length, fileSize - offset));
        // A file of known size is read on both cores; one without (/proc, /sys) in order.
        const ReadResult result =
            sized ? readFullyInParallel(file.fd(), buffer, want, offset, grain, onPiece)
                  : readFully(file.fd(), buffer, want, offset);
        if (result.error != 0)
            readError = FileError::system(result.error, path);
        else if (sized && result.bytes < want)
            readError = {FileError::Problem::Shrunk, 0, path};
        return result.bytes;
    };
    if (!image.loadFrom(fileSize, rawPrgKB, sink, read, [&] { return bool(readError); })) {
        image.loadError = {readError, true};
        return false;
    }
    return true;
}

bool loadRomBytes(RomImage& image, std::span<const std::uint8_t> bytes,
                  std::optional<std::uint32_t> rawPrgKB)
{
    image.prgBytes = 0;
    image.chrBytes = 0;
    image.loadError = {};
    const auto read = [&](void* buffer, std::size_t length, std::uint64_t offset, std::size_t,
                          const ReadPieceSink&) -> std::size_t {
        if (offset >= bytes.size())
            return 0;
        const std::size_t n = std::min<std::size_t>(length, bytes.size() - offset);
        std::memcpy(buffer, bytes.data() + offset, n);
        return n;
    };
    return image.loadFrom(bytes.size(), rawPrgKB, nullptr, read, [] { return false; });
}

bool HasInesHeader(const RomImage& image)
{
    return hasInesMagic(image.HeaderBuffer);
}

Sha1Result romSha1(const RomImage& image)
{
    return sha1Hex({image.prgData(), image.chrData()});
}

} // namespace kestrom
