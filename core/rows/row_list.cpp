#include "core/rows/row_list.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/rom/block_catalog.h"
#include "core/text/hex_digits.h"
#include "core/text/messages.h"
#include "core/util/atomic_file.h"

namespace kestrom {

namespace {

constexpr std::string_view FormatComment = "# Kestrom 块列表 v1";
constexpr std::string_view FormatComment2 = "# Kestrom 块列表 v2";
constexpr std::string_view FormatComment3 = "# Kestrom 块列表 v3";
// The start of a version line; versions 2 and 3 are known.
constexpr std::string_view VersionLinePrefix = "#! kestrom-list";
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// Decimal 1..9999, leading zeros allowed, optionally followed by "(" 1-8 hex digits ")".
bool validSize(std::string_view s)
{
    std::size_t digits = 0;
    unsigned long value = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') {
        value = value * 10 + unsigned(s[digits] - '0');
        if (value > MaxBlockKB)
            return false;
        ++digits;
    }
    if (digits == 0 || value == 0)
        return false;
    const std::string_view rest = s.substr(digits);
    if (rest.empty())
        return true;
    return rest.size() >= 3 && rest.front() == '(' && rest.back() == ')' &&
           isHexText(rest.substr(1, rest.size() - 2), 1, 8);
}

// Splits a line at its tabs into four texts, or five where the last names the row's source;
// the number of fields, 0 for any other count.
std::size_t splitFields(std::string_view line, RowView& row)
{
    std::string_view fields[5];
    std::size_t count = 0;
    for (;;) {
        const std::size_t tab = line.find('\t');
        if (count == 5)
            return 0;
        fields[count++] = line.substr(0, tab);
        if (tab == std::string_view::npos)
            break;
        line.remove_prefix(tab + 1);
    }
    if (count < 4)
        return 0;
    row = {fields[0], fields[1], fields[2], fields[3], fields[4]};
    return count;
}

// A row line of a list of `version`; in version 3 a fifth field names one of `sources`.
bool validRow(std::string_view line, int version, const std::vector<ListSource>& sources)
{
    RowView row;
    const std::size_t fields = splitFields(line, row);
    if (fields == 0)
        return false;
    if (fields == 5) {
        if (version < 3 || std::none_of(sources.begin(), sources.end(),
                                        [&](const ListSource& s) { return s.id == row.source; }))
            return false;
    }
    if (row.kind == "H")
        return row.index == "00" && row.crc == "NES.HEAD" && row.size == "??";
    if (row.kind == "P" || row.kind == "C")
        return isHexText(row.index, 1, 8) && isHexText(row.crc, 8, 8) && validSize(row.size);
    return false;
}

// Takes list-file text in pieces of any size and checks each line as soon as it is complete.
// Only row lines are kept (compactly); comment lines are skipped however long they are.
class RowListParser {
  public:
    // False once the list has been refused; later pieces are then ignored.
    bool feed(std::string_view bytes)
    {
        if (m_failed)
            return false;
        m_bytes += bytes.size();
        if (m_bytes > MaxListBytes)
            return tooLarge();
        while (!bytes.empty()) {
            const std::size_t end = bytes.find('\n');
            const std::string_view piece = bytes.substr(0, end);
            if (!m_skipping && !take(piece))
                return false;
            if (end == std::string_view::npos)
                break;
            bytes.remove_prefix(end + 1);
            if (!endLine())
                return false;
        }
        return true;
    }

    RowListResult finish()
    {
        if (!m_failed && (!m_line.empty() || m_skipping))
            endLine();
        if (!m_failed)
            m_result.ok = true;
        return std::move(m_result);
    }

  private:
    // The line as written, without the byte-order mark some editors put in front of a file.
    std::string_view lineText() const
    {
        std::string_view text = m_line;
        if (m_lineNumber == 0 && text.starts_with(ByteOrderMark))
            text.remove_prefix(ByteOrderMark.size());
        return text;
    }

    bool take(std::string_view piece)
    {
        // The line's first bytes say what it is: a directive may be longer than a row, as a
        // source line holds a path (escaped, up to four bytes a byte).
        const std::size_t head = ByteOrderMark.size() + DirectivePrefix.size();
        if (m_line.size() < head) {
            const std::size_t n = std::min(piece.size(), head - m_line.size());
            m_line.append(piece.substr(0, n));
            piece.remove_prefix(n);
        }
        const bool directive = m_result.version >= 2 && lineText().starts_with(DirectivePrefix);
        const std::size_t limit = directive ? MaxDirectiveLineBytes : MaxRowLineBytes + 1;
        if (m_line.size() + piece.size() <= limit) {
            m_line.append(piece);
            return true;
        }
        // Too long: a comment is skipped to its end, anything else is refused now.
        if (!lineText().starts_with('#') || directive)
            return refuse(msg::listLineInvalid(m_lineNumber + 1), m_lineNumber + 1);
        m_line.clear();
        m_skipping = true;
        return true;
    }

    bool endLine()
    {
        std::string_view line = lineText();
        ++m_lineNumber;
        if (m_skipping) {
            m_skipping = false;
            return true;
        }
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // The first line says whether '#!' lines are directives (version 2) or comments.
        if (m_lineNumber == 1 && line.starts_with(VersionLinePrefix)) {
            if (line == ListVersion2Line)
                m_result.version = 2;
            else if (line == ListVersion3Line)
                m_result.version = 3;
            else
                return refuse(msg::listLineInvalid(m_lineNumber), m_lineNumber);
        } else if (m_result.version >= 2 && line.starts_with(DirectivePrefix)) {
            if (!m_result.rows.empty() || !applyDirective(line, m_result.recipe, m_result.version))
                return refuse(msg::listLineInvalid(m_lineNumber), m_lineNumber);
        } else if (!line.empty() && line.front() != '#') {
            if (line.size() > MaxRowLineBytes ||
                !validRow(line, m_result.version, m_result.recipe.sources))
                return refuse(msg::listLineInvalid(m_lineNumber), m_lineNumber);
            if (m_result.rows.size() == MaxListRows)
                return tooLarge();
            m_result.rows.append(line, static_cast<std::uint32_t>(m_lineNumber));
        }
        m_line.clear();
        return true;
    }

    bool tooLarge() { return refuse(msg::listTooLarge(MaxListRows, MaxListBytes), 0); }

    bool refuse(std::string message, std::size_t line)
    {
        m_failed = true;
        m_result.rows.clear();
        m_result.recipe = {};
        m_result.errorLine = line;
        m_result.message = std::move(message);
        return false;
    }

    RowListResult m_result;
    std::string m_line; // the line being read, up to one byte more than a row or directive may have
    bool m_skipping = false;
    bool m_failed = false;
    std::uint64_t m_bytes = 0;
    std::size_t m_lineNumber = 0; // lines completed so far
};

} // namespace

RowView RowList::operator[](std::size_t i) const
{
    const Entry entry = m_rows[i];
    const char* text = m_chunks[entry.start / ChunkBytes].get() + entry.start % ChunkBytes;
    const auto* end = static_cast<const char*>(std::memchr(text, '\n', MaxRowLineBytes + 1));
    RowView row;
    splitFields(std::string_view(text, static_cast<std::size_t>(end - text)), row);
    return row;
}

std::vector<BlockRow> RowList::toRows() const
{
    std::vector<BlockRow> rows;
    rows.reserve(size());
    for (std::size_t i = 0; i < size(); ++i)
        rows.push_back((*this)[i].toRow());
    return rows;
}

void RowList::append(std::string_view rowLine, std::uint32_t lineNumber)
{
    if (rowLine.size() > MaxRowLineBytes || rowLine.find('\n') != std::string_view::npos)
        throw std::invalid_argument("RowList::append: not a row line");
    if (m_chunkUsed + rowLine.size() + 1 > ChunkBytes) {
        if (m_chunks.size() >= UINT32_MAX / ChunkBytes)
            throw std::length_error("RowList::append: too many rows");
        m_chunks.push_back(std::make_unique_for_overwrite<char[]>(ChunkBytes));
        m_chunkUsed = 0;
    }
    char* at = m_chunks.back().get() + m_chunkUsed;
    std::memcpy(at, rowLine.data(), rowLine.size());
    at[rowLine.size()] = '\n';
    m_rows.push_back(
        {static_cast<std::uint32_t>((m_chunks.size() - 1) * ChunkBytes + m_chunkUsed), lineNumber});
    m_chunkUsed += rowLine.size() + 1;
}

void RowList::clear()
{
    m_rows = std::vector<Entry>();
    m_chunks = std::vector<std::unique_ptr<char[]>>();
    m_chunkUsed = ChunkBytes;
}

std::string formatRowList(std::span<const BlockRow> rows, std::string_view sourceName,
                          const Recipe* recipe)
{
    std::string text;
    if (recipe != nullptr && !recipe->sources.empty())
        text.append(ListVersion3Line).append(1, '\n').append(FormatComment3);
    else if (recipe != nullptr)
        text.append(ListVersion2Line).append(1, '\n').append(FormatComment2);
    else
        text.append(FormatComment);
    text.append(" 源文件: ");
    appendEscaped(text, sourceName);
    text.append(1, '\n');
    if (recipe != nullptr)
        text.append(formatRecipe(*recipe));
    for (const BlockRow& row : rows)
        appendRowLine(text, row);
    return text;
}

std::filesystem::path pathFromList(const std::filesystem::path& list,
                                   const std::filesystem::path& source)
{
    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::absolute(list, ec).parent_path().lexically_normal();
    const std::filesystem::path file = std::filesystem::absolute(source, ec).lexically_normal();
    if (ec)
        return source;
    const std::filesystem::path relative = file.lexically_relative(folder);
    if (relative.empty() || *relative.begin() == "..")
        return file;
    return relative;
}

RowListResult parseRowList(std::string_view text)
{
    RowListParser parser;
    parser.feed(text);
    return parser.finish();
}

RowListResult readRowListFile(const std::filesystem::path& path)
{
    RowListParser parser;
    const FileError error = readFileChunks(
        path,
        [&](const std::uint8_t* p, std::size_t n) {
            return parser.feed(std::string_view(reinterpret_cast<const char*>(p), n));
        },
        MaxListBytes);
    RowListResult result = parser.finish();
    if (error) {
        result.ok = false;
        result.rows.clear();
        result.errorLine = 0;
        result.message =
            error.problem == FileError::Problem::TooLarge
                ? msg::fileFailed(msg::listTooLarge(MaxListRows, MaxListBytes), path.string(), {})
                : error.message(msg::OpenListFailed);
    }
    // Source paths are written relative to the list's folder when the ROM lies under it.
    for (ListSource& source : result.recipe.sources)
        if (source.path.is_relative())
            source.path = (path.parent_path() / source.path).lexically_normal();
    return result;
}

FileError writeRowListFile(const std::filesystem::path& path, std::span<const BlockRow> rows,
                           std::string_view sourceName, const Recipe* recipe)
{
    AtomicFile file;
    if (!file.open(path))
        return file.error();
    std::string text;
    if (recipe != nullptr && !recipe->sources.empty()) {
        Recipe relative = *recipe;
        for (ListSource& source : relative.sources)
            source.path = pathFromList(path, source.path);
        text = formatRowList(rows, sourceName, &relative);
    } else {
        text = formatRowList(rows, sourceName, recipe);
    }
    file.write(text.data(), text.size());
    file.commit();
    return file.error();
}

} // namespace kestrom
