#include "core/patch/rom_patch.h"

#include "core/hash/crc32.h"
#include "core/nes/nes_header.h"
#include "core/patch/bps.h"
#include "core/patch/ips.h"
#include "core/patch/ups.h"

namespace kestrom {

namespace {

struct Figures {
    std::uint64_t bytes = 0;
    std::uint32_t crc = 0;
};

Figures figures(ByteSpan bytes)
{
    return {bytes.size(), Crc32(bytes.data(), bytes.size())};
}

bool same(const Figures& have, const std::optional<std::uint64_t>& bytes,
          const std::optional<std::uint32_t>& crc)
{
    return bytes && crc && have.bytes == *bytes && have.crc == *crc;
}

} // namespace

ByteSpan withoutInesHeader(ByteSpan rom)
{
    if (rom.size() >= HeaderSize && hasInesMagic(rom.first<HeaderSize>()))
        return rom.subspan(HeaderSize);
    return rom;
}

PatchError inspectPatch(ByteSpan patch, PatchInfo& info)
{
    switch (detectPatchFormat(patch).value_or(PatchFormat::Bps)) {
    case PatchFormat::Ips:
        return inspectIps(patch, info);
    case PatchFormat::Ups:
        return inspectUps(patch, info);
    case PatchFormat::Bps:
        return inspectBps(patch, info);
    }
    return {};
}

PatchMade createPatch(PatchFormat format, ByteSpan source, ByteSpan target, bool linear,
                      std::string_view metadata, const PatchProgress& progress)
{
    switch (format) {
    case PatchFormat::Ips:
        return createIps(source, target);
    case PatchFormat::Ups:
        return createUps(source, target);
    case PatchFormat::Bps:
        break;
    }
    return linear ? createBpsLinear(source, target, metadata)
                  : createBpsDelta(source, target, metadata, progress);
}

RomPatchResult applyPatchToRom(ByteSpan rom, ByteSpan patch, const RomPatchOptions& options)
{
    RomPatchResult result;
    const std::optional<PatchFormat> format = detectPatchFormat(patch);
    if (!format) {
        result.error = {PatchError::Code::UnknownFormat, 0};
        return result;
    }
    result.format = *format;
    const ByteSpan data = withoutInesHeader(rom);
    const bool hasHeader = data.size() != rom.size();
    ByteSpan input = options.headerless ? data : rom;
    result.keptHeader = options.headerless && hasHeader;

    if (*format != PatchFormat::Ips) {
        PatchInfo info;
        if ((result.error = inspectPatch(patch, info)))
            return result;
        const Figures whole = figures(rom);
        const Figures tail = hasHeader ? figures(data) : whole;
        const bool ups = *format == PatchFormat::Ups;
        const auto fits = [&](const Figures& have) {
            return same(have, info.sourceBytes, info.sourceCrc) ||
                   (ups && same(have, info.targetBytes, info.targetCrc));
        };
        if (!options.headerless && !fits(whole) && hasHeader && fits(tail)) {
            input = data;
            result.keptHeader = true;
        }
        const Figures& chosen = input.size() == rom.size() ? whole : tail;
        if (!fits(chosen) && !options.ignoreChecksum) {
            const bool patchedWhole = same(whole, info.targetBytes, info.targetCrc);
            const bool patchedTail = hasHeader && same(tail, info.targetBytes, info.targetCrc);
            PatchError& error = result.error;
            if (patchedWhole || patchedTail) {
                error.code = PatchError::Code::AlreadyPatched;
                error.haveBytes = patchedWhole ? whole.bytes : tail.bytes;
                error.haveCrc = patchedWhole ? whole.crc : tail.crc;
            } else {
                error.code = PatchError::Code::SourceMismatch;
                error.needBytes = info.sourceBytes.value_or(0);
                error.needCrc = info.sourceCrc.value_or(0);
                error.haveBytes = whole.bytes;
                error.haveCrc = whole.crc;
                if (hasHeader)
                    error.dataCrc = tail.crc;
            }
            return result;
        }
    }

    const ApplyChecks checks{!options.ignoreChecksum, !options.ignoreChecksum};
    PatchOutput output;
    switch (*format) {
    case PatchFormat::Ips:
        output = applyIps(input, patch);
        break;
    case PatchFormat::Ups:
        output = applyUps(input, patch, checks);
        break;
    case PatchFormat::Bps:
        output = applyBps(input, patch, checks);
        break;
    }
    result.error = output.error;
    result.reversed = output.reversed;
    result.inputMismatch = output.inputMismatch;
    result.outputMismatch = output.outputMismatch;
    if (result.error)
        return result;
    if (result.keptHeader) {
        result.bytes.reserve(HeaderSize + output.bytes.size());
        result.bytes.assign(rom.begin(), rom.begin() + HeaderSize);
        result.bytes.insert(result.bytes.end(), output.bytes.begin(), output.bytes.end());
    } else {
        result.bytes = std::move(output.bytes);
    }
    return result;
}

} // namespace kestrom
