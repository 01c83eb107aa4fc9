/*
 * Turns a PNG, held in memory or read from disk, into a tile import. readPng decodes it, and its
 * callback runs checkTileSheetSize before any pixel data is decoded. importTileSheet then matches
 * the pixels against the target, and describeTileImport puts any problem into the program's words.
 * The result's message is empty exactly when the import succeeded; a file read failure sets
 * namesFile and gives no tiles.
 */
#include "core/image/tile_image.h"

#include <vector>

#include "core/image/png_reader.h"
#include "core/text/messages.h"
#include "core/util/file_read.h"

namespace kestrom {

namespace {

// Larger files cannot be images of a data area that holds at most 64 MiB of tiles.
constexpr std::uint64_t MaxImageFileBytes = std::uint64_t(2) * 1024 * 1024 * 1024;

} // namespace

TileImageRead importTileImage(std::span<const std::uint8_t> png,
                              std::span<const std::uint8_t> target, bool tall,
                              const TilePalette& palette)
{
    TileImageRead result;
    // The size check's outcome is kept in result.import, so a refused image (Refused below) is
    // described with the exact problem the check found, for example WidthNotMultiple for a width
    // of 12.
    const PngReadResult decoded = readPng(png, [&](std::size_t width, std::size_t height) {
        result.import = checkTileSheetSize(width, height, tall, target.size());
        return result.import.problem == TileImportProblem::None;
    });
    switch (decoded.problem) {
    case PngProblem::None:
        break;
    case PngProblem::NotPng:
        result.message = msg::NotPng;
        return result;
    case PngProblem::Corrupt:
        result.message = msg::pngCorrupt(decoded.detail);
        return result;
    case PngProblem::Refused:
        result.message = describeTileImport(result.import, tall);
        return result;
    }
    // importTileSheet repeats the size check and replaces result.import wholly, so nothing the
    // callback stored survives past this line.
    result.import = importTileSheet(decoded.image, target, tall, palette);
    result.message = describeTileImport(result.import, tall);
    return result;
}

TileImageRead importTileImageFile(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> target, bool tall,
                                  const TilePalette& palette)
{
    std::vector<std::uint8_t> file;
    const FileError readError = readFileChunks(
        path,
        [&file](const std::uint8_t* data, std::size_t size) {
            // Each chunk is appended to the whole file; returning true keeps the read going.
            file.insert(file.end(), data, data + size);
            return true;
        },
        MaxImageFileBytes);
    if (readError) {
        TileImageRead result;
        result.message = readError.message(msg::ReadImageFailed);
        result.namesFile = true;
        return result;
    }
    return importTileImage(file, target, tall, palette);
}

} // namespace kestrom
