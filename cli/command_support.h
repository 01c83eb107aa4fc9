#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string_view>
#include <vector>

#include "core/rom/rom_image.h"
#include "core/text/messages.h"

namespace kestrom::cli {

// Exit codes of kestrom-cli.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1; // the command ran and failed; the reason is on stderr
inline constexpr int ExitUsage = 2;   // the command line was wrong; usage is on stderr

// Texts only the command line needs; the shared ones live in core/text/messages.h.
inline constexpr std::string_view WriteOutputFailed = "写入输出失败";
inline constexpr std::string_view FileExists = "文件已存在";
inline constexpr std::string_view UseForce = "（加 --force 覆盖）";
inline constexpr std::string_view Written = "已写入";

// Writes the core's messages to stderr, one per line.
class StreamSink final : public MessageSink {
  public:
    explicit StreamSink(std::ostream& err) : m_err(err) {}
    void show(std::string_view text) override;

  private:
    std::ostream& m_err;
};

// The one rule for outputs named on the command line: an existing file is replaced only with
// --force (--in-place is the exception, being asked for by name). False, with the file named on
// `err`, when `path` exists and `force` is not given.
bool mayWriteOutput(const std::filesystem::path& path, bool force, std::ostream& err);

// Writes `text` to `path` atomically (an existing file stays as it was on failure); false with
// the reason on `err`.
bool writeTextFile(const std::filesystem::path& path, std::string_view text, std::ostream& err);

// "MESSAGE: PATH" on `err`; returns ExitFailure.
int fail(std::ostream& err, std::string_view message, const std::filesystem::path& path);

// Hands a finished text to the stream in one piece; large outputs must not be written line by line.
int writeText(std::ostream& out, std::ostream& err, std::string_view text);

// The load warnings of `image`, each after the file's path.
void tellLoadWarnings(const RomImage& image, const std::filesystem::path& path, std::ostream& err);

// Loads the ROM for a command: its load warnings go to stderr; false (the reason on stderr) when
// it cannot be opened or read.
bool loadRom(RomImage& image, const std::filesystem::path& path,
             std::optional<std::uint32_t> rawPrgKB, std::ostream& err);

// A file to work on: named on the command line, or found in a folder named there; `relative` is
// its path below that folder (its file name when it was named itself).
struct ListedFile {
    std::filesystem::path path;
    std::filesystem::path relative;
};

// Each file named, and the regular files in each folder named (in its subfolders too with
// `recursive`), those of a folder sorted by path. Folders that cannot be read are told on `err`
// and make `failed` true.
std::vector<ListedFile> listFiles(const std::vector<std::filesystem::path>& paths, bool recursive,
                                  std::ostream& err, bool& failed);

} // namespace kestrom::cli
