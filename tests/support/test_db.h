#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/hash/crc32.h"
#include "core/hash/digests.h"
#include "support/test_support.h"

// NES 2.0 database files written the way the community's file is laid out, for the dumps a test
// makes.
namespace kestrom::test {

struct DbEntry {
    std::string name = {};
    Bytes prg = {};
    Bytes chr = {};
    Bytes trainer = {};
    // The rest of the `<game>`'s elements after the hashed parts.
    std::string facts = R"(<pcb mapper="0" submapper="0" mirroring="V" battery="0"/>
    <console type="0" region="0"/>
    <expansion type="1"/>)";
    bool sha1 = true;            // false: the hashed parts carry CRC-32s only
    bool nameInside = true;      // the comment inside the `<game>`, else before it
    bool romWithTrainer = false; // `<rom>` hashes trainer + PRG + CHR
};

inline std::string dbChip(std::string_view element,
                          std::initializer_list<std::span<const std::uint8_t>> parts, bool sha1)
{
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    for (auto part : parts) {
        crc = Crc32(crc, part.data(), part.size());
        size += part.size();
    }
    std::string text = "<" + std::string(element) + " size=\"" + std::to_string(size) +
                       "\" crc32=\"" + crc32Hex(crc) + "\"";
    if (sha1)
        text += " sha1=\"" + sha1Hex(parts).hex + "\"";
    return text + "/>";
}

inline std::string dbGameXml(const DbEntry& e)
{
    std::string xml;
    if (!e.nameInside)
        xml += "  <!-- " + e.name + " -->\n";
    xml += "  <game>\n";
    if (e.nameInside)
        xml += "    <!-- " + e.name + " -->\n";
    xml += "    " +
           (e.romWithTrainer ? dbChip("rom", {e.trainer, e.prg, e.chr}, e.sha1)
                             : dbChip("rom", {e.prg, e.chr}, e.sha1)) +
           "\n";
    xml += "    " + dbChip("prgrom", {e.prg}, e.sha1) + "\n";
    if (!e.chr.empty())
        xml += "    " + dbChip("chrrom", {e.chr}, e.sha1) + "\n";
    if (!e.trainer.empty())
        xml += "    " + dbChip("trainer", {e.trainer}, e.sha1) + "\n";
    xml += "    " + e.facts + "\n  </game>\n";
    return xml;
}

inline std::string dbXml(const std::vector<DbEntry>& entries)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nes20db date=\"2024-01-01\">\n";
    for (const DbEntry& entry : entries)
        xml += dbGameXml(entry);
    return xml + "</nes20db>\n";
}

} // namespace kestrom::test
