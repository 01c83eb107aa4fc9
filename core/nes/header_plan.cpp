/*
 * Plans the header of a saved ROM and collects the problems it raises. planOutputHeader first
 * decides whether a header is written and whether the trainer survives. It then merges the user's
 * edits onto the loaded fields, fills in RAM sizes that iNES leaves to convention when converting
 * to NES 2.0, and encodes the result. In Keep mode, only the bits of the sizes, the trainer and
 * the edited fields replace the loaded bytes. The written bytes are then decoded again to compare
 * the sizes they declare with the data actually written. Problems pile up in
 * OutputHeader::problems, and any one marked refuses makes refused() true.
 */
#include "core/nes/header_plan.h"

#include <algorithm>

#include "core/text/messages.h"

namespace kestrom {

namespace {

// The bits of the header that hold a field; keep changes only these for an edited field.
struct FieldBits {
    // Index of the header byte holding the field.
    std::size_t byte;
    // Bits of that byte that belong to the field; the other bits are left as loaded.
    std::uint8_t mask;
};

// The mapper takes the high nibbles of flags 6 and 7, plus the low nibble of MapperMsbByte only in
// NES 2.0. VsPpu and ExtendedConsole share one nibble because the console type decides which one
// it means. Count yields no bits.
std::vector<FieldBits> bitsOf(HeaderField field, bool nes2)
{
    switch (field) {
    case HeaderField::Mapper:
        if (nes2)
            return {{Flags6Byte, 0xF0}, {Flags7Byte, 0xF0}, {MapperMsbByte, 0x0F}};
        return {{Flags6Byte, 0xF0}, {Flags7Byte, 0xF0}};
    case HeaderField::Submapper:
        return {{MapperMsbByte, 0xF0}};
    case HeaderField::Mirroring:
        return {{Flags6Byte, MirroringVerticalFlag | FourScreenFlag}};
    case HeaderField::Battery:
        return {{Flags6Byte, BatteryFlag}};
    case HeaderField::Trainer:
        return {{Flags6Byte, TrainerFlag}};
    case HeaderField::Console:
        return {{Flags7Byte, ConsoleTypeMask}};
    case HeaderField::Timing:
        return {{TimingByte, 0x03}};
    case HeaderField::PrgRam:
        return {{PrgRamByte, 0x0F}};
    case HeaderField::PrgNvram:
        return {{PrgRamByte, 0xF0}};
    case HeaderField::ChrRam:
        return {{ChrRamByte, 0x0F}};
    case HeaderField::ChrNvram:
        return {{ChrRamByte, 0xF0}};
    case HeaderField::MiscRoms:
        return {{MiscRomsByte, 0x03}};
    case HeaderField::Expansion:
        return {{ExpansionByte, 0x3F}};
    case HeaderField::VsPpu:
    case HeaderField::ExtendedConsole:
        return {{SystemTypeByte, 0x0F}};
    case HeaderField::VsHardware:
        return {{SystemTypeByte, 0xF0}};
    case HeaderField::Count:
        break;
    }
    return {};
}

// True when the loaded NES 2.0 header states anything iNES 1.0 cannot carry. A Vs. console itself
// fits in iNES, but its PPU and hardware nibbles do not.
bool hasNes2Facts(const NesHeaderFields& f)
{
    return f.submapper != 0 || f.prgRamBytes != 0 || f.prgNvramBytes != 0 || f.chrRamBytes != 0 ||
           f.chrNvramBytes != 0 || f.timing != Timing::Ntsc || f.miscRoms != 0 ||
           f.expansionDevice != 0 || f.console == ConsoleType::Extended || f.vsPpu != 0 ||
           f.vsHardware != 0;
}

void add(OutputHeader& out, HeaderProblemCode code, bool refuses, std::string text)
{
    out.problems.push_back({code, refuses, std::move(text)});
}

// What the fields of an iNES 1.0 header cannot hold: refused when the user set it, told when it
// came from the loaded NES 2.0 header.
void checkInesFields(OutputHeader& out, const NesHeaderFields& fields, const HeaderEdits& edits,
                     const NesHeaderFields& loaded)
{
    // The check runs on the merged fields, so a loaded mapper above 255 is refused just like an
    // edited one.
    if (fields.mapper > MaxInesMapper)
        add(out, HeaderProblemCode::MapperTooLargeForInes, true,
            msg::mapperTooLargeForInes(fields.mapper));
    // An explicit submapper of 0 states nothing extra and passes.
    if (edits[HeaderField::Submapper].value_or(0) != 0)
        add(out, HeaderProblemCode::SubmapperInInes, true, std::string(msg::SubmapperInInes));
    for (std::size_t i = 0; i < HeaderFieldCount; ++i) {
        const auto field = HeaderField(i);
        // The console field is in both headers, but its "extended" value only in NES 2.0.
        const bool extended =
            field == HeaderField::Console && edits[field] == std::uint32_t(ConsoleType::Extended);
        // The submapper is skipped because it is reported above. A NES 2.0-only field set to 0
        // passes. For the console, only the extended value is refused, because iNES holds the
        // other console types.
        if (field != HeaderField::Submapper && edits[field].value_or(0) != 0 &&
            (isNes2OnlyField(field) || extended))
            add(out, HeaderProblemCode::Nes2FieldInInes, true,
                msg::nes2FieldInInes(headerFieldName(field)));
    }
    // This is only a warning. A loaded NES 2.0 header without such facts converts silently.
    if (loaded.format == RomFormat::Nes2 && hasNes2Facts(loaded))
        add(out, HeaderProblemCode::Nes2FactsLost, false, std::string(msg::Nes2FactsLost));
}

// For NES 2.0, only sizes that encodeNes2Size cannot state exactly are reported, together with the
// size it would state. iNES sizes must be whole units and at most 255 units, and both problems can
// be reported for the same size.
void checkSizes(OutputHeader& out, bool nes2, std::uint64_t prgBytes, std::uint64_t chrBytes)
{
    if (nes2) {
        if (const SizeEncoding prg = encodeNes2Size(prgBytes, PrgUnit); !prg.exact)
            add(out, HeaderProblemCode::PrgSizeInexpressible, false,
                msg::nes2SizeInexact("PRG", prgBytes, prg.statedBytes));
        if (const SizeEncoding chr = encodeNes2Size(chrBytes, ChrUnit); !chr.exact)
            add(out, HeaderProblemCode::ChrSizeInexpressible, false,
                msg::nes2SizeInexact("CHR", chrBytes, chr.statedBytes));
        return;
    }
    // The plain iNES form: the messages the writer has always given, in its order.
    if (prgBytes % PrgUnit != 0)
        add(out, HeaderProblemCode::PrgNotMultiple, false, std::string(msg::PrgNotMultiple));
    if (prgBytes > 255 * PrgUnit)
        add(out, HeaderProblemCode::PrgTooLarge, false, std::string(msg::PrgTooLarge));
    if (chrBytes % ChrUnit != 0)
        add(out, HeaderProblemCode::ChrNotMultiple, false, std::string(msg::ChrNotMultiple));
    if (chrBytes > 255 * ChrUnit)
        add(out, HeaderProblemCode::ChrTooLarge, false, std::string(msg::ChrTooLarge));
}

// The smallest size a NES 2.0 RAM nibble states that holds `bytes` (at most 2 MiB).
std::uint32_t ramSizeFor(std::uint64_t bytes)
{
    // Doubles from 128 until the size holds the bytes, capped at 64 << 15 (2 MiB). For example, 3
    // iNES units of 24576 bytes give 32768, and 8192 gives 8192.
    std::uint32_t size = 128;
    while (size < bytes && size < (64u << 15))
        size <<= 1;
    return size;
}

// Mappers whose boards commonly carry 8 KiB of PRG-RAM, often without a battery: MMC1, MMC3,
// MMC5, MMC4, Namco 163, Sunsoft FME-7, and the TxSROM / TQROM variants of MMC3. iNES byte 8 = 0
// does not tell whether a game has it; emulators give such files 8 KiB.
bool oftenHasPrgRam(std::uint32_t mapper)
{
    // Each mapper number here matches one board named in the comment above.
    constexpr std::uint32_t Mappers[] = {1, 4, 5, 10, 19, 69, 118, 119};
    return std::find(std::begin(Mappers), std::end(Mappers), mapper) != std::end(Mappers);
}

} // namespace

ImpliedRam impliedRamSizes(const HeaderSource& source, const NesHeaderFields& fields,
                           std::uint64_t chrBytes)
{
    ImpliedRam ram;
    const RomFormat format = source.fields.format;
    // NES 2.0 states its own RAM and raw data has no header, so both get all-zero sizes.
    if (format != RomFormat::Ines && format != RomFormat::Archaic)
        return ram;
    constexpr std::uint32_t Default = 8 * KiB;
    // No CHR ROM means the board uses CHR-RAM, taken as 8 KiB.
    if (chrBytes == 0)
        ram.chrRam = Default;
    // Only iNES reads this byte as a PRG-RAM size in 8 KiB units, while Archaic ignores it. For
    // example, 1 unit is 8192 bytes, which ramSizeFor keeps as 8192.
    const std::uint8_t units = format == RomFormat::Ines ? source.bytes[MapperMsbByte] : 0;
    const std::uint32_t stated = units != 0 ? ramSizeFor(std::uint64_t(units) * 8 * KiB) : 0;
    // A battery makes the RAM nonvolatile, using the stated size or else 8 KiB. Without a battery,
    // a stated size becomes plain PRG-RAM. Only when nothing is stated does the mapper list supply
    // a guessed 8 KiB, marked unknown.
    if (fields.battery)
        ram.prgNvram = stated != 0 ? stated : Default;
    else if (stated != 0)
        ram.prgRam = stated;
    else if (oftenHasPrgRam(fields.mapper)) {
        ram.prgRamUnknown = true;
        ram.prgRam = Default;
    }
    return ram;
}

// True when any problem refuses the save.
bool OutputHeader::refused() const
{
    for (const HeaderProblem& problem : problems)
        if (problem.refuses)
            return true;
    return false;
}

bool OutputHeader::has(HeaderProblemCode code) const
{
    for (const HeaderProblem& problem : problems)
        if (problem.code == code)
            return true;
    return false;
}

// Every field comes back set, so applying the result would restate the whole header. Both
// mirroring bits together become MirroringFourScreenVertical. The trainer is always TrainerKeep
// because the fields cannot express dropping it.
HeaderEdits fieldsAsEdits(const NesHeaderFields& f)
{
    HeaderEdits e;
    e[HeaderField::Mapper] = f.mapper;
    e[HeaderField::Submapper] = f.submapper;
    e[HeaderField::Mirroring] = f.fourScreen && f.verticalMirroring
                                    ? MirroringFourScreenVertical
                                    : static_cast<std::uint32_t>(f.mirroring());
    e[HeaderField::Battery] = f.battery ? 1 : 0;
    e[HeaderField::Trainer] = TrainerKeep;
    e[HeaderField::Console] = static_cast<std::uint32_t>(f.console);
    e[HeaderField::Timing] = static_cast<std::uint32_t>(f.timing);
    e[HeaderField::PrgRam] = f.prgRamBytes;
    e[HeaderField::PrgNvram] = f.prgNvramBytes;
    e[HeaderField::ChrRam] = f.chrRamBytes;
    e[HeaderField::ChrNvram] = f.chrNvramBytes;
    e[HeaderField::MiscRoms] = f.miscRoms;
    e[HeaderField::Expansion] = f.expansionDevice;
    e[HeaderField::VsPpu] = f.vsPpu;
    e[HeaderField::VsHardware] = f.vsHardware;
    e[HeaderField::ExtendedConsole] = f.extendedConsole;
    return e;
}

// Only set fields overwrite f. A Trainer edit is not applied here, because planOutputHeader reads
// it itself. Narrowing casts rely on setHeaderField's ranges, for example mapper at most 4095.
NesHeaderFields applyEdits(NesHeaderFields f, const HeaderEdits& e)
{
    if (const auto v = e[HeaderField::Mapper])
        f.mapper = static_cast<std::uint16_t>(*v);
    if (const auto v = e[HeaderField::Submapper])
        f.submapper = static_cast<std::uint8_t>(*v);
    if (const auto v = e[HeaderField::Mirroring]) {
        f.verticalMirroring = *v == MirroringVertical || *v == MirroringFourScreenVertical;
        f.fourScreen = *v == MirroringFourScreen || *v == MirroringFourScreenVertical;
    }
    if (const auto v = e[HeaderField::Battery])
        f.battery = *v != 0;
    if (const auto v = e[HeaderField::Console])
        f.console = static_cast<ConsoleType>(*v);
    if (const auto v = e[HeaderField::Timing])
        f.timing = static_cast<Timing>(*v);
    if (const auto v = e[HeaderField::PrgRam])
        f.prgRamBytes = *v;
    if (const auto v = e[HeaderField::PrgNvram])
        f.prgNvramBytes = *v;
    if (const auto v = e[HeaderField::ChrRam])
        f.chrRamBytes = *v;
    if (const auto v = e[HeaderField::ChrNvram])
        f.chrNvramBytes = *v;
    if (const auto v = e[HeaderField::MiscRoms])
        f.miscRoms = static_cast<std::uint8_t>(*v);
    if (const auto v = e[HeaderField::Expansion])
        f.expansionDevice = static_cast<std::uint8_t>(*v);
    if (const auto v = e[HeaderField::VsPpu])
        f.vsPpu = static_cast<std::uint8_t>(*v);
    if (const auto v = e[HeaderField::VsHardware])
        f.vsHardware = static_cast<std::uint8_t>(*v);
    if (const auto v = e[HeaderField::ExtendedConsole])
        f.extendedConsole = static_cast<std::uint8_t>(*v);
    return f;
}

OutputHeader planOutputHeader(const HeaderSource& source, const HeaderRequest& choice,
                              bool headerRow, std::uint64_t prgBytes, std::uint64_t chrBytes,
                              std::uint64_t dataBytes)
{
    OutputHeader out;
    const bool sourceHasHeader = source.fields.format != RomFormat::Raw;
    const HeaderMode mode = choice.mode;
    // Ines and Nes2 always write a header. Keep writes one only when there is a header row and the
    // source had a header, so Keep on raw data writes none.
    out.written = mode == HeaderMode::Ines || mode == HeaderMode::Nes2 ||
                  (mode == HeaderMode::Keep && headerRow && sourceHasHeader);
    const bool dropTrainer = choice.edits[HeaderField::Trainer] == TrainerDrop;
    // The trainer survives only when a header is written, the source has one and the user did not
    // ask to drop it. The loss is reported unless this is Keep without a header row.
    out.trainer = out.written && source.trainer && !dropTrainer;
    if (source.trainer && !out.trainer && (mode != HeaderMode::Keep || headerRow))
        add(out, HeaderProblemCode::TrainerDropped, false, std::string(msg::TrainerDropped));
    if (!out.written)
        return out;

    // Keep stays NES 2.0 only when the loaded header was NES 2.0. Otherwise a written header is
    // iNES.
    const bool nes2 = mode == HeaderMode::Nes2 ||
                      (mode == HeaderMode::Keep && source.fields.format == RomFormat::Nes2);
    NesHeaderFields fields = applyEdits(source.fields, choice.edits);
    // Converting iNES or Archaic to NES 2.0 states the conventional RAM explicitly. out.implied
    // records what was derived, and a RAM field the user set keeps its edited value.
    if (mode == HeaderMode::Nes2 && source.fields.format != RomFormat::Nes2 &&
        source.fields.format != RomFormat::Raw) {
        // What iNES left to convention, stated: without it a NES 2.0 reader sees no RAM at all.
        const ImpliedRam ram = impliedRamSizes(source, fields, chrBytes);
        out.implied[HeaderField::PrgRam] = ram.prgRam;
        out.implied[HeaderField::PrgNvram] = ram.prgNvram;
        out.implied[HeaderField::ChrRam] = ram.chrRam;
        const auto fill = [&](HeaderField field, std::uint32_t& value, std::uint32_t implied) {
            if (!choice.edits[field])
                value = implied;
        };
        fill(HeaderField::PrgRam, fields.prgRamBytes, ram.prgRam);
        fill(HeaderField::PrgNvram, fields.prgNvramBytes, ram.prgNvram);
        fill(HeaderField::ChrRam, fields.chrRamBytes, ram.chrRam);
        if (ram.prgRamUnknown && !choice.edits[HeaderField::PrgRam])
            add(out, HeaderProblemCode::PrgRamUnknown, false, msg::prgRamUnknown(fields.mapper));
    }
    // The format, trainer and ROM sizes come from this plan, not from the loaded header, so the
    // encoding matches the data actually written.
    fields.format = nes2 ? RomFormat::Nes2 : RomFormat::Ines;
    fields.trainer = out.trainer;
    fields.prgRomBytes = prgBytes;
    fields.chrRomBytes = chrBytes;
    // In Keep mode the source is not NES 2.0 here, so an empty loaded header is passed and no
    // facts-lost warning appears.
    if (!nes2)
        checkInesFields(out, fields, choice.edits,
                        mode == HeaderMode::Keep ? NesHeaderFields{} : source.fields);
    const HeaderBytes encoded = encodeHeader(fields);

    // For example, editing only the battery changes just BatteryFlag in flags 6, and every other
    // loaded bit, including ones the decoder ignores, is copied through.
    if (mode == HeaderMode::Keep) {
        // The loaded bytes, with only the size bytes, the trainer bit and the edited fields new.
        out.bytes = source.bytes;
        std::vector<FieldBits> bits{
            {PrgSizeByte, 0xFF}, {ChrSizeByte, 0xFF}, {Flags6Byte, TrainerFlag}};
        if (nes2)
            bits.push_back({SizeMsbByte, 0xFF});
        for (std::size_t i = 0; i < HeaderFieldCount; ++i)
            if (choice.edits.values[i])
                for (const FieldBits& b : bitsOf(HeaderField(i), nes2))
                    bits.push_back(b);
        for (const FieldBits& b : bits)
            out.bytes[b.byte] =
                std::uint8_t((out.bytes[b.byte] & ~b.mask) | (encoded[b.byte] & b.mask));
    } else {
        out.bytes = encoded;
    }

    checkSizes(out, nes2, prgBytes, chrBytes);
    // A set trainer bit without trainer data is refused.
    if ((out.bytes[Flags6Byte] & TrainerFlag) != 0 && !out.trainer)
        add(out, HeaderProblemCode::TrainerWithoutData, true, std::string(msg::TrainerWithoutData));
    // Decoded against a file large enough for any size, so the format is read as written.
    const NesHeaderFields stated = decodeHeader(out.bytes, std::uint64_t(1) << 62).fields;
    const std::uint64_t declared = stated.prgRomBytes + stated.chrRomBytes;
    // A header declaring more PRG and CHR than the data written is only a warning, not a refusal.
    if (declared > dataBytes)
        add(out, HeaderProblemCode::DeclaresMoreThanWritten, false,
            msg::declaresMoreThanWritten(declared, dataBytes));
    return out;
}

} // namespace kestrom
