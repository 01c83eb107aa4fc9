#pragma once

#include <functional>
#include <string_view>

#include "core/patch/patch_types.h"

// BPS: "BPS1", source, target and metadata sizes, the metadata, actions (SourceRead, TargetRead,
// SourceCopy, TargetCopy with signed relative offsets), then the CRC-32s of source, target and
// patch, little-endian.
namespace kestrom {

// The action kinds, as the low 2 bits of an action's number.
enum class BpsAction : std::uint8_t {
    SourceRead = 0,
    TargetRead = 1,
    SourceCopy = 2,
    TargetCopy = 3
};

// A patch from `source` to `target` with `metadata` (any bytes, conventionally UTF-8 text).
// Linear: unchanged bytes in place and new bytes, with runs copied from the target (fast).
PatchMade createBpsLinear(ByteSpan source, ByteSpan target, std::string_view metadata = {});
// Delta: also finds data that moved or repeats (swapped, moved or repeated banks) in the source
// and in the target written so far, by hashing fixed-size windows and extending matches both
// ways. Memory beside the inputs: two tables of about a quarter of the input sizes.
// `progress`, when set, hears how many target bytes are done about every MiB.
PatchMade createBpsDelta(ByteSpan source, ByteSpan target, std::string_view metadata = {},
                         const PatchProgress& progress = {});

// Applies the actions to `source`; the output's CRC-32 is checked before it is handed back.
PatchOutput applyBps(ByteSpan source, ByteSpan patch, ApplyChecks checks = {});
// Sizes, CRC-32s, metadata, actions per kind and every copy's source; fails on a broken patch
// as applyBps would (bad magic, cut short, bad patch CRC, an action outside the files). Without
// `actions` only the sizes, CRC-32s and metadata are read, and the actions are not walked.
PatchError inspectBps(ByteSpan patch, PatchInfo& info, bool actions = true);

} // namespace kestrom
