#include "cli/commands.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/indexed_png.h"
#include "core/rom/block_catalog.h"
#include "core/rows/block_row.h"
#include "core/nes/chr_tiles.h"
#include "core/rom/chip_images.h"
#include "core/hash/digests.h"
#include "core/util/atomic_file.h"
#include "core/util/file_read.h"
#include "core/nes/header_plan.h"
#include "core/nes/mapper_names.h"
#include "core/text/ines_info.h"
#include "core/util/large_pages.h"
#include "core/text/messages.h"
#include "core/rom/rom_image.h"
#include "core/rows/rom_writer.h"
#include "core/rows/recipe.h"
#include "core/rows/row_list.h"

namespace kestrom::cli {

namespace {

// Texts only the command line needs; the shared ones live in core/messages.h.
constexpr std::string_view WriteOutputFailed = "写入输出失败";
constexpr std::string_view FileExists = "文件已存在";
constexpr std::string_view UseForce = "（加 --force 覆盖）";
constexpr std::string_view UseIgnoreSource = "（加 --ignore-source 仍然写出）";
constexpr std::string_view Written = "已写入";
constexpr std::size_t MaxLinesNamed = 10;

// Writes the core's messages to stderr, one per line.
class StreamSink final : public MessageSink {
  public:
    explicit StreamSink(std::ostream& err) : m_err(err) {}
    void show(std::string_view text) override { m_err << text << '\n'; }

  private:
    std::ostream& m_err;
};

int fail(std::ostream& err, std::string_view message, const std::filesystem::path& path)
{
    err << message << ": " << path.string() << '\n';
    return ExitFailure;
}

// Hands a finished text to the stream in one piece; large outputs must not be written line by line.
int writeText(std::ostream& out, std::ostream& err, std::string_view text)
{
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
        err << WriteOutputFailed << '\n';
        return ExitFailure;
    }
    return ExitOk;
}

using Json = nlohmann::ordered_json;

Json factJson(const FactValue& value)
{
    return std::visit(
        [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return nullptr;
            else
                return v;
        },
        value);
}

std::string factCsv(const FactValue& value)
{
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return {};
            else if constexpr (std::is_same_v<T, bool>)
                return v ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::uint64_t>)
                return std::to_string(v);
            else
                return std::string(v);
        },
        value);
}

// One JSON Lines record: the path, every fact, the warnings and the digests of every part.
std::string infoJson(const std::string& path, const RomFileDigests& rom)
{
    Json json;
    json["path"] = path;
    for (const Fact& fact : RomFacts(rom))
        json[std::string(fact.key)] = factJson(fact.value);
    json["warnings"] = Json::array();
    for (const RomWarning& warning : rom.facts.warnings)
        json["warnings"].push_back({{"code", WarningKey(warning.code)}, {"text", warning.text}});
    for (std::size_t a = 0; a < std::size(msg::DigestNames); ++a) {
        Json& parts = json[std::string(msg::DigestNames[a].key)];
        for (std::size_t p = 0; p < RomPartCount; ++p)
            parts[std::string(msg::DigestPartNames[p].key)] = DigestText(rom.parts[p], a);
    }
    // A path that is not valid UTF-8 must not end the listing.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
}

std::string csvField(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string infoCsvHeader()
{
    std::string line = "path";
    for (const msg::KeyName& fact : msg::FactNames)
        if (fact.key != "path")
            line.append(",").append(fact.key);
    line += ",warnings";
    for (const msg::KeyName& digest : msg::DigestNames)
        for (const msg::KeyName& part : msg::DigestPartNames)
            line.append(",").append(digest.key).append("_").append(part.key);
    return line + '\n';
}

std::string infoCsv(const std::string& path, const RomFileDigests& rom)
{
    std::string line = csvField(path);
    for (const Fact& fact : RomFacts(rom))
        line.append(",").append(csvField(factCsv(fact.value)));
    std::string codes;
    for (const RomWarning& warning : rom.facts.warnings)
        codes.append(codes.empty() ? "" : ";").append(WarningKey(warning.code));
    line.append(",").append(codes);
    for (std::size_t a = 0; a < std::size(msg::DigestNames); ++a)
        for (std::size_t p = 0; p < RomPartCount; ++p)
            line.append(",").append(DigestText(rom.parts[p], a));
    return line + '\n';
}

// Columns a text takes in a terminal: CJK characters (3-byte UTF-8 here) take two.
std::size_t displayWidth(std::string_view text)
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        width += length >= 3 ? 2 : 1;
        i += length;
    }
    return width;
}

// The facts, warnings and digests of one file as "名称:  值" lines, values aligned.
std::string infoText(const std::string& path, const RomFileDigests& rom)
{
    std::vector<std::pair<std::string, std::string>> lines{{"路径", path}};
    for (const Fact& fact : RomFacts(rom))
        if (!fact.text.empty())
            lines.emplace_back(fact.name, fact.text);
    for (const RomWarning& warning : rom.facts.warnings)
        lines.emplace_back(msg::WarningsName, warning.text);
    for (std::size_t p = 0; p < RomPartCount; ++p)
        for (std::size_t a = 0; a < std::size(msg::DigestNames); ++a)
            lines.emplace_back(std::string(msg::DigestNames[a].name) + "(" +
                                   std::string(msg::DigestPartNames[p].name) + ")",
                               DigestText(rom.parts[p], a));
    std::size_t width = 0;
    for (const auto& line : lines)
        width = std::max(width, displayWidth(line.first));
    std::string text;
    for (const auto& [label, value] : lines)
        text.append(label)
            .append(":")
            .append(width - displayWidth(label) + 1, ' ')
            .append(value)
            .append(1, '\n');
    return text;
}

// The files `info` lists: each file named, and the regular files in each folder named (in its
// subfolders too with -r), those of a folder sorted by path. Folders that cannot be read are
// told on `err` and make `failed` true.
std::vector<std::filesystem::path> infoFiles(const InfoOptions& options, std::ostream& err,
                                             bool& failed)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const fs::path& path : options.paths) {
        std::error_code ec;
        if (!fs::is_directory(path, ec)) {
            files.push_back(path);
            continue;
        }
        std::vector<fs::path> found;
        const auto collect = [&](auto iterator) {
            for (auto it = iterator; it != decltype(iterator){}; it.increment(ec)) {
                if (ec)
                    break;
                std::error_code typeError;
                if (it->is_regular_file(typeError))
                    found.push_back(it->path());
            }
        };
        if (options.recursive)
            collect(fs::recursive_directory_iterator(path, fs::directory_options::none, ec));
        else
            collect(fs::directory_iterator(path, ec));
        if (ec) {
            err << FileError::system(ec.value(), path).message(msg::ReadFolderFailed) << '\n';
            failed = true;
        }
        std::sort(found.begin(), found.end(),
                  [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

// "校验失败: 列表文件第3、7行的CRC32与ROM数据不符", naming at most ten lines.
std::string verifyFailed(std::span<const std::size_t> rows, const RowList& list)
{
    std::string text = "校验失败: 列表文件第";
    for (std::size_t i = 0; i < rows.size() && i < MaxLinesNamed; ++i) {
        if (i > 0)
            text += "、";
        text += std::to_string(list.line(rows[i]));
    }
    text += "行";
    if (rows.size() > MaxLinesNamed)
        text += "等共" + std::to_string(rows.size()) + "行";
    text += "的CRC32与ROM数据不符";
    return text;
}

bool pathExists(const std::filesystem::path& path)
{
    std::error_code ec;
    // A dangling symbolic link still stands where the file would go.
    return std::filesystem::symlink_status(path, ec).type() !=
           std::filesystem::file_type::not_found;
}

std::string hexBytes(const HeaderBytes& bytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : i == 8 ? "  %02X" : " %02X", bytes[i]);
        text += hex;
    }
    return text;
}

std::string sizeText(std::uint64_t bytes)
{
    return bytes % KiB == 0 ? std::to_string(bytes / KiB) + " KiB" : std::to_string(bytes) + " 字节";
}

// One line of a header's facts: "NES 2.0, Mapper 4 (TxROM/MMC3), 子Mapper 0, 垂直镜像, …".
std::string headerSummary(const NesHeaderFields& f)
{
    static constexpr std::string_view FormatText[] = {"原始数据", "iNES", "NES 2.0", "旧式iNES"};
    static constexpr std::string_view MirroringText[] = {"水平镜像", "垂直镜像", "四屏"};
    static constexpr std::string_view ConsoleText[] = {"NES/Famicom", "Vs. System",
                                                       "PlayChoice-10", "扩展主机类型"};
    static constexpr std::string_view TimingText[] = {"NTSC", "PAL", "多区域", "Dendy"};
    std::string text(FormatText[static_cast<int>(f.format)]);
    if (f.format == RomFormat::Raw)
        return text;
    text += ", Mapper " + std::to_string(f.mapper);
    if (const auto name = mapperName(f.mapper); !name.empty())
        text.append(" (").append(name).append(")");
    if (f.format == RomFormat::Nes2)
        text += ", 子Mapper " + std::to_string(f.submapper);
    text.append(", ").append(MirroringText[static_cast<int>(f.mirroring())]);
    text.append(f.battery ? ", 有电池" : ", 无电池");
    if (f.trainer)
        text += ", 有训练器";
    text.append(", ").append(ConsoleText[static_cast<int>(f.console)]);
    text += ", PRG " + sizeText(f.prgRomBytes) + ", CHR " + sizeText(f.chrRomBytes);
    if (f.format == RomFormat::Nes2) {
        text.append(", ").append(TimingText[static_cast<int>(f.timing)]);
        const std::pair<std::string_view, std::uint32_t> rams[] = {{"PRG-RAM", f.prgRamBytes},
                                                                   {"PRG-NVRAM", f.prgNvramBytes},
                                                                   {"CHR-RAM", f.chrRamBytes},
                                                                   {"CHR-NVRAM", f.chrNvramBytes}};
        for (const auto& [name, bytes] : rams)
            if (bytes != 0)
                text.append(", ").append(name).append(" ").append(sizeText(bytes));
        if (f.miscRoms != 0)
            text += ", 其他ROM " + std::to_string(f.miscRoms);
        if (f.expansionDevice != 0)
            text += ", 扩展设备 " + std::to_string(f.expansionDevice);
    }
    return text;
}

void tellLoadWarnings(const RomImage& image, const std::filesystem::path& path, std::ostream& err)
{
    for (const RomWarning& warning : image.facts.warnings)
        err << path.string() << ": " << warning.text << '\n';
}

// Loads the ROM for a command: its load warnings go to stderr; false (the reason on stderr) when
// it cannot be opened or read.
bool loadRom(RomImage& image, const std::filesystem::path& path,
             std::optional<std::uint32_t> rawPrgKB, std::ostream& err)
{
    if (!ReadRomFile(image, path, rawPrgKB)) {
        err << image.loadError.message() << '\n';
        return false;
    }
    tellLoadWarnings(image, path, err);
    return true;
}

} // namespace

int runBlocks(const BlocksOptions& options, std::ostream& out, std::ostream& err)
{
    Session session;
    session.prgBlockKB = options.blockKB;
    session.chrBlockKB = options.blockKB;
    session.rawPrgKB = options.rawPrgKB;
    // Loading and cataloguing together: each block's CRC follows its read on the same thread.
    if (!ComputeBlocks(session, options.rom)) {
        err << session.image.loadError.message() << '\n';
        return ExitFailure;
    }
    tellLoadWarnings(session.image, options.rom, err);

    const std::size_t count = InputRowCount(session);
    // Tens of thousands of rows go out in one piece, built in memory taken in large pages.
    std::basic_string<char, std::char_traits<char>, LargePageAllocator<char>> text;
    text.reserve(count * 32);
    char line[MaxInputRowLine];
    for (std::size_t i = 0; i < count; ++i)
        text.append(line, FormatInputRowLine(line, session, options.blockKB, i));
    return writeText(out, err, text);
}

int runInfo(const InfoOptions& options, std::ostream& out, std::ostream& err)
{
    bool failed = false;
    const std::vector<std::filesystem::path> files = infoFiles(options, err, failed);
    if (options.csv && writeText(out, err, infoCsvHeader()) != ExitOk)
        return ExitFailure;
    bool first = true;
    for (const std::filesystem::path& file : files) {
        RomFileDigests rom;
        const InputFile in(file);
        DigestFileError error = in.error();
        if (!error)
            error = DigestRomFile(in, file, rom, options.rawPrgKB);
        if (error) {
            err << error.message(in.isOpen() ? msg::ReadRomFailed : msg::OpenRomFailed) << '\n';
            failed = true;
            continue;
        }
        const std::string path = file.string();
        std::string text = options.json  ? infoJson(path, rom)
                           : options.csv ? infoCsv(path, rom)
                                         : (first ? "" : "\n") + infoText(path, rom);
        first = false;
        if (writeText(out, err, text) != ExitOk)
            return ExitFailure;
    }
    return failed ? ExitFailure : ExitOk;
}

int runBuild(const BuildOptions& options, std::ostream&, std::ostream& err)
{
    // The list first: its directives say how to read the ROM; the ROM's own failure is told first.
    const RowListResult list = ReadRowListFile(options.list);
    const Recipe& recipe = list.recipe;
    RomImage image;
    if (!loadRom(image, options.rom, options.rawPrgKB ? options.rawPrgKB : recipe.rawPrgKB, err))
        return ExitFailure;
    if (!list.ok) {
        err << list.message << '\n';
        return ExitFailure;
    }
    if (list.rows.empty()) {
        err << msg::ListEmpty << '\n';
        return ExitFailure;
    }
    if (recipe.sourceSha1 && !options.ignoreSource) {
        const Sha1Result sha1 = RomSha1(image);
        if (sha1.error) {
            err << sha1.error.message() << '\n' << msg::ListSourceNotChecked << UseIgnoreSource << '\n';
            return ExitFailure;
        }
        if (*recipe.sourceSha1 != sha1.hex) {
            err << msg::ListFromOtherRom << UseIgnoreSource << '\n';
            return ExitFailure;
        }
    }
    if (options.verify) {
        const std::vector<std::size_t> bad = MismatchedRows(image, list.rows);
        if (!bad.empty()) {
            err << verifyFailed(bad, list.rows) << '\n';
            return ExitFailure;
        }
    }

    // The list's header choice, with the command line's format and fields over it.
    HeaderChoice header = recipe.header.value_or(HeaderChoice{});
    if (options.headerMode)
        header.mode = *options.headerMode;
    for (std::size_t i = 0; i < HeaderFieldCount; ++i)
        if (options.headerEdits.values[i])
            header.edits.values[i] = options.headerEdits.values[i];

    StreamSink sink(err);
    if (!WriteRomFromRows(image, list.rows, options.output, sink, header))
        return fail(err, msg::SaveFileFailed, options.output);
    return ExitOk;
}

int runSplit(const SplitOptions& options, std::ostream& out, std::ostream& err)
{
    RomImage image;
    if (!loadRom(image, options.rom, options.rawPrgKB, err))
        return ExitFailure;

    struct Piece {
        std::filesystem::path target;
        std::span<const std::uint8_t> bytes;
    };
    const std::filesystem::path dir =
        options.outputDir.empty() ? options.rom.parent_path() : options.outputDir;
    const std::string stem = options.rom.stem().string();
    std::vector<Piece> pieces{{dir / (stem + ".prg"), image.prgData()}};
    if (image.chrBytes > 0)
        pieces.push_back({dir / (stem + ".chr"), image.chrData()});
    if (image.hasTrainer)
        pieces.push_back({dir / (stem + ".trainer"), image.trainer});
    // What follows CHR (misc ROM, PlayChoice data, trailing bytes) is not loaded; read it here so
    // that every byte of the file can be had from the parts.
    std::vector<std::uint8_t> misc;
    if (image.facts.trailingBytes > 0) {
        const InputFile in(options.rom);
        misc.resize(static_cast<std::size_t>(image.facts.trailingBytes));
        const ReadResult read =
            in.isOpen() ? ReadFully(in.fd(), misc.data(), misc.size(), image.facts.dataEnd)
                        : ReadResult{};
        if (!in.isOpen() || read.error != 0 || read.bytes != misc.size()) {
            const FileError error = !in.isOpen() ? in.error()
                                    : read.error != 0
                                        ? FileError::system(read.error, options.rom)
                                        : FileError{FileError::Problem::Shrunk, 0, options.rom};
            err << error.message(msg::ReadRomFailed) << '\n';
            return ExitFailure;
        }
        pieces.push_back({dir / (stem + ".misc"), misc});
    }

    // Every target is checked before anything is written, so a refusal leaves no partial set.
    if (!options.force) {
        bool refused = false;
        for (const Piece& piece : pieces) {
            if (pathExists(piece.target)) {
                err << FileExists << ": " << piece.target.string() << UseForce << '\n';
                refused = true;
            }
        }
        if (refused)
            return ExitFailure;
    }

    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            err << FileError::system(ec.value(), dir).message(msg::CreateFileFailed) << '\n';
            return ExitFailure;
        }
    }

    // Every file is written and synced before the first one replaces its target, and a failure
    // part-way puts the replaced ones back: the old set stays complete or the new one is whole.
    std::vector<std::unique_ptr<AtomicFile>> files;
    std::vector<AtomicFile*> order;
    for (const Piece& piece : pieces) {
        files.push_back(std::make_unique<AtomicFile>());
        AtomicFile& file = *files.back();
        order.push_back(&file);
        if (!file.open(piece.target)) {
            err << file.error().message(msg::CreateFileFailed) << '\n';
            return ExitFailure;
        }
        if (!file.write(piece.bytes.data(), piece.bytes.size())) {
            err << file.error().message(msg::WriteFileFailed) << '\n';
            return ExitFailure;
        }
    }
    AtomicFile* failed = nullptr;
    if (!AtomicFile::commitAll(order, &failed)) {
        err << failed->error().message(msg::WriteFileFailed) << '\n';
        return ExitFailure;
    }
    for (const auto& file : files)
        if (file->warning())
            err << file->warning().message(msg::FolderNotSynced) << '\n';
    std::string report;
    for (const Piece& piece : pieces) {
        report.append(Written).append(": ").append(piece.target.string());
        report.append(" (").append(std::to_string(piece.bytes.size())).append(" 字节)\n");
    }
    return writeText(out, err, report);
}

int runHeader(const HeaderOptions& options, std::ostream& out, std::ostream& err)
{
    const InputFile input(options.rom);
    if (!input.isOpen()) {
        err << input.error().message(msg::OpenRomFailed) << '\n';
        return ExitFailure;
    }
    const std::uint64_t fileBytes = input.size();
    HeaderSource source;
    if (const ReadResult read = ReadFully(input.fd(), source.bytes.data(), HeaderSize, 0);
        read.error != 0) {
        err << FileError::system(read.error, options.rom).message(msg::ReadRomFailed) << '\n';
        return ExitFailure;
    }
    const HeaderFacts facts = DecodeHeader(source.bytes, fileBytes);
    source.fields = facts.fields;

    // Where the data after the header (and trainer) starts, and the sizes the new header states:
    // those the old one declared, or for raw data the chosen PRG size and the rest as CHR.
    std::uint64_t dataStart = 0;
    std::uint64_t prg = 0;
    std::uint64_t chr = 0;
    if (facts.format() == RomFormat::Raw) {
        if (options.mode == HeaderMode::Keep)
            return fail(err, msg::RawHasNoHeader, options.rom);
        source.bytes = {};
        prg = options.rawPrgKB ? std::min<std::uint64_t>(*options.rawPrgKB * KiB, fileBytes)
                               : fileBytes;
        chr = fileBytes - prg;
    } else {
        source.trainer = facts.fields.trainer;
        dataStart = facts.prgOffset;
        prg = facts.fields.prgRomBytes;
        chr = facts.fields.chrRomBytes;
    }
    const HeaderChoice choice{options.mode, options.edits};
    const OutputHeader header = PlanOutputHeader(
        source, choice, true, prg, chr, fileBytes - std::min(fileBytes, dataStart));

    StreamSink sink(err);
    for (const HeaderProblem& problem : header.problems)
        sink.show(problem.text);
    if (header.refused())
        return ExitFailure;
    if (header.has(HeaderProblemCode::DeclaresMoreThanWritten) && !options.force) {
        err << msg::HeaderDeclaresTooMuch << '\n';
        return ExitFailure;
    }

    const std::filesystem::path target = options.inPlace ? options.rom : options.output;
    AtomicFile file;
    if (!file.open(target)) {
        err << file.error().message(msg::CreateFileFailed) << '\n';
        return ExitFailure;
    }
    if (header.written)
        file.write(header.bytes.data(), header.bytes.size());
    // One copy of everything after the old header: the trainer when it stays, then the rest.
    const std::uint64_t copyFrom = std::min(fileBytes, header.trainer ? HeaderSize : dataStart);
    if (!file.copyFrom(input.fd(), copyFrom, fileBytes - copyFrom) || !file.commit()) {
        err << file.error().message(msg::WriteFileFailed) << '\n';
        return ExitFailure;
    }
    if (file.warning())
        err << file.warning().message(msg::FolderNotSynced) << '\n';

    std::string report;
    report.append("原文件头: ").append(facts.format() == RomFormat::Raw ? "（无）" : hexBytes(source.bytes));
    report.append("\n  ").append(headerSummary(facts.fields)).append(1, '\n');
    report.append("新文件头: ").append(header.written ? hexBytes(header.bytes) : "（无）");
    if (header.written) {
        const std::uint64_t newSize = HeaderSize + fileBytes - copyFrom;
        report.append("\n  ").append(headerSummary(DecodeHeader(header.bytes, newSize).fields));
    }
    report.append(1, '\n').append(Written).append(": ").append(target.string()).append(1, '\n');
    return writeText(out, err, report);
}

int runTiles(const TilesOptions& options, std::ostream& out, std::ostream& err)
{
    RomImage image;
    if (!loadRom(image, options.rom, std::nullopt, err))
        return ExitFailure;

    const BlockKind kind =
        options.kind.value_or(image.chrBytes > 0 ? BlockKind::Chr : BlockKind::Prg);
    const bool chr = kind == BlockKind::Chr;
    TileSource source = AreaTiles(image, kind);
    if (source.bytes.empty())
        return fail(err, chr ? msg::NoChrData : msg::NoPrgData, options.rom);
    if (options.index) {
        const std::uint64_t length = std::uint64_t(options.blockKB) * KiB;
        const std::uint64_t count = (source.bytes.size() + length - 1) / length;
        const auto block = *options.index < count
                               ? BlockTiles(image, kind, *options.index * length, length)
                               : std::nullopt;
        if (!block) {
            err << msg::tileBlockOutOfRange(chr ? "CHR" : "PRG", *options.index, count,
                                            options.blockKB)
                << '\n';
            return ExitFailure;
        }
        source = *block;
    }

    const TileSheetShape shape = ShapeTileSheet(source.bytes.size(), options.layout);
    AtomicFile file;
    if (!file.open(options.output)) {
        err << file.error().message(msg::CreateFileFailed) << '\n';
        return ExitFailure;
    }
    const auto fill = [&](std::size_t band, std::uint8_t* pixels) {
        DecodeTileBands(source.bytes, options.layout, band, 1, pixels, shape.width);
    };
    const auto write = [&file](const std::uint8_t* data, std::size_t size) {
        return file.write(data, size);
    };
    if (!WriteIndexedPng(shape.width, shape.height, options.palette, shape.bandHeight, fill,
                         write) ||
        !file.commit()) {
        if (file.error())
            err << file.error().message(msg::WriteFileFailed) << '\n';
        return fail(err, msg::SaveFileFailed, options.output);
    }
    if (file.warning())
        err << file.warning().message(msg::FolderNotSynced) << '\n';

    std::string report;
    report.append(Written).append(": ").append(options.output.string());
    report.append(" (").append(std::to_string(shape.width)).append("×");
    report.append(std::to_string(shape.height)).append(" 像素, ");
    report.append(std::to_string(shape.tiles)).append(" 个图块)\n");
    // The image cannot mark the short tile (its palette has exactly four entries); the note can.
    if (shape.partialBytes != 0)
        err << msg::partialTile(shape.tiles - 1, shape.partialBytes) << '\n';
    return writeText(out, err, report);
}

int runChips(const ChipsOptions& options, std::ostream& out, std::ostream& err)
{
    RomImage image;
    if (!loadRom(image, options.rom, options.rawPrgKB, err))
        return ExitFailure;

    const std::vector<ChipFile> files =
        PlanChipFiles(image.prgData(), image.chrData(), options.outputDir,
                      options.rom.stem().string(), std::size_t(options.chipKB) * KiB, options.fill);
    if (!options.force) {
        const auto existing = ExistingChipFiles(files);
        for (const auto& path : existing)
            err << FileExists << ": " << path.string() << UseForce << '\n';
        if (!existing.empty())
            return ExitFailure;
    }
    const ChipWriteResult written = WriteChipFiles(files, options.outputDir);
    if (!written.ok) {
        err << written.message << '\n';
        return ExitFailure;
    }
    if (!written.message.empty())
        err << written.message << '\n';
    std::string report;
    for (const ChipFile& file : files) {
        report.append(Written).append(": ").append(file.path.string());
        report.append(" (").append(std::to_string(file.bytes.size())).append(" 字节)\n");
    }
    return writeText(out, err, report);
}

} // namespace kestrom::cli
