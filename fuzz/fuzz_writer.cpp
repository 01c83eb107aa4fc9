// Bytes as [2-byte ROM length][ROM][list file]: the writer, fed the list's rows, writes exactly
// header + trainer (when there is a header row and the ROM has a header to keep) + the rows' bytes,
// and refuses only rows whose first byte lies outside the data area.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/rom/rom_image.h"
#include "core/rows/block_row.h"
#include "core/rows/rom_writer.h"
#include "core/rows/row_list.h"
#include "core/text/messages.h"
#include "fuzz/fuzz_support.h"

using namespace kestrom;

namespace {

// The output goes to memory-backed storage where there is some: fsync there costs nothing.
std::filesystem::path outputPath()
{
    std::filesystem::path dir =
        ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::filesystem::temp_directory_path();
    return dir / ("kestrom-fuzz-writer-" + std::to_string(::getpid()) + ".nes");
}

class NullSink final : public MessageSink {
  public:
    void show(std::string_view) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::MemoryFile file;
    static RomImage image;
    static const std::filesystem::path out = outputPath();
    if (size < 2)
        return 0;
    const std::size_t romSize =
        std::min<std::size_t>(data[0] | std::size_t(data[1]) << 8, size - 2);
    if (!ReadRomFile(image, file.replace(data + 2, romSize)))
        fuzz::fail("a regular file in memory did not load");
    const std::string_view text(reinterpret_cast<const char*>(data + 2 + romSize),
                                size - 2 - romSize);
    const RowListResult list = parseRowList(text);
    if (!list.ok)
        return 0;

    bool header = false;
    bool inside = true;
    std::uint64_t prg = 0;
    std::uint64_t chr = 0;
    for (std::size_t i = 0; i < list.rows.size(); ++i) {
        const ParsedRow row = ParseBlockRow(list.rows[i]);
        if (row.kind == 'H') {
            header = true;
            continue;
        }
        const std::uint64_t length = row.sizeKB * KiB;
        const std::uint64_t limit = row.kind == 'P' ? DataAreaSize : RegionSize;
        // Both at most 2^32 and 9999 KiB, so the product cannot wrap.
        inside = inside && row.index * length < limit;
        (row.kind == 'P' ? prg : chr) += length;
    }
    // A raw file has no header to keep: its header row writes nothing.
    header = header && image.facts.fields.format != RomFormat::Raw;
    const std::uint64_t expected =
        (header ? HeaderSize + (image.hasTrainer ? TrainerSize : 0) : 0) + prg + chr;
    if (expected > 32 * MiB)
        return 0; // correct, only slow

    NullSink sink;
    const bool written = WriteRomFromRows(image, list.rows, out, sink);
    if (written != inside)
        fuzz::fail("the writer refused rows inside the area or took one outside");
    if (written) {
        struct stat st {};
        if (::stat(out.c_str(), &st) != 0 || std::uint64_t(st.st_size) != expected)
            fuzz::fail("output length is not header + trainer + the rows' bytes");
        std::filesystem::remove(out);
    }
    return 0;
}
