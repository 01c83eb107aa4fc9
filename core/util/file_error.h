#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrom {

// Why a file operation failed. Converts to true when there is a failure, as std::error_code does.
struct FileError {
    enum class Problem {
        None,
        System,              // `code` holds the errno
        NotRegularFile,      // a folder, FIFO, socket or device where a file belongs
        FolderNotWritable,   // the file may be written but its folder takes no temporary file
        SizeUnknownTooLarge, // a file that reports size 0 (e.g. in /proc) went past MaxUnsizedRead
        TooLarge,            // larger than the caller's limit
        Shrunk,              // the file ended before the size it had when opened
        Empty,               // the file holds no byte at all
    };
    Problem problem = Problem::None;
    int code = 0;
    std::filesystem::path path;

    explicit operator bool() const { return problem != Problem::None; }
    // The reason in words: the system's text for an errno, the program's own for the rest.
    std::string reason() const;
    // "WHAT: PATH: REASON", e.g. "创建文件失败: /a/b.nes: No space left on device".
    std::string message(std::string_view what) const;

    static FileError system(int code, std::filesystem::path path)
    {
        return {Problem::System, code, std::move(path)};
    }
};

// A file that reports size 0 (as those in /proc and /sys do) is read at most this far.
inline constexpr std::uint64_t MaxUnsizedRead = 64 * 1024 * 1024;

} // namespace kestrom
