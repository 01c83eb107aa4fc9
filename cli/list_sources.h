#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hash/digest_error.h"
#include "core/rom/rom_image.h"
#include "core/rows/recipe.h"
#include "core/rows/row_sources.h"

namespace kestrom::cli {

inline constexpr std::string_view UseIgnoreSource = "（加 --ignore-source 仍然写出）";
inline constexpr std::string_view ListNamesNoRom =
    "列表文件没有记录来源 (第 1、2 版列表): 请在列表文件前给出 ROM 文件";

// How a command takes a list's sources: `rom` stands for the first source of a version 3 list and
// is the only ROM of a version 1 or 2 list; `sourcePaths` ("ID=PATH") replace a source's path.
struct ListSourceOptions {
    const std::filesystem::path* rom = nullptr;
    std::vector<std::string> sourcePaths;
    std::optional<std::uint32_t> rawPrgKB;
    bool ignoreSource = false; // load sources whose SHA-1 differs from the list's
};

// The images a list draws on: the given ROM alone for a version 1 or 2 list; for version 3 every
// source it names, from its own line or --source, checked against its SHA-1.
class ListSourceImages {
  public:
    // Loads them; false, after saying why on `err`, when one cannot be loaded or differs.
    bool load(const ListSourceOptions& options, const Recipe& recipe, std::ostream& err);
    RowSources sources() const { return m_sources ? *m_sources : RowSources(*m_images.front()); }

  private:
    // Whether a source's digest is the one the list gives; `path` names the source of a version 3
    // list in the refusal.
    static bool checkSha1(const Sha1Result& sha1, const std::optional<std::string>& expected,
                          const ListSourceOptions& options, const std::string* id,
                          const std::filesystem::path* path, std::ostream& err);

    std::vector<std::unique_ptr<RomImage>> m_images;
    std::optional<RowSources> m_sources;
};

} // namespace kestrom::cli
