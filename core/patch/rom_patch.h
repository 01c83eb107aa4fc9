#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/patch/patch_types.h"
#include "core/text/messages.h"
#include "core/util/file_error.h"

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

// The format named "ips", "bps" or "ups" (any case).
std::optional<PatchFormat> patchFormatNamed(std::string_view name);
// The format a patch file's extension names (.ips .bps .ups), else BPS.
PatchFormat patchFormatForPath(const std::filesystem::path& path);

// Reads a whole ROM or patch file, up to MaxPatchOutput bytes; an empty file reads as no bytes.
FileError readWholeFile(const std::filesystem::path& path, ByteVector& bytes);
// Replaces `path` with `bytes` in one step; the reason goes to `sink` when it fails, and the
// folder-sync warning when only that failed. True when the file is in place.
bool writeWholeFile(const std::filesystem::path& path, ByteSpan bytes, MessageSink& sink);

// The words patching says beside its results, the same in the window and the CLI.
namespace msg {
inline constexpr std::string_view ReadPatchFailed = "读取补丁失败";
inline constexpr std::string_view ReadFileFailed = "读取文件失败";
// The two inputs of a new patch are equal (`data`: without their headers).
std::string patchInputsEqual(bool data);
// What applying the patch called `name` did besides patching: a header kept in front, a UPS
// applied backwards, checks that failed while switched off (`--ignore-checksum`). One line each.
std::vector<std::string> patchApplyNotes(const RomPatchResult& result, std::string_view name,
                                         const RomPatchOptions& options);
} // namespace msg

} // namespace kestrom
