#include "core/patch/ups.h"

#include <algorithm>

#include "core/hash/crc32.h"

namespace kestrom {

namespace {

using patch_detail::readLe32;
using patch_detail::readNumber;
using patch_detail::writeLe32;
using patch_detail::writeNumber;

constexpr std::string_view UpsMagic = "UPS1";
constexpr std::size_t FooterBytes = 12;

struct UpsHeader {
    std::uint64_t inputBytes = 0;
    std::uint64_t outputBytes = 0;
    std::uint32_t inputCrc = 0;
    std::uint32_t outputCrc = 0;
    std::size_t hunksAt = 0;
    std::size_t hunksEnd = 0;
};

// Checks magic, footer and patch CRC and reads the sizes.
PatchError readHeader(ByteSpan patch, UpsHeader& header)
{
    if (detectPatchFormat(patch) != PatchFormat::Ups)
        return {PatchError::Code::UnknownFormat, 0};
    if (patch.size() < UpsMagic.size() + FooterBytes)
        return {PatchError::Code::CutShort, UpsMagic.size()};
    header.hunksEnd = patch.size() - FooterBytes;
    const std::uint32_t stored = readLe32(patch, patch.size() - 4);
    const std::uint32_t actual = Crc32(patch.data(), patch.size() - 4);
    if (stored != actual) {
        PatchError error{PatchError::Code::BadPatchCrc, patch.size() - 4};
        error.needCrc = stored;
        error.haveCrc = actual;
        return error;
    }
    PatchError error;
    std::size_t pos = UpsMagic.size();
    if (!readNumber(patch, pos, header.hunksEnd, header.inputBytes, error) ||
        !readNumber(patch, pos, header.hunksEnd, header.outputBytes, error))
        return error;
    header.hunksAt = pos;
    header.inputCrc = readLe32(patch, header.hunksEnd);
    header.outputCrc = readLe32(patch, header.hunksEnd + 4);
    return {};
}

// Calls `hunk(position, xorBytes, length)` for each hunk; the length excludes the closing 0x00.
// A hunk's bytes lie within the longer of the two files (its closing byte may sit just past).
template <typename Hunk> PatchError walkHunks(ByteSpan patch, const UpsHeader& header, Hunk hunk)
{
    const std::uint64_t limit = std::max(header.inputBytes, header.outputBytes);
    std::size_t pos = header.hunksAt;
    std::uint64_t at = 0;
    PatchError error;
    while (pos < header.hunksEnd) {
        const std::size_t start = pos;
        std::uint64_t skip = 0;
        if (!readNumber(patch, pos, header.hunksEnd, skip, error))
            return error;
        if (skip > UINT64_MAX - at)
            return {PatchError::Code::NumberTooLarge, start};
        at += skip;
        const std::uint8_t* data = patch.data() + pos;
        const std::uint8_t* end = std::find(data, patch.data() + header.hunksEnd, 0);
        if (end == patch.data() + header.hunksEnd)
            return {PatchError::Code::CutShort, start};
        const std::size_t length = std::size_t(end - data);
        if (at > limit || length > limit - at) {
            error = {PatchError::Code::HunkPastFiles, start};
            error.needBytes = limit;
            return error;
        }
        hunk(at, data, length);
        pos += length + 1;
        // Past the closing byte; a hunk ending at the largest offset leaves no room for another.
        at = at + length == UINT64_MAX ? UINT64_MAX : at + length + 1;
    }
    return {};
}

} // namespace

PatchMade createUps(ByteSpan source, ByteSpan target)
{
    PatchMade made;
    ByteVector& out = made.bytes;
    out.assign(UpsMagic.begin(), UpsMagic.end());
    writeNumber(out, source.size());
    writeNumber(out, target.size());
    const std::size_t length = std::max(source.size(), target.size());
    const auto at = [](ByteSpan bytes, std::size_t i) -> std::uint8_t {
        return i < bytes.size() ? bytes[i] : 0;
    };
    std::size_t last = 0; // the position after the previous hunk's closing byte
    std::size_t i = 0;
    while (i < length) {
        const std::size_t common = std::min(source.size(), target.size());
        while (i < common && source[i] == target[i])
            ++i;
        while (i < length && at(source, i) == at(target, i))
            ++i;
        if (i == length)
            break;
        writeNumber(out, i - last);
        while (i < length && at(source, i) != at(target, i)) {
            out.push_back(at(source, i) ^ at(target, i));
            ++i;
        }
        out.push_back(0);
        last = ++i;
    }
    writeLe32(out, Crc32(source.data(), source.size()));
    writeLe32(out, Crc32(target.data(), target.size()));
    writeLe32(out, Crc32(out.data(), out.size()));
    return made;
}

PatchOutput applyUps(ByteSpan input, ByteSpan patch, ApplyChecks checks)
{
    PatchOutput result;
    UpsHeader header;
    if ((result.error = readHeader(patch, header)))
        return result;
    const std::uint32_t inputCrc = Crc32(input.data(), input.size());
    std::uint64_t outputBytes = header.outputBytes;
    std::uint32_t outputCrc = header.outputCrc;
    if (input.size() == header.inputBytes && inputCrc == header.inputCrc) {
    } else if (input.size() == header.outputBytes && inputCrc == header.outputCrc) {
        result.reversed = true;
        outputBytes = header.inputBytes;
        outputCrc = header.inputCrc;
    } else if (checks.input) {
        result.error =
            patch_detail::sizeCrcMismatch(PatchError::Code::SourceMismatch, header.inputBytes,
                                          header.inputCrc, input.size(), inputCrc);
        return result;
    } else {
        result.inputMismatch = true;
    }
    if (outputBytes > MaxPatchOutput) {
        result.error = {PatchError::Code::OutputTooLarge, UpsMagic.size()};
        result.error.needBytes = outputBytes;
        return result;
    }
    // The output holds the input and the hunks' bytes as they come; zeros that follow both are
    // added only once the output's CRC-32 shows they belong, so a patch that states a large
    // output but writes little takes only what it wrote.
    ByteVector& out = result.bytes;
    const std::size_t size = static_cast<std::size_t>(outputBytes);
    out.assign(input.begin(), input.begin() + std::ptrdiff_t(std::min(input.size(), size)));
    result.error =
        walkHunks(patch, header, [&](std::uint64_t at, const std::uint8_t* data, std::size_t n) {
            if (at >= size)
                return;
            const std::size_t count = std::min<std::uint64_t>(n, size - at);
            if (at + count > out.size())
                out.resize(at + count, 0);
            for (std::size_t k = 0; k < count; ++k)
                out[at + k] ^= data[k];
        });
    if (result.error) {
        out.clear();
        out.shrink_to_fit();
        return result;
    }
    const std::uint64_t zeros = size - out.size();
    if (zeros == 0) {
        patch_detail::checkPatchedOutput(result, outputBytes, outputCrc, checks.output);
        return result;
    }
    const std::uint32_t made = crc32OverZeros(Crc32(out.data(), out.size()), zeros);
    if (made != outputCrc) {
        if (checks.output) {
            result.error = patch_detail::sizeCrcMismatch(PatchError::Code::TargetMismatch,
                                                         outputBytes, outputCrc, size, made);
            out.clear();
            return result;
        }
        // Unchecked, zeros up to the size of what was written are taken; more are refused.
        if (zeros > out.size()) {
            result.error = {PatchError::Code::TargetIncomplete, patch.size()};
            result.error.needBytes = outputBytes;
            result.error.haveBytes = out.size();
            out.clear();
            out.shrink_to_fit();
            return result;
        }
        result.outputMismatch = true;
    }
    out.resize(size, 0);
    return result;
}

PatchError inspectUps(ByteSpan patch, PatchInfo& info, bool hunks)
{
    info = {};
    info.format = PatchFormat::Ups;
    info.patchBytes = patch.size();
    UpsHeader header;
    if (const PatchError error = readHeader(patch, header))
        return error;
    info.sourceBytes = header.inputBytes;
    info.targetBytes = header.outputBytes;
    info.sourceCrc = header.inputCrc;
    info.targetCrc = header.outputCrc;
    info.patchCrc = readLe32(patch, patch.size() - 4);
    if (!hunks)
        return {};
    PatchActionKind xors{"xor", "异或块"};
    const PatchError error =
        walkHunks(patch, header, [&](std::uint64_t, const std::uint8_t*, std::size_t n) {
            ++xors.count;
            xors.bytes += n;
        });
    info.records = xors.count;
    info.kinds = {xors};
    return error;
}

} // namespace kestrom
