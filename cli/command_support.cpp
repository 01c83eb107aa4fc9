#include "cli/command_support.h"

#include <algorithm>
#include <ostream>
#include <system_error>

#include "core/util/atomic_file.h"

namespace kestrom::cli {

void StreamSink::show(std::string_view text)
{
    m_err << text << '\n';
}

bool mayWriteOutput(const std::filesystem::path& path, bool force, std::ostream& err)
{
    std::error_code ec;
    if (force || !std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        return true;
    err << FileExists << ": " << path.string() << UseForce << '\n';
    return false;
}

bool writeTextFile(const std::filesystem::path& path, std::string_view text, std::ostream& err)
{
    AtomicFile file;
    if (!file.open(path)) {
        err << file.error().message(msg::CreateFileFailed) << '\n';
        return false;
    }
    if (!file.write(text.data(), text.size()) || !file.commit()) {
        err << file.error().message(msg::WriteFileFailed) << '\n';
        return false;
    }
    if (file.warning())
        err << file.warning().message(msg::FolderNotSynced) << '\n';
    return true;
}

int fail(std::ostream& err, std::string_view message, const std::filesystem::path& path)
{
    err << message << ": " << path.string() << '\n';
    return ExitFailure;
}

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

void tellLoadWarnings(const RomImage& image, const std::filesystem::path& path, std::ostream& err)
{
    for (const RomWarning& warning : image.facts.warnings)
        err << path.string() << ": " << warning.text << '\n';
}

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

std::vector<ListedFile> listFiles(const std::vector<std::filesystem::path>& paths, bool recursive,
                                  std::ostream& err, bool& failed)
{
    namespace fs = std::filesystem;
    std::vector<ListedFile> files;
    for (const fs::path& path : paths) {
        std::error_code ec;
        if (!fs::is_directory(path, ec)) {
            files.push_back({path, path.filename()});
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
        if (recursive)
            collect(fs::recursive_directory_iterator(path, fs::directory_options::none, ec));
        else
            collect(fs::directory_iterator(path, ec));
        if (ec) {
            err << FileError::system(ec.value(), path).message(msg::ReadFolderFailed) << '\n';
            failed = true;
        }
        std::sort(found.begin(), found.end(),
                  [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
        for (fs::path& file : found)
            files.push_back({file, file.lexically_relative(path)});
    }
    return files;
}

} // namespace kestrom::cli
