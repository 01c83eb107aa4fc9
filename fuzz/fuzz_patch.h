#pragma once

// The body the patch fuzz targets share: any bytes as a patch of one format, inspected and applied
// to a fixed source with the input and output checks off, so the actions themselves are reached.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/patch/bps.h"
#include "core/patch/ips.h"
#include "core/patch/rom_patch.h"
#include "core/patch/ups.h"
#include "fuzz/fuzz_support.h"

namespace kestrom::fuzz {

// The source every patch is applied to; the seeds are made against it.
inline const std::vector<std::uint8_t>& patchSource()
{
    static const std::vector<std::uint8_t> source = [] {
        std::vector<std::uint8_t> bytes(4096);
        std::uint32_t state = 12345;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            // Runs and repeats beside noise, so creators find all their cases.
            bytes[i] = i % 512 < 128 ? std::uint8_t(i / 512) : std::uint8_t(state >> 24);
        }
        return bytes;
    }();
    return source;
}

// Outputs larger than this are only inspected, so each run stays quick.
inline constexpr std::uint64_t MaxFuzzOutput = 1 << 20;

inline PatchOutput applyOf(PatchFormat format, ByteSpan source, ByteSpan patch)
{
    switch (format) {
    case PatchFormat::Ips:
        return applyIps(source, patch);
    case PatchFormat::Ups:
        return applyUps(source, patch, {false, false});
    case PatchFormat::Bps:
        break;
    }
    return applyBps(source, patch, {false, false});
}

inline int fuzzPatch(PatchFormat format, const std::uint8_t* data, std::size_t size)
{
    const ByteSpan patch(data, size);
    const ByteSpan source = patchSource();
    PatchInfo info;
    const PatchError inspected = inspectPatch(patch, info);
    if (inspected && inspected.message().empty())
        fail("a refused patch gave no reason");
    if (detectPatchFormat(patch) != format)
        return 0;
    if (info.targetBytes.value_or(0) > MaxFuzzOutput ||
        info.sourceBytes.value_or(0) > MaxFuzzOutput)
        return 0;
    const PatchOutput output = applyOf(format, source, patch);
    // With the checks off, apply fails exactly on the patches inspect calls broken.
    if (bool(output.error) != bool(inspected))
        fail("apply and inspect disagree on whether the patch is broken");
    if (output.error)
        return 0;
    if (info.targetBytes && format != PatchFormat::Ips && !output.reversed &&
        output.bytes.size() != *info.targetBytes)
        fail("the output is not the size the patch states");
    if (output.bytes.size() > MaxFuzzOutput)
        return 0;
    // What was made must be made again by a patch of our own.
    const PatchMade made = createPatch(format, source, output.bytes, true);
    if (made.error)
        return 0; // IPS past 16 MiB; not reached at these sizes
    const PatchOutput again = applyOf(format, source, made.bytes);
    if (again.error || again.bytes != output.bytes)
        fail("a created patch does not give back the target");
    return 0;
}

} // namespace kestrom::fuzz
