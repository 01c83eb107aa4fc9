#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/block_row.h"

namespace kestrom {

// Appends one row as a list-file line: the four texts separated by tabs, ending in LF.
template <class String>
void AppendRowLine(String& out, const BlockRow& row)
{
    out.append(row.index).append(1, '\t').append(row.crc).append(1, '\t');
    out.append(row.size).append(1, '\t').append(row.kind).append(1, '\n');
}

// A whole list file: a comment line naming the format and `sourceName`, then one line per row.
std::string FormatRowList(std::span<const BlockRow> rows, std::string_view sourceName);

struct RowListResult {
    bool ok = false;
    std::vector<BlockRow> rows;
    std::vector<std::size_t> lines; // the file's line number (from 1) of each row
    std::size_t errorLine = 0; // the first bad line (from 1); 0 when the file could not be read
    std::string message;       // the user-facing reason when !ok
};

// Reads list-file text; any bad line refuses the whole list.
RowListResult ParseRowList(std::string_view text);
RowListResult ReadRowListFile(const std::filesystem::path& path);

// Writes a list file atomically (an existing file stays as it was on failure).
bool WriteRowListFile(const std::filesystem::path& path, std::span<const BlockRow> rows,
                      std::string_view sourceName);

} // namespace kestrom
