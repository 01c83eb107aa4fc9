/*
 * Turns a FileError into text: reason() gives the system's words for an errno, or the program's
 * own message for every other problem, and message() joins the action, the path and that reason.
 */
#include "core/util/file_error.h"

#include <system_error>

#include "core/text/messages.h"

namespace kestrom {

std::string FileError::reason() const
{
    switch (problem) {
    case Problem::None:
        return {};
    case Problem::System:
        return std::system_category().message(code);
    case Problem::NotRegularFile:
        return std::string(msg::NotRegularFile);
    case Problem::FolderNotWritable:
        return std::string(msg::FolderNotWritable);
    case Problem::SizeUnknownTooLarge:
        return msg::unsizedFileTooLarge(MaxUnsizedRead);
    case Problem::TooLarge:
        return std::string(msg::FileTooLarge);
    case Problem::Shrunk:
        return std::string(msg::FileShrunk);
    case Problem::Empty:
        return std::string(msg::FileEmpty);
    }
    // Reached only for a problem value outside the listed cases, which gives an empty reason.
    return {};
}

std::string FileError::message(std::string_view what) const
{
    return msg::fileFailed(what, path.string(), reason());
}

} // namespace kestrom
