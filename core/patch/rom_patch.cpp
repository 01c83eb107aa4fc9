#include "core/patch/rom_patch.h"

#include "core/hash/crc32.h"
#include "core/nes/nes_header.h"
#include "core/patch/bps.h"
#include "core/patch/ips.h"
#include "core/patch/ups.h"
#include "core/util/atomic_file.h"
#include "core/util/file_read.h"

#include <algorithm>
#include <cctype>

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

std::optional<PatchFormat> patchFormatNamed(std::string_view name)
{
    std::string lower(name);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const PatchFormat format : {PatchFormat::Ips, PatchFormat::Bps, PatchFormat::Ups})
        if (lower == patchFormatKey(format))
            return format;
    return std::nullopt;
}

PatchFormat patchFormatForPath(const std::filesystem::path& path)
{
    const std::string extension = path.extension().string();
    if (extension.size() < 2)
        return PatchFormat::Bps;
    return patchFormatNamed(std::string_view(extension).substr(1)).value_or(PatchFormat::Bps);
}

FileError readWholeFile(const std::filesystem::path& path, ByteVector& bytes)
{
    bytes.clear();
    // The size the file has now, so the bytes are read into one allocation.
    if (const InputFile file(path); file.isOpen())
        bytes.reserve(
            static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), MaxPatchOutput)));
    FileError error = readFileChunks(
        path,
        [&bytes](const std::uint8_t* data, std::size_t length) {
            bytes.insert(bytes.end(), data, data + length);
            return true;
        },
        MaxPatchOutput);
    if (error.problem == FileError::Problem::Empty)
        return {};
    return error;
}

bool writeWholeFile(const std::filesystem::path& path, ByteSpan bytes, MessageSink& sink)
{
    AtomicFile file;
    if (!file.open(path)) {
        sink.show(file.error().message(msg::CreateFileFailed));
        return false;
    }
    if (!file.write(bytes.data(), bytes.size()) || !file.commit()) {
        sink.show(file.error().message(msg::WriteFileFailed));
        return false;
    }
    if (file.warning())
        sink.show(file.warning().message(msg::FolderNotSynced));
    return true;
}

std::string msg::patchInputsEqual(bool data)
{
    return std::string("两个文件") + (data ? "的数据" : "") + "相同: 补丁不含任何改动";
}

std::vector<std::string> msg::patchApplyNotes(const RomPatchResult& result, std::string_view name,
                                              const RomPatchOptions& options)
{
    const std::string named(name);
    std::vector<std::string> notes;
    if (result.keptHeader && !options.headerless)
        notes.push_back(named +
                        ": 补丁是为无文件头的ROM做的: 已应用到文件头之后的数据, 保留了ROM的文件头");
    if (result.reversed)
        notes.push_back(named + ": 这个ROM是补丁的输出: 已反向应用UPS补丁, 得到原来的ROM");
    if (result.inputMismatch)
        notes.push_back("警告: " + named +
                        ": 这个ROM不是补丁要求的文件, 已按 --ignore-checksum 应用");
    if (result.outputMismatch)
        notes.push_back("警告: " + named + ": 结果与补丁记录的CRC32不符 (--ignore-checksum)");
    return notes;
}

} // namespace kestrom
