#include "core/rows/recipe.h"

#include "core/rom/block_size.h"
#include "core/text/hex_digits.h"

#include <algorithm>
#include <charconv>
#include <memory>

namespace kestrom {

namespace {

std::optional<std::uint32_t> number(std::string_view text, std::uint32_t min, std::uint32_t max)
{
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < min ||
        value > max)
        return std::nullopt;
    return value;
}

template <class T> bool setOnce(std::optional<T>& slot, std::optional<T> value)
{
    if (slot || !value)
        return false;
    slot = std::move(value);
    return true;
}

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower;
}

// Cuts the first space-separated word off `text`.
std::string_view takeWord(std::string_view& text)
{
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    while (text.starts_with(' '))
        text.remove_prefix(1);
    return word;
}

// "ID sha1=HEX [raw-prg=KiB] PATH" into a new source of `recipe`.
bool addSource(std::string_view value, Recipe& recipe)
{
    if (recipe.sources.size() >= MaxListSources)
        return false;
    ListSource source;
    source.id = std::string(takeWord(value));
    if (!validSourceId(source.id))
        return false;
    for (const ListSource& other : recipe.sources)
        if (other.id == source.id)
            return false;
    for (;;) {
        std::string_view rest = value;
        const std::string_view word = takeWord(rest);
        if (word.starts_with("sha1=") && !source.sha1) {
            if (!isSha1Text(word.substr(5)))
                return false;
            source.sha1 = lowerCase(word.substr(5));
        } else if (word.starts_with("raw-prg=") && !source.rawPrgKB) {
            source.rawPrgKB = number(word.substr(8), 1, MaxRawPrgKB);
            if (!source.rawPrgKB)
                return false;
        } else {
            break;
        }
        value = rest;
    }
    const auto path = unescapeText(value);
    if (!path || path->empty() || path->find('\0') != std::string::npos)
        return false;
    source.path = *path;
    recipe.sources.push_back(std::move(source));
    return true;
}

} // namespace

bool validSourceId(std::string_view id)
{
    if (id.empty() || id.size() > MaxSourceIdLength)
        return false;
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-'))
            return false;
    return true;
}

std::vector<std::string> sourceIdsFor(const std::vector<std::filesystem::path>& files)
{
    const auto idChar = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    };
    std::vector<std::string> ids;
    const auto taken = [&ids](const std::string& id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    for (const std::filesystem::path& file : files) {
        std::string id;
        for (const char c : file.stem().string()) {
            if (idChar(c))
                id += c;
            else if (!id.empty() && id.back() != '_')
                id += '_';
        }
        while (!id.empty() && id.back() == '_')
            id.pop_back();
        if (id.size() > MaxSourceIdLength)
            id.resize(MaxSourceIdLength);
        if (id.empty()) {
            // A, B, … Z, then A2, B2, …: a name for a file whose name keeps nothing.
            for (std::size_t n = 0; id.empty() || taken(id); ++n)
                id =
                    std::string(1, char('A' + n % 26)) + (n < 26 ? "" : std::to_string(n / 26 + 1));
        } else if (taken(id)) {
            const std::string base = id;
            for (std::size_t n = 2; taken(id); ++n) {
                const std::string ending = "_" + std::to_string(n);
                id = base.substr(0, MaxSourceIdLength - ending.size()) + ending;
            }
        }
        ids.push_back(std::move(id));
    }
    return ids;
}

void appendEscaped(std::string& out, std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\x";
                out += "0123456789ABCDEF"[byte >> 4];
                out += "0123456789ABCDEF"[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
}

std::optional<std::string> unescapeText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'x': {
            const int high = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                return std::nullopt;
            out += char(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

std::string formatRecipe(const Recipe& recipe)
{
    std::string text;
    const auto line = [&text](std::string_view name, std::string_view value) {
        text.append(DirectivePrefix).append(1, ' ').append(name).append(1, ' ');
        text.append(value).append(1, '\n');
    };
    if (recipe.sourceSha1)
        line("source-sha1", *recipe.sourceSha1);
    if (recipe.blockKB)
        line("block-kb", std::to_string(*recipe.blockKB));
    if (recipe.rawPrgKB)
        line("raw-prg", std::to_string(*recipe.rawPrgKB));
    if (recipe.header)
        line("header", formatHeaderChoice(*recipe.header));
    for (const ListSource& source : recipe.sources) {
        std::string value = source.id;
        if (source.sha1)
            value.append(" sha1=").append(*source.sha1);
        if (source.rawPrgKB)
            value.append(" raw-prg=").append(std::to_string(*source.rawPrgKB));
        // Spaces at either end of the path are escaped, as the reader trims a line's spaces.
        std::string path;
        appendEscaped(path, source.path.string());
        std::size_t leading = 0;
        while (leading < path.size() && path[leading] == ' ')
            ++leading;
        std::size_t trailing = 0;
        while (trailing < path.size() - leading && path[path.size() - 1 - trailing] == ' ')
            ++trailing;
        value.append(1, ' ');
        for (std::size_t i = 0; i < leading; ++i)
            value.append("\\x20");
        value.append(path, leading, path.size() - leading - trailing);
        for (std::size_t i = 0; i < trailing; ++i)
            value.append("\\x20");
        line("source", value);
    }
    return text;
}

bool applyDirective(std::string_view line, Recipe& recipe, int version)
{
    if (!line.starts_with(DirectivePrefix))
        return false;
    line.remove_prefix(DirectivePrefix.size());
    while (line.starts_with(' '))
        line.remove_prefix(1);
    while (line.ends_with(' '))
        line.remove_suffix(1);
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return false;
    const std::string_view name = line.substr(0, space);
    std::string_view value = line.substr(space + 1);
    while (value.starts_with(' '))
        value.remove_prefix(1);

    if (name == "source-sha1") {
        if (!isSha1Text(value))
            return false;
        return setOnce(recipe.sourceSha1, std::optional<std::string>(lowerCase(value)));
    }
    if (name == "source")
        return version >= 3 && addSource(value, recipe);
    if (name == "block-kb")
        return setOnce(recipe.blockKB, number(value, MinBlockKB, MaxBlockKB));
    if (name == "raw-prg")
        return setOnce(recipe.rawPrgKB, number(value, 1, MaxRawPrgKB));
    if (name == "header") {
        HeaderChoice choice;
        if (parseHeaderChoice(value, choice))
            return false;
        return setOnce(recipe.header, std::optional<HeaderChoice>(choice));
    }
    return false;
}

} // namespace kestrom
