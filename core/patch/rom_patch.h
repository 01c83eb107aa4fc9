#pragma once

#include <string_view>

#include "core/patch/patch_types.h"

// Patches applied to and made from whole ROM files: the format is chosen by the patch's magic or
// by the caller, and a file's 16-byte iNES header may be left out of the patch.
namespace kestrom {

struct RomPatchOptions {
    bool ignoreChecksum = false; // apply even when the ROM or the result is not what the patch says
    bool headerless = false;     // apply to the data after the ROM's iNES header, keeping it
};

struct RomPatchResult {
    ByteVector bytes;
    PatchError error;
    PatchFormat format = PatchFormat::Bps;
    bool keptHeader = false;     // applied to the data after the ROM's header, kept in front
    bool reversed = false;       // UPS applied from its output back to its input
    bool inputMismatch = false;  // applied to another input than the patch's (ignoreChecksum)
    bool outputMismatch = false; // the result is not the patch's output (ignoreChecksum)
};

// Applies `patch` to `rom`. BPS and UPS check the input's size and CRC-32: when the whole file
// does not match but the data after its iNES header does (a patch for a headerless ROM), the
// patch goes to that data and the header stays in front. A ROM that is the patch's output is
// refused as already patched (UPS applies backwards instead).
RomPatchResult applyPatchToRom(ByteSpan rom, ByteSpan patch, const RomPatchOptions& options = {});

// What the patch says about itself; fails on a broken patch.
PatchError inspectPatch(ByteSpan patch, PatchInfo& info);

// A patch from `source` to `target`. BPS is linear (`linear`) or searches for moved data,
// telling `progress` how far it is; metadata is BPS only.
PatchMade createPatch(PatchFormat format, ByteSpan source, ByteSpan target, bool linear = false,
                      std::string_view metadata = {}, const PatchProgress& progress = {});

// The ROM's data without its iNES header, when it has one; the ROM itself otherwise.
ByteSpan withoutInesHeader(ByteSpan rom);

} // namespace kestrom
