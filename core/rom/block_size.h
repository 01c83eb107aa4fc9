#pragma once

#include <cstdint>

namespace kestrom {

// Block sizes in KiB that lists, the CLI and list files accept; an empty or 0 size box means the
// default.
inline constexpr std::uint32_t MinBlockKB = 1;
inline constexpr std::uint32_t MaxBlockKB = 9999;
inline constexpr std::uint32_t DefaultBlockKB = 8;

} // namespace kestrom
