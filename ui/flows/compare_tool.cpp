#include "ui/flows/compare_tool.h"

#include "core/rom/session.h"
#include "ui/main/input_row_model.h"
#include "ui/main/workbench.h"

#include <algorithm>

namespace kestrom::ui {

namespace {

using Folder = WorkbenchSettings::Folder;

} // namespace

std::optional<BlockMap> CompareTool::compare(int against)
{
    const int shownIndex = m_bench.sources().shown();
    if (shownIndex < 0 || against < 0 || against >= m_bench.sourceCount() ||
        against == shownIndex) {
        end();
        return std::nullopt;
    }
    const Session& other = m_bench.sessionAt(against);
    const Session& shown = m_bench.session();
    BlockMap map =
        kestrom::mapBlocks({other.image, other.prg, other.chr}, {shown.image, shown.prg, shown.chr},
                           m_bench.sources().blockKB());
    const auto rowCount = static_cast<std::size_t>(m_bench.inputModel().rowCount());
    const std::size_t headerRows = rowCount - std::min(rowCount, map.blocks.size());
    std::vector<std::int8_t> states(rowCount, -1);
    for (std::size_t b = 0; b < map.blocks.size() && headerRows + b < rowCount; ++b)
        states[headerRows + b] = static_cast<std::int8_t>(map.blocks[b].state);
    m_bench.inputModel().setRowStates(std::move(states));
    return map;
}

void CompareTool::end()
{
    m_bench.inputModel().setRowStates({});
}

} // namespace kestrom::ui
