/*
 * Turns a ROM file's decoded header and loaded sizes into the ordered list of facts the front ends
 * show, and words single values for people. romFacts pushes one Fact per key through small
 * helpers, and each helper fills the typed value and its text in the same way. A key that the
 * file's format cannot state still gets an entry, with no value, so every format yields the same
 * keys in the same order. digestText picks one of a Digest's four sums by index.
 */
#include "core/facts/ines_info.h"

#include "core/nes/mapper_names.h"
#include "core/text/messages.h"
#include "core/util/size_text.h"

namespace kestrom {

std::string exactSizeText(std::uint64_t bytes)
{
    // The short form is added only for whole multiples of KiB, so 16384 gets it, while 1000 and
    // 1536 stay as bare byte counts.
    std::string text = std::to_string(bytes) + " " + std::string(msg::Bytes);
    if (bytes >= KiB && bytes % KiB == 0)
        text += " (" + sizeText(bytes) + ")";
    return text;
}

std::vector<Fact> romFacts(const RomFileDigests& rom)
{
    const HeaderFacts& facts = rom.facts;
    const NesHeaderFields& f = facts.fields;
    // Raw data has no header, so every header-declared fact below is pushed as none for it; only
    // NES 2.0 fills the extended fields.
    const bool raw = f.format == RomFormat::Raw;
    const bool nes2 = f.format == RomFormat::Nes2;

    std::vector<Fact> list;
    // Each helper appends at the end, so the order of the calls below is the order of the facts,
    // and it must stay in step with msg::FactNames.
    const auto none = [&](std::string_view key) {
        list.push_back({key, msg::factName(key), {}, {}});
    };
    const auto number = [&](std::string_view key, std::uint64_t value) {
        list.push_back({key, msg::factName(key), value, std::to_string(value)});
    };
    const auto size = [&](std::string_view key, std::uint64_t value) {
        list.push_back({key, msg::factName(key), value, exactSizeText(value)});
    };
    const auto yesNo = [&](std::string_view key, bool value) {
        list.push_back({key, msg::factName(key), value, std::string(value ? msg::Yes : msg::No)});
    };
    const auto word = [&](std::string_view key, const msg::KeyName& entry) {
        list.push_back({key, msg::factName(key), entry.key, std::string(entry.name)});
    };

    word("format", msg::FormatNames[std::size_t(f.format)]);
    size("file_bytes", facts.fileBytes);
    size("prg_bytes", rom.prgBytes);
    raw ? none("prg_declared") : size("prg_declared", f.prgRomBytes);
    size("chr_bytes", rom.chrBytes);
    raw ? none("chr_declared") : size("chr_declared", f.chrRomBytes);
    yesNo("trainer", f.trainer);
    if (raw) {
        none("mapper");
    } else {
        number("mapper", f.mapper);
        // list.back() is the mapper fact just pushed. A known board name goes in parentheses in
        // its text only; the value stays the bare mapper number.
        if (const std::string_view board = mapperName(f.mapper); !board.empty())
            list.back().text.append(" (").append(board).append(")");
    }
    nes2 ? number("submapper", f.submapper) : none("submapper");
    raw ? none("mirroring") : word("mirroring", msg::MirroringNames[std::size_t(f.mirroring())]);
    raw ? none("battery") : yesNo("battery", f.battery);
    // Archaic headers leave byte 7 unread, so they state no console type.
    (raw || f.format == RomFormat::Archaic)
        ? none("console")
        : word("console", msg::ConsoleNames[std::size_t(f.console)]);
    nes2 ? word("timing", msg::TimingNames[std::size_t(f.timing)]) : none("timing");
    nes2 ? size("prg_ram_bytes", f.prgRamBytes) : none("prg_ram_bytes");
    nes2 ? size("prg_nvram_bytes", f.prgNvramBytes) : none("prg_nvram_bytes");
    nes2 ? size("chr_ram_bytes", f.chrRamBytes) : none("chr_ram_bytes");
    nes2 ? size("chr_nvram_bytes", f.chrNvramBytes) : none("chr_nvram_bytes");
    // The Vs. System and extended-console fields are read only from NES 2.0 headers whose console
    // type selects them.
    const bool vs = nes2 && f.console == ConsoleType::Vs;
    vs ? number("vs_ppu", f.vsPpu) : none("vs_ppu");
    vs ? number("vs_hardware", f.vsHardware) : none("vs_hardware");
    nes2&& f.console == ConsoleType::Extended ? number("extended_console", f.extendedConsole)
                                              : none("extended_console");
    nes2 ? number("misc_roms", f.miscRoms) : none("misc_roms");
    nes2 ? number("expansion_device", f.expansionDevice) : none("expansion_device");
    size("trailing_bytes", facts.trailingBytes);
    size("missing_bytes", facts.missingBytes);
    return list;
}

std::string digestText(const Digest& digest, std::size_t algorithm)
{
    // Index 0 is CRC-32, 1 is MD5 and 2 is SHA-1; any other index falls through to SHA-256.
    switch (algorithm) {
    case 0:
        return crc32Hex(digest.crc32);
    case 1:
        return hexDigest(digest.md5);
    case 2:
        return hexDigest(digest.sha1);
    default:
        return hexDigest(digest.sha256);
    }
}

} // namespace kestrom
