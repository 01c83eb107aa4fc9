#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/rom/rom_image.h"

namespace kestrom {

// The images rows draw their bytes from, by source ID: a row with no source ID names the first.
// One image converts to a set of one, so every function over rows also takes a single ROM.
class RowSources {
  public:
    RowSources(const RomImage& only) : m_sources{{std::string(), &only}} {}
    explicit RowSources(std::vector<std::pair<std::string, const RomImage*>> sources)
        : m_sources(std::move(sources))
    {
    }

    const RomImage& first() const { return *m_sources.front().second; }
    // The image `id` names (an empty ID: the first), or nullptr when no source has that ID.
    const RomImage* find(std::string_view id) const
    {
        if (id.empty())
            return m_sources.front().second;
        for (const auto& [sourceId, image] : m_sources)
            if (sourceId == id)
                return image;
        return nullptr;
    }
    std::size_t size() const { return m_sources.size(); }

  private:
    std::vector<std::pair<std::string, const RomImage*>> m_sources; // never empty
};

} // namespace kestrom
