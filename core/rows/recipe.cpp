#include "core/rows/recipe.h"

#include "core/rom/block_size.h"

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

bool isSha1(std::string_view text)
{
    if (text.size() != 40)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

template <class T> bool setOnce(std::optional<T>& slot, std::optional<T> value)
{
    if (slot || !value)
        return false;
    slot = std::move(value);
    return true;
}

} // namespace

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
    return text;
}

bool applyDirective(std::string_view line, Recipe& recipe)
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
        if (!isSha1(value))
            return false;
        std::string sha1(value);
        for (char& c : sha1)
            if (c >= 'A' && c <= 'F')
                c = char(c - 'A' + 'a');
        return setOnce(recipe.sourceSha1, std::optional<std::string>(std::move(sha1)));
    }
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
