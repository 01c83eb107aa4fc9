#include "ui/input_row_model.h"

#include "core/rom/session.h"

#include <algorithm>

namespace kestrom::ui {

InputRowModel::InputRowModel(const Session& session, QObject* parent)
    : CheckedRowModel(parent), m_session(session)
{
}

void InputRowModel::beginFill()
{
    beginResetModel();
}

void InputRowModel::endFill(std::uint32_t blockKB)
{
    m_blockKB = blockKB;
    m_checked.assign(inputRowCount(m_session), 0);
    endResetModel();
}

BlockRow InputRowModel::rowAt(std::size_t row) const
{
    return inputRowAt(m_session, m_blockKB, row);
}

void InputRowModel::clearChecks(std::size_t first, std::size_t last)
{
    if (first > last || last >= m_checked.size())
        return;
    std::fill(m_checked.begin() + static_cast<std::ptrdiff_t>(first),
              m_checked.begin() + static_cast<std::ptrdiff_t>(last) + 1, 0);
    emitChecksChanged(static_cast<int>(first), static_cast<int>(last));
}

} // namespace kestrom::ui
