#include "core/patch/ips.h"

#include <algorithm>
#include <cstring>

namespace kestrom {

namespace {

constexpr std::string_view IpsMagic = "PATCH";
constexpr std::string_view IpsEnd = "EOF";
constexpr std::size_t MaxRecordBytes = 0xFFFF;
// A run record costs 8 bytes: worth it at the start of a record from this length, and inside a
// literal record (which it splits in two, adding a 5-byte record head) from the second length.
constexpr std::size_t RunAtStart = 8;
constexpr std::size_t RunInside = 14;
// Unchanged bytes between two changes are written along when fewer than a record head costs.
constexpr std::size_t MergeGap = 5;

struct IpsRecord {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    bool run = false;
    std::uint8_t value = 0;
    const std::uint8_t* data = nullptr;
};

std::uint32_t be(ByteSpan bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[at + std::size_t(i)];
    return value;
}

void putBe(ByteVector& out, std::uint64_t value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Reads every record in order; `truncation` is set when the patch ends with one.
template <typename Visit>
PatchError walkIps(ByteSpan patch, std::optional<std::uint32_t>& truncation, Visit visit)
{
    if (detectPatchFormat(patch) != PatchFormat::Ips)
        return {PatchError::Code::UnknownFormat, 0};
    std::size_t pos = IpsMagic.size();
    const std::size_t size = patch.size();
    while (true) {
        if (size - pos < 3)
            return {PatchError::Code::CutShort, pos};
        if (std::memcmp(patch.data() + pos, IpsEnd.data(), IpsEnd.size()) == 0) {
            pos += 3;
            break;
        }
        const std::size_t at = pos;
        IpsRecord record;
        record.offset = be(patch, pos, 3);
        pos += 3;
        if (size - pos < 2)
            return {PatchError::Code::CutShort, at};
        record.size = be(patch, pos, 2);
        pos += 2;
        if (record.size == 0) {
            if (size - pos < 3)
                return {PatchError::Code::CutShort, at};
            record.run = true;
            record.size = be(patch, pos, 2);
            record.value = patch[pos + 2];
            pos += 3;
        } else {
            if (size - pos < record.size)
                return {PatchError::Code::CutShort, at};
            record.data = patch.data() + pos;
            pos += record.size;
        }
        visit(record);
    }
    if (size - pos == 3)
        truncation = be(patch, pos, 3);
    else if (size != pos)
        return {PatchError::Code::TrailingBytes, pos};
    return {};
}

} // namespace

PatchMade createIps(ByteSpan source, ByteSpan target)
{
    PatchMade made;
    ByteVector& out = made.bytes;
    out.assign(IpsMagic.begin(), IpsMagic.end());
    const std::size_t n = target.size();
    if (n < source.size() && n >= IpsOffsetLimit) {
        made.error = {PatchError::Code::IpsTruncationTooLarge, 0};
        made.error.needBytes = n;
        return made;
    }
    // Past the source's end the target is compared with zeros (an applier fills gaps with them);
    // the last byte of a longer target is always written so the file reaches its size.
    const auto differs = [&](std::size_t i) {
        return i < source.size() ? target[i] != source[i] : (target[i] != 0 || i + 1 == n);
    };
    const auto nextDiff = [&](std::size_t from) {
        const std::size_t common = std::min(n, source.size());
        while (from < common && target[from] == source[from])
            ++from;
        while (from < n && !differs(from))
            ++from;
        return from;
    };
    const auto runAt = [&](std::size_t at, std::size_t limit) {
        std::size_t end = at + 1;
        while (end < limit && target[end] == target[at])
            ++end;
        return end - at;
    };

    std::size_t pos = nextDiff(0);
    while (pos < n) {
        // A record at 0x454F46 would read as "EOF": it starts one byte earlier.
        const std::size_t start = pos == IpsEofOffset ? pos - 1 : pos;
        if (start >= IpsOffsetLimit) {
            made.error = {PatchError::Code::IpsOffsetTooLarge, pos};
            return made;
        }
        const std::size_t limit = std::min(n, start + MaxRecordBytes);
        const std::size_t run = runAt(start, limit);
        if (run >= RunAtStart) {
            putBe(out, start, 3);
            putBe(out, 0, 2);
            putBe(out, run, 2);
            out.push_back(target[start]);
            pos = nextDiff(start + run);
            continue;
        }
        std::size_t end = pos + 1;
        while (end < limit) {
            if (differs(end)) {
                if (target[end] == target[end - 1] && runAt(end, limit) >= RunInside)
                    break;
                ++end;
                continue;
            }
            std::size_t next = end;
            while (next < limit && next - end <= MergeGap && !differs(next))
                ++next;
            if (next == limit || next - end > MergeGap)
                break;
            end = next;
        }
        putBe(out, start, 3);
        putBe(out, end - start, 2);
        out.insert(out.end(), target.begin() + std::ptrdiff_t(start),
                   target.begin() + std::ptrdiff_t(end));
        pos = nextDiff(end);
    }
    out.insert(out.end(), IpsEnd.begin(), IpsEnd.end());
    if (n < source.size())
        putBe(out, n, 3);
    return made;
}

PatchOutput applyIps(ByteSpan source, ByteSpan patch)
{
    PatchOutput result;
    ByteVector& out = result.bytes;
    out.assign(source.begin(), source.end());
    std::optional<std::uint32_t> truncation;
    result.error = walkIps(patch, truncation, [&out](const IpsRecord& record) {
        const std::size_t end = std::size_t(record.offset) + record.size;
        if (end > out.size())
            out.resize(end, 0);
        if (record.run)
            std::fill_n(out.begin() + record.offset, record.size, record.value);
        else
            std::memcpy(out.data() + record.offset, record.data, record.size);
    });
    if (result.error) {
        out.clear();
        return result;
    }
    if (truncation)
        out.resize(*truncation, 0);
    return result;
}

PatchError inspectIps(ByteSpan patch, PatchInfo& info)
{
    info = {};
    info.format = PatchFormat::Ips;
    info.patchBytes = patch.size();
    PatchActionKind literal{"literal", "数据记录"};
    PatchActionKind run{"run", "RLE记录"};
    std::optional<std::uint32_t> truncation;
    const PatchError error = walkIps(patch, truncation, [&](const IpsRecord& record) {
        PatchActionKind& kind = record.run ? run : literal;
        ++kind.count;
        kind.bytes += record.size;
    });
    info.records = literal.count + run.count;
    info.kinds = {literal, run};
    if (truncation)
        info.targetBytes = *truncation;
    return error;
}

} // namespace kestrom
