#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/file_error.h"

namespace kestrom {

using Sha1Bytes = std::array<std::uint8_t, 20>;

// One hashed part of a dump as a database entry states it (`<rom>`, `<prgrom>`, `<chrrom>`,
// `<trainer>`); each attribute may be missing.
struct DbChip {
    bool present = false; // the element is there
    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> crc32;
    std::optional<Sha1Bytes> sha1;
};

// One `<game>` of the NES 2.0 database: the dump's name and what its header should state. A value
// the entry does not give is empty; an element that is missing altogether means the hardware is
// not there (no trainer, no CHR-ROM, no RAM, no other ROMs), except `<pcb>`, `<console>` and
// `<expansion>`, whose facts are then unknown.
struct DbGame {
    std::string name;
    std::size_t line = 0; // where the `<game>` element starts in the file
    DbChip rom;           // PRG followed by CHR, no header
    DbChip prg;
    DbChip chr;
    DbChip trainer;
    std::optional<std::uint64_t> prgRam = 0;
    std::optional<std::uint64_t> prgNvram = 0;
    std::optional<std::uint64_t> chrRam = 0;
    std::optional<std::uint64_t> chrNvram = 0;
    std::optional<std::uint32_t> miscRoms = 0;
    std::optional<std::uint32_t> mapper;
    std::optional<std::uint32_t> submapper;
    // Byte 6 bits 0 and 3 as the `mirroring` letter sets them for the game's mapper.
    std::optional<bool> verticalMirroring;
    std::optional<bool> fourScreen;
    std::optional<bool> battery;
    std::optional<std::uint32_t> consoleType; // 0-2, or an extended console type from 3 on
    std::optional<std::uint32_t> region;      // the timing value: NTSC, PAL, multi, Dendy
    std::optional<std::uint32_t> vsHardware;
    std::optional<std::uint32_t> vsPpu;
    std::optional<std::uint32_t> expansion;
};

// Why a file was not taken as a database: it could not be read, or its text is not such a database
// (the reason, and the line and column from 1 where the reader stopped).
struct DbError {
    FileError file;
    std::string reason;
    std::uint64_t line = 0;
    std::uint64_t column = 0;

    explicit operator bool() const { return bool(file) || !reason.empty(); }
    // "无法读取数据库文件: PATH: REASON" or "不是NES 2.0数据库文件: PATH: 第L行第C列: REASON".
    std::string message(const std::filesystem::path& path) const;
};

// The games of a database file, indexed by the SHA-1 and CRC-32 of their ROM, PRG and CHR.
class RomDatabase {
  public:
    enum class Key { Rom, Prg, Chr };

    const std::vector<DbGame>& games() const { return m_games; }
    std::string_view date() const { return m_date; }
    // The indexes of the games whose `key` part has this digest, in file order.
    std::vector<std::uint32_t> bySha1(Key key, const Sha1Bytes& sha1) const;
    std::vector<std::uint32_t> byCrc32(Key key, std::uint32_t crc) const;

  private:
    friend class DbBuilder;
    // Sorted by digest, then game: one flat table per key, searched by halving.
    struct Sha1Entry {
        Sha1Bytes sha1;
        std::uint32_t game;
        auto operator<=>(const Sha1Entry&) const = default;
    };
    struct Crc32Entry {
        std::uint32_t crc;
        std::uint32_t game;
        auto operator<=>(const Crc32Entry&) const = default;
    };
    std::vector<DbGame> m_games;
    std::string m_date;
    std::array<std::vector<Sha1Entry>, 3> m_sha1;
    std::array<std::vector<Crc32Entry>, 3> m_crc32;
};

// Reads a NES 2.0 database (root `<nes20db>`) from bytes handed over piece by piece: the XML is
// parsed as it comes, so a file is never held whole.
class RomDatabaseReader {
  public:
    RomDatabaseReader();
    ~RomDatabaseReader();
    RomDatabaseReader(const RomDatabaseReader&) = delete;
    RomDatabaseReader& operator=(const RomDatabaseReader&) = delete;

    // False once the bytes read so far are not such a database; error() says why.
    bool feed(std::span<const std::uint8_t> bytes);
    // Ends the input; the database, or the error when the file was not one.
    std::optional<RomDatabase> finish();
    const DbError& error() const;

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The database in `bytes`; empty with `error` set when it is not one.
std::optional<RomDatabase> parseRomDatabase(std::span<const std::uint8_t> bytes, DbError& error);
// The database in the file at `path`, read in pieces.
std::optional<RomDatabase> loadRomDatabase(const std::filesystem::path& path, DbError& error);

} // namespace kestrom
