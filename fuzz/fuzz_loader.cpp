// Any bytes as a ROM file: load, catalogue at several block sizes, format the input list's rows,
// and check that the rows form a list file that reads back the same and that every row's CRC text
// matches the bytes it names.
#include <string>
#include <vector>

#include "core/facts/ines_info.h"
#include "core/nes/header_legend.h"
#include "core/rom/session.h"
#include "core/rows/block_row.h"
#include "core/rows/rom_writer.h"
#include "core/rows/row_list.h"
#include "fuzz/fuzz_support.h"

using namespace kestrom;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::MemoryFile file;
    static Session session;
    session.prgBlockKB = 1;
    session.chrBlockKB = 1;
    if (!ComputeBlocks(session, file.replace(data, size)))
        fuzz::fail("a regular file in memory did not load");
    for (const std::uint32_t blockKB : {1u, 3u, 8u}) {
        session.prgBlockKB = blockKB;
        session.chrBlockKB = blockKB;
        RecomputeBlocks(session);
        if (session.image.prgBytes > DataAreaSize || session.image.chrBytes > RegionSize)
            fuzz::fail("more bytes loaded than the area holds");
        std::vector<BlockRow> rows;
        for (std::size_t i = 0; i < inputRowCount(session); ++i)
            rows.push_back(inputRowAt(session, blockKB, i));
        const RowListResult read = parseRowList(formatRowList(rows, "fuzz.nes"));
        if (!read.ok || read.rows.toRows() != rows)
            fuzz::fail("the input list's rows do not read back as a list file");
        if (!mismatchedRows(session.image, rows).empty())
            fuzz::fail("an input row's CRC differs from the bytes it names");
    }
    // The words the window shows for the header must come from any bytes without a fault.
    headerByteMeanings(session.image.HeaderBuffer, session.image.facts);
    headerSummary(session.image.facts);
    return 0;
}
