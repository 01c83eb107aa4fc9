/*
 * Computes every part digest of a ROM file in one sequential read. digestRomFile decodes the
 * header and takes PRG and CHR positions from the load plan. It describes each part as up to two
 * byte ranges and merges parts with identical ranges into one stream. It then walks the file in
 * chunks, cutting each chunk at range borders, so each piece goes to MultiDigest once, with a mask
 * of the streams it belongs to. A file that reports no size is first buffered whole, and readAt
 * then serves reads from that buffer.
 */
#include "core/facts/rom_digests.h"

#include <algorithm>
#include <vector>

#include "core/nes/load_plan.h"
#include "core/util/units.h"

namespace kestrom {

namespace {

// Files are read and digested in pieces of this size.
constexpr std::size_t ReadChunk = 1 * MiB;

} // namespace

std::string DigestFileError::message(std::string_view what) const
{
    // A file error takes precedence; the digest error is worded only when there is no file error.
    return file ? file.message(what) : digest.message();
}

namespace {

// A part of a file as at most two byte ranges (ROM: PRG, then CHR when they are not adjacent).
struct Span {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool operator==(const Span&) const = default;
};
struct PartRanges {
    std::array<Span, 2> spans{};
    std::size_t count = 0;

    // Empty or reversed spans are dropped, and a span starting where the last one ends extends it,
    // so PRG directly followed by CHR becomes one range. Callers add at most two separate spans,
    // the array's capacity.
    void add(Span s)
    {
        if (s.begin >= s.end)
            return;
        if (count > 0 && spans[count - 1].end == s.begin)
            spans[count - 1].end = s.end;
        else
            spans[count++] = s;
    }
    bool contains(std::uint64_t offset) const
    {
        for (std::size_t i = 0; i < count; ++i)
            if (offset >= spans[i].begin && offset < spans[i].end)
                return true;
        return false;
    }
    bool operator==(const PartRanges& other) const
    {
        return count == other.count &&
               std::equal(spans.begin(), spans.begin() + count, other.spans.begin());
    }
};

// Cuts a planned range to the file: offset 16 and length 16384 in a 10000-byte file give
// 16..10000, and an offset past the end gives an empty span at the end.
Span clipped(std::uint64_t offset, std::uint64_t length, std::uint64_t size)
{
    const std::uint64_t begin = std::min(offset, size);
    return {begin, begin + std::min(length, size - begin)};
}

} // namespace

DigestFileError digestRomFile(const std::filesystem::path& path, RomFileDigests& result,
                              std::optional<std::uint32_t> rawPrgKB)
{
    const InputFile in(path);
    if (!in.isOpen())
        return in.error();
    return digestRomFile(in, path, result, rawPrgKB);
}

DigestFileError digestRomFile(const InputFile& in, const std::filesystem::path& path,
                              RomFileDigests& result, std::optional<std::uint32_t> rawPrgKB)
{
    std::uint64_t size = in.size();
    // A file that does not report its size is read whole first, so its size is known.
    std::vector<std::uint8_t> whole;
    // The buffer grows one chunk at a time. A short read marks the end of the file, and passing
    // MaxUnsizedRead stops the read with an error.
    if (size == 0) {
        for (;;) {
            const std::size_t had = whole.size();
            whole.resize(had + ReadChunk);
            const ReadResult read = readFully(in.fd(), whole.data() + had, ReadChunk, had);
            if (read.error != 0)
                return FileError::system(read.error, path);
            whole.resize(had + read.bytes);
            if (whole.size() > MaxUnsizedRead)
                return FileError{FileError::Problem::SizeUnknownTooLarge, 0, path};
            if (read.bytes < ReadChunk)
                break;
        }
        size = whole.size();
    }
    const auto readAt = [&](std::uint8_t* buffer, std::size_t length, std::uint64_t offset) {
        // Reads go to the descriptor only when nothing was buffered; otherwise bytes are copied
        // from whole, cut at its end.
        if (whole.empty() && size > 0)
            return readFully(in.fd(), buffer, length, offset);
        const std::size_t n =
            std::size_t(std::min<std::uint64_t>(length, size - std::min(offset, size)));
        std::copy_n(whole.data() + offset, n, buffer);
        return ReadResult{n, 0};
    };

    HeaderBytes header{};
    const ReadResult headerRead = readAt(header.data(), header.size(), 0);
    if (headerRead.error != 0)
        return FileError::system(headerRead.error, path);
    result.facts = decodeHeader(header, size);
    const LoadPlan plan = planLoad(result.facts, rawPrgKB);
    const bool raw = result.facts.format() == RomFormat::Raw;

    std::array<PartRanges, RomPartCount> parts{};
    const Span prg = clipped(plan.prgOffset, plan.prgLength, size);
    const Span chr = clipped(plan.chrOffset, plan.chrLength, size);
    result.prgBytes = prg.end - prg.begin;
    result.chrBytes = chr.end - chr.begin;
    // If the plan puts a 16384-byte PRG at 16 and an 8192-byte CHR right after it, Rom merges to
    // 16..24592, the same as Headerless. The two then share a stream, giving four streams for five
    // parts.
    parts[std::size_t(RomPart::File)].add({0, size});
    parts[std::size_t(RomPart::Headerless)].add(
        {raw ? 0 : std::min<std::uint64_t>(HeaderSize, size), size});
    parts[std::size_t(RomPart::Rom)].add(prg);
    parts[std::size_t(RomPart::Rom)].add(chr);
    parts[std::size_t(RomPart::Prg)].add(prg);
    parts[std::size_t(RomPart::Chr)].add(chr);

    // Parts that are the same bytes share one stream.
    std::array<std::size_t, RomPartCount> streamOf{};
    std::vector<PartRanges> streams;
    for (std::size_t p = 0; p < RomPartCount; ++p) {
        const auto same = std::find(streams.begin(), streams.end(), parts[p]);
        streamOf[p] = std::size_t(same - streams.begin());
        if (same == streams.end())
            streams.push_back(parts[p]);
    }
    // Offsets where the set of streams a byte belongs to may change.
    std::vector<std::uint64_t> cuts;
    for (const PartRanges& ranges : streams)
        for (std::size_t i = 0; i < ranges.count; ++i)
            cuts.insert(cuts.end(), {ranges.spans[i].begin, ranges.spans[i].end});
    // Sorted cuts let upper_bound find the next border after any offset; duplicate cuts do no
    // harm.
    std::sort(cuts.begin(), cuts.end());

    MultiDigest digest(streams.size());
    if (digest.error())
        return digest.error();
    std::vector<std::uint8_t> buffer(
        std::min<std::uint64_t>(ReadChunk, std::max<std::uint64_t>(size, 1)));
    std::uint64_t offset = 0;
    while (offset < size) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(buffer.size(), size - offset));
        const ReadResult read = readAt(buffer.data(), want, offset);
        if (read.error != 0)
            return FileError::system(read.error, path);
        // A short read means the file shrank after its size was taken, so the digests could not
        // cover the size reported.
        if (read.bytes < want)
            return FileError{FileError::Problem::Shrunk, 0, path};
        std::uint64_t at = offset;
        const std::uint64_t chunkEnd = offset + want;
        while (at < chunkEnd) {
            // The piece runs to the next cut after at, or to the chunk's end. Every byte in it
            // therefore belongs to the same set of streams, and one update covers them all.
            const auto next = std::upper_bound(cuts.begin(), cuts.end(), at);
            const std::uint64_t pieceEnd =
                next == cuts.end() ? chunkEnd : std::min(*next, chunkEnd);
            std::uint32_t mask = 0;
            for (std::size_t s = 0; s < streams.size(); ++s)
                if (streams[s].contains(at))
                    mask |= 1u << s;
            if (mask != 0)
                digest.update(buffer.data() + (at - offset), std::size_t(pieceEnd - at), mask);
            at = pieceEnd;
        }
        offset = chunkEnd;
    }
    const std::vector<Digest> digests = digest.finish();
    // Each part takes its stream's digests, so parts that shared a stream get identical values.
    for (std::size_t p = 0; p < RomPartCount; ++p)
        result.parts[p] = digests[streamOf[p]];
    return {};
}

} // namespace kestrom
