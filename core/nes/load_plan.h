#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/nes/nes_header.h"
#include "core/util/units.h"

namespace kestrom {

inline constexpr std::size_t DataAreaSize = 64 * MiB;
inline constexpr std::size_t RegionSize = 32 * MiB; // PrgRegion, then ChrRegion

// Where the loader takes PRG and CHR from: file offsets and lengths as declared, each cut to
// RegionSize (raw data: up to 64 MiB from the start as PRG). Reads stop at the end of the file.
struct LoadPlan {
    std::uint64_t prgOffset = 0;
    std::uint64_t prgLength = 0;
    std::uint64_t chrOffset = 0;
    std::uint64_t chrLength = 0;
};
// The plan for a decoded header (and for raw data split at `rawPrgKB`, as ReadRomFile takes it);
// appends a warning to `facts` for each region cut short.
LoadPlan planLoad(HeaderFacts& facts, std::optional<std::uint32_t> rawPrgKB = std::nullopt);

} // namespace kestrom
