/*
 * Writes a copy of a ROM file with imported tile bytes placed at a file offset, and describes or
 * previews such an import. writeTilesIntoCopy streams four parts into an AtomicFile in order: the
 * source's head, any zero gap, the import bytes and the source's tail. The AtomicFile replaces the
 * output only on commit. message turns the failure kind and its errors into text.
 */
#include "core/rom/tile_copy.h"

#include <algorithm>

#include "core/nes/tile_codec.h"
#include "core/text/messages.h"
#include "core/util/atomic_file.h"
#include "core/util/file_read.h"

namespace kestrom {

std::string TileCopyResult::message() const
{
    // OpenRom and CreateFile give one line. WriteFile falls through to a line for the error, when
    // there is one, followed by a line naming the output.
    switch (failure) {
    case Failure::None:
        return {};
    case Failure::OpenRom:
        return error.message(msg::OpenRomFailed);
    case Failure::CreateFile:
        return error.message(msg::CreateFileFailed);
    case Failure::WriteFile:
        break;
    }
    std::string text;
    if (error)
        text.append(error.message(msg::WriteFileFailed)).append("\n");
    return text.append(msg::SaveFileFailed).append(": ").append(output.string());
}

TileCopyResult writeTilesIntoCopy(const std::filesystem::path& rom,
                                  const std::filesystem::path& output, std::uint64_t fileOffset,
                                  const TileImport& import)
{
    TileCopyResult result;
    result.output = output;
    InputFile input(rom);
    if (!input.isOpen()) {
        result.failure = TileCopyResult::Failure::OpenRom;
        result.error = input.error();
        return result;
    }
    const std::uint64_t fileSize = input.size();
    std::uint64_t length = import.bytes.size();
    // An import running past the file's end is cut to the longer of its part inside the file and
    // the end of the last changed tile. Example: a 4096-byte file, offset 4000, 256 import bytes
    // and changed tiles ending 64 bytes in give max(96, 64) = 96 bytes, so the file keeps its
    // size.
    if (fileOffset + length > fileSize) {
        const std::uint64_t inFile = fileSize > fileOffset ? fileSize - fileOffset : 0;
        const std::uint64_t changedEnd =
            import.changedTiles.empty()
                ? 0
                : std::min<std::uint64_t>(length, (import.changedTiles.back() + 1) * TileBytes);
        length = std::max(inFile, changedEnd);
    }

    AtomicFile file;
    if (!file.open(output)) {
        result.failure = TileCopyResult::Failure::CreateFile;
        result.error = file.error();
        return result;
    }
    // Bytes before the offset, but never more than the whole file.
    const std::uint64_t head = std::min(fileOffset, fileSize);
    bool ok = file.copyFrom(input.fd(), 0, head);
    // An offset past the end of the file is filled with zeros so the import lands at its offset;
    // there is no padding when nothing is to be written.
    if (ok && length > 0 && fileOffset > fileSize) {
        const std::vector<std::uint8_t> gap(fileOffset - fileSize, 0);
        ok = file.write(gap.data(), gap.size());
    }
    ok = ok && file.write(import.bytes.data(), length);
    // The source after the written bytes is copied unchanged; nothing is copied when the write
    // reached or passed the end of the file.
    if (ok && fileOffset + length < fileSize)
        ok = file.copyFrom(input.fd(), fileOffset + length, fileSize - fileOffset - length);
    // A failed step skips commit, so an existing output stays as it was.
    if (!ok || !file.commit()) {
        result.failure = TileCopyResult::Failure::WriteFile;
        result.error = file.error();
        return result;
    }
    result.warning = file.warning();
    return result;
}

std::string describeTileChanges(const TileImport& import, std::uint64_t fileOffset)
{
    if (import.changedTiles.empty())
        return std::string(msg::TilesUnchanged);
    const std::uint64_t first = fileOffset + import.changedTiles.front() * TileBytes;
    // The end is capped at the import size; it is shown inclusive, hence end - 1.
    const std::uint64_t end =
        fileOffset +
        std::min<std::uint64_t>(import.bytes.size(), (import.changedTiles.back() + 1) * TileBytes);
    return msg::tilesChanged(import.changedTiles.size(), import.tiles, first, end - 1);
}

std::vector<std::uint8_t> importedTiles(std::span<const std::uint8_t> target,
                                        const TileImport& import)
{
    // Starting from the target keeps any tail the import does not reach; import bytes beyond the
    // target's length are dropped.
    std::vector<std::uint8_t> bytes(target.begin(), target.end());
    std::copy_n(import.bytes.begin(), std::min(import.bytes.size(), bytes.size()), bytes.begin());
    return bytes;
}

} // namespace kestrom
