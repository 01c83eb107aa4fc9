#include "core/row_list.h"

#include "core/file_io.h"
#include "core/messages.h"

namespace kestrom {

namespace {

constexpr std::string_view FormatComment = "# Kestrom 块列表 v1";

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool allHex(std::string_view s, std::size_t minDigits, std::size_t maxDigits)
{
    if (s.size() < minDigits || s.size() > maxDigits)
        return false;
    for (char c : s)
        if (!isHex(c))
            return false;
    return true;
}

// Decimal 1..9999, leading zeros allowed, optionally followed by "(" 1-8 hex digits ")".
bool validSize(std::string_view s)
{
    std::size_t digits = 0;
    unsigned long value = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') {
        value = value * 10 + unsigned(s[digits] - '0');
        if (value > 9999)
            return false;
        ++digits;
    }
    if (digits == 0 || value == 0)
        return false;
    const std::string_view rest = s.substr(digits);
    if (rest.empty())
        return true;
    return rest.size() >= 3 && rest.front() == '(' && rest.back() == ')' &&
           allHex(rest.substr(1, rest.size() - 2), 1, 8);
}

bool parseLine(std::string_view line, BlockRow& row)
{
    std::string_view fields[4];
    std::size_t count = 0;
    for (;;) {
        const std::size_t tab = line.find('\t');
        if (count == 4)
            return false;
        fields[count++] = line.substr(0, tab);
        if (tab == std::string_view::npos)
            break;
        line.remove_prefix(tab + 1);
    }
    if (count != 4)
        return false;
    const auto [index, crc, size, kind] = fields;
    if (kind == "H") {
        if (index != "00" || crc != "NES.HEAD" || size != "??")
            return false;
    } else if (kind == "P" || kind == "C") {
        if (!allHex(index, 1, 8) || !allHex(crc, 8, 8) || !validSize(size))
            return false;
    } else {
        return false;
    }
    row = {std::string(index), std::string(crc), std::string(size), std::string(kind)};
    return true;
}

} // namespace

std::string FormatRowList(std::span<const BlockRow> rows, std::string_view sourceName)
{
    std::string text(FormatComment);
    text.append(" 源文件: ").append(sourceName).append(1, '\n');
    for (const BlockRow& row : rows)
        AppendRowLine(text, row);
    return text;
}

RowListResult ParseRowList(std::string_view text)
{
    RowListResult result;
    // A byte-order mark some editors put in front of UTF-8 text is not part of the first line.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        BlockRow row;
        if (!parseLine(line, row)) {
            result.rows.clear();
            result.lines.clear();
            result.errorLine = lineNumber;
            result.message = msg::listLineInvalid(lineNumber);
            return result;
        }
        result.rows.push_back(std::move(row));
        result.lines.push_back(lineNumber);
    }
    result.ok = true;
    return result;
}

RowListResult ReadRowListFile(const std::filesystem::path& path)
{
    std::string text;
    if (!ReadWholeFile(path, text)) {
        RowListResult result;
        result.message = msg::OpenListFailed;
        return result;
    }
    return ParseRowList(text);
}

bool WriteRowListFile(const std::filesystem::path& path, std::span<const BlockRow> rows,
                      std::string_view sourceName)
{
    AtomicFile file;
    if (!file.open(path))
        return false;
    const std::string text = FormatRowList(rows, sourceName);
    file.write(text.data(), text.size());
    return file.commit();
}

} // namespace kestrom
