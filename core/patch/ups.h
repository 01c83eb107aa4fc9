#pragma once

#include "core/patch/patch_types.h"

// UPS: "UPS1", input and output sizes, hunks of a skip count and XOR bytes ending in 0x00, then
// the CRC-32s of input, output and patch. The input reads as followed by zeros; because the hunks
// are XOR, the patch turns the output back into the input too.
namespace kestrom {

PatchMade createUps(ByteSpan source, ByteSpan target);
// Applies forwards when `input` is the patch's input, backwards when it is the output (`reversed`
// set). With the input check off, an input that is neither is patched forwards.
PatchOutput applyUps(ByteSpan input, ByteSpan patch, ApplyChecks checks = {});
// Sizes, CRC-32s and hunks; fails on a broken patch (bad magic, cut short, bad patch CRC).
// Without `hunks` only the sizes and CRC-32s are read.
PatchError inspectUps(ByteSpan patch, PatchInfo& info, bool hunks = true);

} // namespace kestrom
