// Any bytes as a list file: a refused list keeps no rows; an accepted one reads back the same
// (rows, directives and sources) after it is written again, with the input itself as the source
// name in the comment line.
#include <string>
#include <string_view>
#include <vector>

#include "core/rows/block_row.h"
#include "core/rows/recipe.h"
#include "core/rows/row_list.h"
#include "core/text/messages.h"
#include "fuzz/fuzz_support.h"

using namespace kestrom;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const RowListResult read = parseRowList(text);
    if (!read.ok) {
        if (!read.rows.empty() || read.message.empty())
            fuzz::fail("a refused list kept rows or gave no reason");
        return 0;
    }
    const std::vector<BlockRow> rows = read.rows.toRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ParsedRow parsed = ParseBlockRow(rows[i]);
        if (parsed.kind != 'H' && (parsed.sizeKB < 1 || parsed.sizeKB > 9999))
            fuzz::fail("an accepted P/C row has a size outside 1..9999");
        if (i > 0 && read.rows.line(i) <= read.rows.line(i - 1))
            fuzz::fail("line numbers do not grow");
    }
    // A list with directives or sources is written back with them, as 保存列表 writes it.
    const Recipe* recipe = read.version >= 2 ? &read.recipe : nullptr;
    const RowListResult again = parseRowList(formatRowList(rows, text, recipe));
    if (!again.ok || again.rows.toRows() != rows)
        fuzz::fail("a written list does not read back the same");
    if (recipe != nullptr && again.recipe != read.recipe)
        fuzz::fail("a written list's directives do not read back the same");
    return 0;
}
