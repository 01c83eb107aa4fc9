/*
 * Turns decoded NES header facts into text for people: one meaning per header byte, a short status
 * summary, and a one-line facts list. Byte meanings are built from two sources: the raw bytes for
 * nibbles the facts do not keep (mapper parts, size MSBs, the mirroring bit) and the decoded
 * HeaderFacts for everything else. What each byte says depends on the format. Raw gets one
 * no-header text everywhere. Archaic and iNES describe later bytes as unused. Only NES 2.0
 * explains bytes from MapperMsbByte on. Text pieces are built with item ("name：value") and joined
 * with "；".
 */
#include "core/nes/header_legend.h"

#include "core/nes/mapper_names.h"
#include "core/text/messages.h"
#include "core/util/size_text.h"

namespace kestrom {

namespace {

std::string item(std::string_view name, std::string_view value)
{
    return std::string(name) + "：" + std::string(value);
}

// Each item after the first is preceded by "；". An empty list gives "".
std::string joined(std::initializer_list<std::string> items)
{
    std::string text;
    for (const std::string& one : items)
        text += (text.empty() ? "" : "；") + one;
    return text;
}

// A size the header states, or "无" for none.
std::string sizeOrNone(std::uint64_t bytes)
{
    return bytes == 0 ? std::string(msg::No) : sizeText(bytes);
}

std::string yesNo(bool value)
{
    return std::string(value ? msg::Yes : msg::No);
}

// Byte 4 or 5: the declared size and how the byte states it.
std::string sizeByte(const HeaderFacts& facts, std::uint8_t lsb, std::uint8_t msbNibble, bool prg)
{
    const NesHeaderFields& f = facts.fields;
    const std::uint64_t declared = prg ? f.prgRomBytes : f.chrRomBytes;
    std::string how;
    // iNES and Archaic state sizes in fixed units. In NES 2.0, an MSB nibble equal to
    // ExponentFormMsb switches the LSB to exponent form, with E from bits 2-7 and M from bits 0-1.
    // For example, LSB 0x1D gives E=7 and M=1; any other nibble means the LSB is the low bits of
    // the size.
    if (f.format != RomFormat::Nes2)
        how = prg ? msg::HeaderUnitsPrg : msg::HeaderUnitsChr;
    else if (msbNibble == ExponentFormMsb)
        how = std::string(msg::HeaderExponentForm) + "，E=" + std::to_string(lsb >> 2) +
              "，M=" + std::to_string(lsb & 0x03);
    else
        how = msg::HeaderLowBits;
    return item(msg::factName(prg ? "prg_declared" : "chr_declared"), sizeOrNone(declared)) + "（" +
           how + "）";
}

std::string msbNibble(std::string_view name, std::uint8_t nibble)
{
    // The mask keeps the lookup inside the 16 digits. A nibble equal to ExponentFormMsb shows the
    // exponent marker instead of a digit.
    const char hex = "0123456789ABCDEF"[nibble & 0x0F];
    return item(name, nibble == ExponentFormMsb ? std::string(msg::HeaderExponentMark)
                                                : std::string(1, hex));
}

} // namespace

std::array<std::string, HeaderSize>
headerByteMeanings(std::span<const std::uint8_t, HeaderSize> bytes, const HeaderFacts& facts)
{
    std::array<std::string, HeaderSize> meanings;
    const NesHeaderFields& f = facts.fields;
    // A raw image has no header to explain, so all 16 slots get the same text and nothing else is
    // read.
    if (f.format == RomFormat::Raw) {
        meanings.fill(std::string(msg::HeaderNoHeader));
        return meanings;
    }
    for (std::size_t i = 0; i < 4; ++i)
        meanings[i] = msg::HeaderMagicMeaning;

    const bool nes2 = f.format == RomFormat::Nes2;
    // The PRG size uses the low nibble of the size MSB byte and CHR the high nibble. sizeByte
    // receives them for every format but reads them only for NES 2.0.
    const std::uint8_t sizeMsb = bytes[SizeMsbByte];
    meanings[PrgSizeByte] = sizeByte(facts, bytes[PrgSizeByte], sizeMsb & 0x0F, true);
    meanings[ChrSizeByte] = sizeByte(facts, bytes[ChrSizeByte], sizeMsb >> 4, false);

    const std::uint8_t flags6 = bytes[Flags6Byte];
    // Mirroring here comes from the raw vertical bit alone, so four-screen is listed as its own
    // item. The mapper's low nibble is the byte's high nibble.
    meanings[Flags6Byte] =
        joined({item(msg::factName("mirroring"),
                     msg::MirroringNames[std::size_t((flags6 & MirroringVerticalFlag) != 0
                                                         ? Mirroring::Vertical
                                                         : Mirroring::Horizontal)]
                         .name),
                item(msg::factName("battery"), yesNo(f.battery)),
                item(msg::factName("trainer"), yesNo(f.trainer)),
                item(msg::HeaderFourScreen, yesNo(f.fourScreen)),
                item(msg::HeaderMapperLow, std::to_string(flags6 >> 4))});

    // An Archaic header reads nothing from byte 7 on, so byte 7 gets the unused text. iNES still
    // reads byte 7 but leaves every byte from MapperMsbByte on unused.
    const std::string_view unused =
        f.format == RomFormat::Archaic ? msg::HeaderUnusedArchaic : msg::HeaderUnusedInes;
    if (f.format == RomFormat::Archaic) {
        meanings[Flags7Byte] = unused;
    } else {
        meanings[Flags7Byte] =
            joined({item(msg::factName("console"), msg::ConsoleNames[std::size_t(f.console)].name),
                    item(msg::HeaderFormatId, msg::FormatNames[std::size_t(f.format)].name),
                    item(msg::HeaderMapperMid, std::to_string(bytes[Flags7Byte] >> 4))});
    }
    if (!nes2) {
        for (std::size_t i = MapperMsbByte; i < HeaderSize; ++i)
            meanings[i] = unused;
        return meanings;
    }

    // Only NES 2.0 reaches here. The byte's low nibble is the mapper's top bits, while the
    // submapper is taken from the decoded facts.
    meanings[MapperMsbByte] =
        joined({item(msg::HeaderMapperHigh, std::to_string(bytes[MapperMsbByte] & 0x0F)),
                item(msg::factName("submapper"), std::to_string(f.submapper))});
    meanings[SizeMsbByte] = joined(
        {msbNibble(msg::HeaderPrgMsb, sizeMsb & 0x0F), msbNibble(msg::HeaderChrMsb, sizeMsb >> 4)});
    meanings[PrgRamByte] =
        joined({item(msg::factName("prg_ram_bytes"), sizeOrNone(f.prgRamBytes)),
                item(msg::factName("prg_nvram_bytes"), sizeOrNone(f.prgNvramBytes))});
    meanings[ChrRamByte] =
        joined({item(msg::factName("chr_ram_bytes"), sizeOrNone(f.chrRamBytes)),
                item(msg::factName("chr_nvram_bytes"), sizeOrNone(f.chrNvramBytes))});
    meanings[TimingByte] =
        item(msg::factName("timing"), msg::TimingNames[std::size_t(f.timing)].name);
    // The meaning of the system-type byte depends on the console: Vs. PPU and hardware nibbles, an
    // extended console type, or unused for a plain NES or PlayChoice-10.
    if (f.console == ConsoleType::Vs)
        meanings[SystemTypeByte] =
            joined({item(msg::factName("vs_ppu"), std::to_string(f.vsPpu)),
                    item(msg::factName("vs_hardware"), std::to_string(f.vsHardware))});
    else if (f.console == ConsoleType::Extended)
        meanings[SystemTypeByte] =
            item(msg::factName("extended_console"), std::to_string(f.extendedConsole));
    else
        meanings[SystemTypeByte] = msg::HeaderUnusedConsole;
    meanings[MiscRomsByte] = item(msg::factName("misc_roms"), std::to_string(f.miscRoms));
    meanings[ExpansionByte] =
        item(msg::factName("expansion_device"), std::to_string(f.expansionDevice));
    return meanings;
}

std::string headerSummary(const HeaderFacts& facts)
{
    const NesHeaderFields& f = facts.fields;
    std::string text(msg::FormatNames[std::size_t(f.format)].name);
    if (f.format == RomFormat::Raw)
        return text;
    text += " · " + std::string(msg::factName("mapper")) + " " + std::to_string(f.mapper);
    // Only NES 2.0 has a submapper, shown after a dot, as in "4.1". The board name is added only
    // when mapperName knows one.
    if (f.format == RomFormat::Nes2)
        text += "." + std::to_string(f.submapper);
    if (const std::string_view board = mapperName(f.mapper); !board.empty())
        text += " (" + std::string(board) + ")";
    return text;
}

std::string headerFactsLine(const NesHeaderFields& f)
{
    std::string text(msg::FormatNames[std::size_t(f.format)].name);
    if (f.format == RomFormat::Raw)
        return text;
    const auto add = [&text](std::string_view key, std::string_view value) {
        text.append(", ").append(msg::factName(key)).append(" ").append(value);
    };
    add("mapper", std::to_string(f.mapper));
    if (const std::string_view board = mapperName(f.mapper); !board.empty())
        text.append(" (").append(board).append(")");
    if (f.format == RomFormat::Nes2)
        add("submapper", std::to_string(f.submapper));
    add("mirroring", msg::MirroringNames[std::size_t(f.mirroring())].name);
    add("battery", f.battery ? msg::Yes : msg::No);
    // A missing trainer is left out, while battery is always listed as yes or no.
    if (f.trainer)
        add("trainer", msg::Yes);
    text.append(", ").append(msg::ConsoleNames[std::size_t(f.console)].name);
    // A PRG or CHR size of zero prints the "none" text rather than "0".
    text.append(", PRG ").append(sizeOrNone(f.prgRomBytes));
    text.append(", CHR ").append(sizeOrNone(f.chrRomBytes));
    // The timing, RAM sizes, other ROMs and expansion device exist only in NES 2.0. Zero values
    // are skipped to keep the line short.
    if (f.format == RomFormat::Nes2) {
        text.append(", ").append(msg::TimingNames[std::size_t(f.timing)].name);
        const std::pair<std::string_view, std::uint32_t> rams[] = {
            {"prg_ram_bytes", f.prgRamBytes},
            {"prg_nvram_bytes", f.prgNvramBytes},
            {"chr_ram_bytes", f.chrRamBytes},
            {"chr_nvram_bytes", f.chrNvramBytes}};
        for (const auto& [key, bytes] : rams)
            if (bytes != 0)
                add(key, sizeText(bytes));
        if (f.miscRoms != 0)
            add("misc_roms", std::to_string(f.miscRoms));
        if (f.expansionDevice != 0)
            add("expansion_device", std::to_string(f.expansionDevice));
    }
    return text;
}

} // namespace kestrom
