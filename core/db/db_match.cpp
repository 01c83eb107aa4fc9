#include "core/db/db_match.h"

#include <algorithm>
#include <array>

#include "core/nes/mapper_names.h"
#include "core/text/messages.h"

namespace kestrom {

namespace {

constexpr std::string_view KeyWords[] = {"rom", "rom+trainer", "prg", "chr", "crc32"};
constexpr std::string_view KeyNames[] = {"ROM SHA-1", "ROM+训练器 SHA-1", "PRG SHA-1", "CHR SHA-1",
                                         "仅CRC32 (较弱)"};

// The facts a header states and the database gives, in the order romFacts lists them.
constexpr std::string_view ComparedKeys[] = {
    "format",        "prg_declared",     "chr_declared",  "trainer",         "mapper",
    "submapper",     "mirroring",        "battery",       "console",         "timing",
    "prg_ram_bytes", "prg_nvram_bytes",  "chr_ram_bytes", "chr_nvram_bytes", "vs_ppu",
    "vs_hardware",   "extended_console", "misc_roms",     "expansion_device"};

bool sameSha1(const Digest& digest, const Sha1Bytes& sha1)
{
    return std::equal(sha1.begin(), sha1.end(), digest.sha1.begin());
}

const Fact* findFact(const std::vector<Fact>& facts, std::string_view key)
{
    const auto it =
        std::find_if(facts.begin(), facts.end(), [&](const Fact& f) { return f.key == key; });
    return it == facts.end() ? nullptr : &*it;
}

// Whether a value is what a header that does not state the fact implies: none, no, 0, or the first
// word of its table (NES, NTSC).
bool impliedValue(const FactValue& value)
{
    if (const auto* word = std::get_if<std::string_view>(&value))
        return *word == msg::ConsoleNames[0].key || *word == msg::TimingNames[0].key;
    if (const auto* number = std::get_if<std::uint64_t>(&value))
        return *number == 0;
    if (const auto* yes = std::get_if<bool>(&value))
        return !*yes;
    return true;
}

} // namespace

std::string_view dbMatchKeyWord(DbMatchKey key)
{
    return KeyWords[static_cast<std::size_t>(key)];
}

std::string_view dbMatchKeyName(DbMatchKey key)
{
    return KeyNames[static_cast<std::size_t>(key)];
}

std::optional<DbMatch> matchRom(const RomDatabase& db, const RomFileDigests& rom)
{
    using Key = RomDatabase::Key;
    // PRG + CHR with the trainer in front is the headerless part when nothing follows CHR.
    const HeaderFacts& facts = rom.facts;
    const bool trainerPart =
        facts.fields.trainer && facts.trailingBytes == 0 && facts.missingBytes == 0;
    struct Probe {
        DbMatchKey key;
        Key index;
        const Digest* digest;
    };
    std::vector<Probe> probes{{DbMatchKey::Rom, Key::Rom, &rom[RomPart::Rom]}};
    if (trainerPart)
        probes.push_back({DbMatchKey::RomTrainer, Key::Rom, &rom[RomPart::Headerless]});
    if (rom.prgBytes > 0)
        probes.push_back({DbMatchKey::Prg, Key::Prg, &rom[RomPart::Prg]});
    if (rom.chrBytes > 0)
        probes.push_back({DbMatchKey::Chr, Key::Chr, &rom[RomPart::Chr]});

    for (const Probe& probe : probes) {
        Sha1Bytes sha1;
        std::copy(probe.digest->sha1.begin(), probe.digest->sha1.end(), sha1.begin());
        const auto found = db.bySha1(probe.index, sha1);
        if (!found.empty())
            return DbMatch{probe.key, found};
    }
    // A CRC-32 alone is weaker: an entry without SHA-1, or one whose SHA-1 says otherwise, is a
    // guess. Entries whose SHA-1 contradicts the file are left out.
    DbMatch weak{DbMatchKey::Crc32, {}};
    for (const Probe& probe : probes) {
        for (const std::uint32_t index : db.byCrc32(probe.index, probe.digest->crc32)) {
            const DbGame& game = db.games()[index];
            const DbChip& chip = probe.index == Key::Rom   ? game.rom
                                 : probe.index == Key::Prg ? game.prg
                                                           : game.chr;
            if (chip.sha1 && !sameSha1(*probe.digest, *chip.sha1))
                continue;
            if (std::find(weak.games.begin(), weak.games.end(), index) == weak.games.end())
                weak.games.push_back(index);
        }
        if (!weak.games.empty()) {
            std::sort(weak.games.begin(), weak.games.end());
            return weak;
        }
    }
    return std::nullopt;
}

std::vector<Fact> dbFacts(const DbGame& game)
{
    std::vector<Fact> list;
    const auto add = [&](std::string_view key, FactValue value, std::string text) {
        list.push_back({key, msg::factName(key), value, std::move(text)});
    };
    const auto none = [&](std::string_view key) { add(key, {}, {}); };
    const auto size = [&](std::string_view key, const std::optional<std::uint64_t>& bytes) {
        bytes ? add(key, *bytes, exactSizeText(*bytes)) : none(key);
    };
    const auto number = [&](std::string_view key, const std::optional<std::uint32_t>& value) {
        value ? add(key, std::uint64_t{*value}, std::to_string(*value)) : none(key);
    };
    const auto yesNo = [&](std::string_view key, const std::optional<bool>& value) {
        value ? add(key, *value, std::string(*value ? msg::Yes : msg::No)) : none(key);
    };
    const auto word = [&](std::string_view key, const msg::KeyName& entry) {
        add(key, entry.key, std::string(entry.name));
    };

    word("format", msg::FormatNames[std::size_t(RomFormat::Nes2)]);
    // A missing `<prgrom>` leaves the PRG size unknown; a missing `<chrrom>` means CHR-RAM.
    size("prg_declared", game.prg.present ? game.prg.size : std::nullopt);
    size("chr_declared", game.chr.present ? game.chr.size : std::optional<std::uint64_t>(0));
    yesNo("trainer", game.trainer.present ? game.trainer.size.value_or(TrainerSize) > 0 : false);
    number("mapper", game.mapper);
    if (game.mapper)
        if (const std::string_view board = mapperName(*game.mapper); !board.empty())
            list.back().text.append(" (").append(board).append(")");
    number("submapper", game.submapper);
    if (game.verticalMirroring && game.fourScreen) {
        NesHeaderFields bits;
        bits.verticalMirroring = *game.verticalMirroring;
        bits.fourScreen = *game.fourScreen;
        word("mirroring", msg::MirroringNames[std::size_t(bits.mirroring())]);
    } else {
        none("mirroring");
    }
    yesNo("battery", game.battery);
    std::optional<std::uint32_t> console;
    if (game.consoleType)
        console = std::min<std::uint32_t>(*game.consoleType, 3);
    console ? word("console", msg::ConsoleNames[*console]) : none("console");
    game.region&&* game.region < std::size(msg::TimingNames)
        ? word("timing", msg::TimingNames[*game.region])
        : none("timing");
    size("prg_ram_bytes", game.prgRam);
    size("prg_nvram_bytes", game.prgNvram);
    size("chr_ram_bytes", game.chrRam);
    size("chr_nvram_bytes", game.chrNvram);
    const bool vs = console == std::uint32_t(ConsoleType::Vs);
    number("vs_ppu", vs ? game.vsPpu : std::nullopt);
    number("vs_hardware", vs ? game.vsHardware : std::nullopt);
    number("extended_console", console == 3u ? game.consoleType : std::nullopt);
    number("misc_roms", game.miscRoms);
    number("expansion_device", game.expansion);
    return list;
}

std::vector<DbDifference> dbDifferences(const RomFileDigests& rom, const DbGame& game)
{
    const std::vector<Fact> file = romFacts(rom);
    const std::vector<Fact> db = dbFacts(game);
    std::vector<DbDifference> differences;
    for (const std::string_view key : ComparedKeys) {
        const Fact* fileFact = findFact(file, key);
        const Fact* dbFact = findFact(db, key);
        if (fileFact == nullptr || dbFact == nullptr)
            continue;
        if (std::holds_alternative<std::monostate>(dbFact->value) ||
            std::holds_alternative<std::monostate>(fileFact->value))
            continue;
        if (fileFact->value != dbFact->value)
            differences.push_back({key, *fileFact, *dbFact});
    }
    return differences;
}

std::vector<std::string_view> changedHeaderFacts(const RomFileDigests& before,
                                                 const HeaderFacts& after)
{
    RomFileDigests changed = before;
    changed.facts = after;
    const std::vector<Fact> old = romFacts(before);
    const std::vector<Fact> now = romFacts(changed);
    std::vector<std::string_view> keys;
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (std::find(std::begin(ComparedKeys), std::end(ComparedKeys), old[i].key) ==
                std::end(ComparedKeys) ||
            old[i].value == now[i].value)
            continue;
        // A fact the old header could not state counts when the new one states more than the
        // old format implied; the format's own change says the rest.
        if (std::holds_alternative<std::monostate>(old[i].value) && impliedValue(now[i].value))
            continue;
        keys.push_back(old[i].key);
    }
    return keys;
}

HeaderEdits dbHeaderEdits(const DbGame& game, HeaderMode mode,
                          std::vector<std::string_view>* notHeld)
{
    const bool ines = mode == HeaderMode::Ines;
    HeaderEdits edits;
    const auto cannotHold = [&](std::string_view key) {
        if (notHeld != nullptr)
            notHeld->push_back(key);
    };
    // A fact only NES 2.0 states: set for NES 2.0, named when iNES loses a value other than 0.
    const auto nes2Only = [&](HeaderField field, std::string_view key,
                              std::optional<std::uint64_t> value, std::uint64_t max) {
        if (!value)
            return;
        if (ines) {
            if (*value != 0)
                cannotHold(key);
            return;
        }
        const bool ram = field == HeaderField::PrgRam || field == HeaderField::PrgNvram ||
                         field == HeaderField::ChrRam || field == HeaderField::ChrNvram;
        if (ram ? isRamSize(*value) : *value <= max)
            edits[field] = static_cast<std::uint32_t>(*value);
    };

    if (game.mapper) {
        if (ines && *game.mapper > MaxInesMapper)
            cannotHold("mapper");
        else if (*game.mapper <= MaxMapper)
            edits[HeaderField::Mapper] = *game.mapper;
    }
    if (game.verticalMirroring && game.fourScreen)
        edits[HeaderField::Mirroring] = *game.fourScreen && *game.verticalMirroring
                                            ? MirroringFourScreenVertical
                                        : *game.fourScreen        ? MirroringFourScreen
                                        : *game.verticalMirroring ? MirroringVertical
                                                                  : MirroringHorizontal;
    if (game.battery)
        edits[HeaderField::Battery] = *game.battery ? 1 : 0;
    if (game.consoleType) {
        const std::uint32_t console = std::min<std::uint32_t>(*game.consoleType, 3);
        if (ines && console == std::uint32_t(ConsoleType::Extended))
            cannotHold("console");
        else
            edits[HeaderField::Console] = console;
    }
    nes2Only(HeaderField::Submapper, "submapper", game.submapper, 15);
    nes2Only(HeaderField::Timing, "timing", game.region, 3);
    nes2Only(HeaderField::PrgRam, "prg_ram_bytes", game.prgRam, 0);
    nes2Only(HeaderField::PrgNvram, "prg_nvram_bytes", game.prgNvram, 0);
    nes2Only(HeaderField::ChrRam, "chr_ram_bytes", game.chrRam, 0);
    nes2Only(HeaderField::ChrNvram, "chr_nvram_bytes", game.chrNvram, 0);
    nes2Only(HeaderField::MiscRoms, "misc_roms", game.miscRoms, 3);
    nes2Only(HeaderField::Expansion, "expansion_device", game.expansion, 63);
    // Byte 13 means one thing for a Vs. System and another for an extended console.
    if (game.consoleType == std::uint32_t(ConsoleType::Vs)) {
        nes2Only(HeaderField::VsPpu, "vs_ppu", game.vsPpu, 15);
        nes2Only(HeaderField::VsHardware, "vs_hardware", game.vsHardware, 15);
    } else if (game.consoleType && *game.consoleType >= std::uint32_t(ConsoleType::Extended)) {
        nes2Only(HeaderField::ExtendedConsole, "extended_console", game.consoleType, 15);
    }
    return edits;
}

} // namespace kestrom
