#include "cli/command_support.h"

#include <ostream>

namespace kestrom::cli {

void StreamSink::show(std::string_view text)
{
    m_err << text << '\n';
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

} // namespace kestrom::cli
