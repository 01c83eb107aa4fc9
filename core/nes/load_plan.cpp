#include "core/nes/load_plan.h"

#include <algorithm>
#include <string_view>

#include "core/text/messages.h"

namespace kestrom {

LoadPlan planLoad(HeaderFacts& facts, std::optional<std::uint32_t> rawPrgKB)
{
    LoadPlan plan;
    const NesHeaderFields& fields = facts.fields;
    if (fields.format == RomFormat::Raw && rawPrgKB) {
        // Raw data split by hand: PRG of the size asked for, the rest as CHR.
        plan.prgLength = std::min<std::uint64_t>(std::uint64_t(*rawPrgKB) * KiB, RegionSize);
        plan.chrOffset = plan.prgLength;
        plan.chrLength = RegionSize;
        if (facts.fileBytes > plan.prgLength + RegionSize)
            facts.warnings.push_back(
                {WarningCode::RegionOverflow,
                 msg::regionOverflow("CHR", facts.fileBytes - plan.prgLength, RegionSize)});
        return plan;
    }
    if (fields.format == RomFormat::Raw) {
        plan.prgLength = DataAreaSize;
        if (facts.fileBytes > DataAreaSize)
            facts.warnings.push_back(
                {WarningCode::RawTruncated, msg::rawTruncated(facts.fileBytes)});
        return plan;
    }
    // A region holds at most RegionSize bytes; what a header declares beyond that stays unread.
    const auto regionPart = [&](std::string_view name, std::uint64_t declared) {
        if (declared <= RegionSize)
            return declared;
        facts.warnings.push_back(
            {WarningCode::RegionOverflow, msg::regionOverflow(name, declared, RegionSize)});
        return std::uint64_t{RegionSize};
    };
    plan.prgOffset = facts.prgOffset;
    plan.prgLength = regionPart("PRG", fields.prgRomBytes);
    plan.chrOffset = facts.chrOffset;
    plan.chrLength = regionPart("CHR", fields.chrRomBytes);
    return plan;
}

} // namespace kestrom
