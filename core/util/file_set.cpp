/*
 * Reports which targets of a file set exist, and writes a set through AtomicFile: each temporary
 * is opened and filled in turn, then all are committed together with commitAll.
 */
#include "core/util/file_set.h"

#include <memory>
#include <system_error>

#include "core/text/messages.h"
#include "core/util/atomic_file.h"
#include "core/util/file_error.h"

namespace kestrom {

std::vector<std::filesystem::path> existingFiles(std::span<const FileBytes> files)
{
    std::vector<std::filesystem::path> existing;
    for (const FileBytes& file : files) {
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link counts; a path whose status
        // fails for another reason gets type none and also counts.
        if (std::filesystem::symlink_status(file.path, ec).type() !=
            std::filesystem::file_type::not_found)
            existing.push_back(file.path);
    }
    return existing;
}

FileSetResult writeFileSet(std::span<const FileBytes> files, const std::filesystem::path& dir)
{
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec)
            return {false, FileError::system(ec.value(), dir).message(msg::CreateFileFailed)};
    }
    // unique_ptr keeps each AtomicFile at a fixed address for `all` and destroys every one on any
    // return.
    std::vector<std::unique_ptr<AtomicFile>> temps;
    std::vector<AtomicFile*> all;
    for (const FileBytes& file : files) {
        temps.push_back(std::make_unique<AtomicFile>());
        AtomicFile& temp = *temps.back();
        all.push_back(&temp);
        // A failure here returns before commitAll, so no target has been replaced yet.
        if (!temp.open(file.path))
            return {false, temp.error().message(msg::CreateFileFailed)};
        if (!temp.write(file.bytes.data(), file.bytes.size()))
            return {false, temp.error().message(msg::WriteFileFailed)};
    }
    AtomicFile* failed = nullptr;
    if (!AtomicFile::commitAll(all, &failed))
        return {false, failed->error().message(msg::WriteFileFailed)};
    // Every file is in place; a folder that could not be synced is told, not taken for a failure.
    for (const AtomicFile* file : all)
        if (file->warning())
            return {true, file->warning().message(msg::FolderNotSynced)};
    return {true, {}};
}

} // namespace kestrom
