#include "ui/row_models.h"

#include "core/block_catalog.h"
#include "ui/ui_texts.h"

#include <algorithm>
#include <utility>

namespace kestrom::ui {

namespace {

const std::string& cellText(const BlockRow& row, int column)
{
    switch (column) {
    case ColumnIndex:
        return row.index;
    case ColumnCrc:
        return row.crc;
    case ColumnSize:
        return row.size;
    default:
        return row.kind;
    }
}

QVariant cellData(const QModelIndex& index, int role, bool checked, auto&& row)
{
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == ColumnCheck)
            return QString();
        return fromUtf8(cellText(row(), index.column()));
    case Qt::CheckStateRole:
        if (index.column() == ColumnCheck)
            return checked ? Qt::Checked : Qt::Unchecked;
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags cellFlags(const QModelIndex& index)
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == ColumnCheck)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool isCheckEdit(const QModelIndex& index, int role)
{
    return index.isValid() && index.column() == ColumnCheck && role == Qt::CheckStateRole;
}

} // namespace

QVariant blockListHeader(int section, Qt::Orientation orientation, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    if (role != Qt::DisplayRole)
        return {};
    static const QStringView headings[ColumnCount] = {
        text::ColumnCheck, text::ColumnIndex, text::ColumnCrc, text::ColumnSize, text::ColumnKind};
    return headings[section].toString();
}

int CheckedRowModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_checked.size());
}

int CheckedRowModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

bool CheckedRowModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!isCheckEdit(index, role) || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return false;
    m_checked[static_cast<std::size_t>(index.row())] = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags CheckedRowModel::flags(const QModelIndex& index) const
{
    return cellFlags(index);
}

QVariant CheckedRowModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return blockListHeader(section, orientation, role);
}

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
    m_checked.assign(InputRowCount(m_session), 0);
    endResetModel();
}

BlockRow InputRowModel::rowAt(std::size_t row) const
{
    return InputRowAt(m_session, m_blockKB, row);
}

void InputRowModel::clearChecks(std::size_t first, std::size_t last)
{
    if (first > last || last >= m_checked.size())
        return;
    std::fill(m_checked.begin() + static_cast<std::ptrdiff_t>(first),
              m_checked.begin() + static_cast<std::ptrdiff_t>(last) + 1, 0);
    emit dataChanged(index(static_cast<int>(first), ColumnCheck),
                     index(static_cast<int>(last), ColumnCheck), {Qt::CheckStateRole});
}

QVariant InputRowModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    return cellData(index, role, m_checked[row] != 0, [&] { return rowAt(row); });
}

void OutputRowModel::append(std::vector<BlockRow> rows)
{
    if (rows.empty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    if (m_rows.empty())
        m_rows = std::move(rows);
    else
        m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()),
                      std::make_move_iterator(rows.end()));
    m_checked.resize(m_rows.size(), 0);
    endInsertRows();
}

void OutputRowModel::replaceAll(std::vector<BlockRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_checked.assign(m_rows.size(), 0);
    endResetModel();
}

void OutputRowModel::removeChecked()
{
    // Runs of checked rows go in one removal each, from the end so earlier positions hold.
    int row = rowCount() - 1;
    while (row >= 0) {
        if (!m_checked[static_cast<std::size_t>(row)]) {
            --row;
            continue;
        }
        const int last = row;
        while (row > 0 && m_checked[static_cast<std::size_t>(row - 1)])
            --row;
        beginRemoveRows({}, row, last);
        m_rows.erase(m_rows.begin() + row, m_rows.begin() + last + 1);
        m_checked.erase(m_checked.begin() + row, m_checked.begin() + last + 1);
        endRemoveRows();
        --row;
    }
}

void OutputRowModel::removeAt(std::size_t row)
{
    if (row >= m_rows.size())
        return;
    const int r = static_cast<int>(row);
    beginRemoveRows({}, r, r);
    m_rows.erase(m_rows.begin() + r);
    m_checked.erase(m_checked.begin() + r);
    endRemoveRows();
}

void OutputRowModel::clear()
{
    if (m_rows.empty())
        return;
    beginResetModel();
    m_rows.clear();
    m_checked.clear();
    endResetModel();
}

void OutputRowModel::swapWithNext(int row)
{
    // Moving `row` below its neighbour is the same as moving the neighbour above it.
    beginMoveRows({}, row + 1, row + 1, {}, row);
    std::swap(m_rows[static_cast<std::size_t>(row)], m_rows[static_cast<std::size_t>(row) + 1]);
    std::swap(m_checked[static_cast<std::size_t>(row)],
              m_checked[static_cast<std::size_t>(row) + 1]);
    endMoveRows();
}

void OutputRowModel::moveUp(const std::vector<int>& rows)
{
    int barrier = 0; // the first place a moving row may still take
    for (int row : rows) {
        if (row < 0 || row >= rowCount())
            continue;
        if (row > barrier) {
            swapWithNext(row - 1);
            barrier = row;
        } else {
            barrier = row + 1;
        }
    }
}

void OutputRowModel::moveDown(const std::vector<int>& rows)
{
    int barrier = rowCount() - 1; // the last place a moving row may still take
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const int row = *it;
        if (row < 0 || row >= rowCount())
            continue;
        if (row < barrier) {
            swapWithNext(row);
            barrier = row;
        } else {
            barrier = row - 1;
        }
    }
}

QVariant OutputRowModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    return cellData(index, role, m_checked[row] != 0,
                    [&]() -> const BlockRow& { return m_rows[row]; });
}

} // namespace kestrom::ui
