#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/rows/block_row.h"
#include "core/rows/recipe.h"
#include "core/util/file_read.h"

namespace kestrom {

// The most a list file may hold; larger ones are refused before they are read (by size) or as
// soon as a limit is passed, so memory stays bounded. Real lists have some thousand rows.
inline constexpr std::size_t MaxListRows = 1024 * 1024;
inline constexpr std::uint64_t MaxListBytes = 64 * 1024 * 1024;
// A row line is at most this long; comment lines may be of any length.
inline constexpr std::size_t MaxRowLineBytes = 1024;
// A directive line (a source line holds a path) is at most this long.
inline constexpr std::size_t MaxDirectiveLineBytes = 20 * 1024;

// Appends one row as a list-file line: the four texts separated by tabs, then the source ID
// when the row names one, ending in LF.
template <class String> void appendRowLine(String& out, RowView row)
{
    out.append(row.index).append(1, '\t').append(row.crc).append(1, '\t');
    out.append(row.size).append(1, '\t').append(row.kind);
    if (!row.source.empty())
        out.append(1, '\t').append(row.source);
    out.append(1, '\n');
}

// A whole list file: a comment line naming the format and `sourceName` (control characters and
// backslashes escaped as \n, \t, \xHH, \\), then one line per row.
// With a recipe it is a version 2 file: the version line, the comment, then the directives; a
// recipe with sources makes it version 3 (rows may then name their source).
std::string formatRowList(std::span<const BlockRow> rows, std::string_view sourceName,
                          const Recipe* recipe = nullptr);

// Rows read from a list file, kept compactly: the rows' lines one after another in large pieces
// of text, and per row where its line starts and its line number in the file (8 bytes).
class RowList {
  public:
    std::size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    RowView operator[](std::size_t i) const;
    // The file's line number (from 1) of row `i`.
    std::size_t line(std::size_t i) const { return m_rows[i].line; }
    std::vector<BlockRow> toRows() const;

    // Adds a row from its line "INDEX\tCRC\tSIZE\tKIND" (at most MaxRowLineBytes long).
    void append(std::string_view rowLine, std::uint32_t lineNumber);
    void clear();

  private:
    static constexpr std::size_t ChunkBytes = 64 * 1024;
    struct Entry {
        std::uint32_t start; // chunk * ChunkBytes + offset; the line ends at its '\n'
        std::uint32_t line;
    };
    std::vector<Entry> m_rows;
    std::vector<std::unique_ptr<char[]>> m_chunks;
    std::size_t m_chunkUsed = ChunkBytes;
};

struct RowListResult {
    bool ok = false;
    RowList rows;
    std::size_t errorLine = 0; // the first bad line (from 1); 0 when the problem is the file's
    std::string message;       // the user-facing reason when !ok
    int version = 1;           // 2 or 3 when the file begins with that version line
    Recipe recipe;             // version 2 directives
};

// Reads list-file text as it arrives, line by line; any bad line refuses the whole list.
RowListResult parseRowList(std::string_view text);
// Reads a list file in pieces (never whole), up to MaxListBytes of the size it had when opened.
// Relative source paths come back resolved against the list's folder.
RowListResult readRowListFile(const std::filesystem::path& path);

// How a list at `list` names `source`: relative to the list's folder when the file lies under
// it, else absolute.
std::filesystem::path pathFromList(const std::filesystem::path& list,
                                   const std::filesystem::path& source);

// Writes a list file atomically (an existing file stays as it was on failure); source paths are
// written as pathFromList gives them.
FileError writeRowListFile(const std::filesystem::path& path, std::span<const BlockRow> rows,
                           std::string_view sourceName, const Recipe* recipe = nullptr);

} // namespace kestrom
