#pragma once

#include "core/block_row.h"

#include <QAbstractTableModel>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrom {
struct Session;
}

namespace kestrom::ui {

// The five columns of both lists; column 0 holds only the check box.
enum Column { ColumnCheck, ColumnIndex, ColumnCrc, ColumnSize, ColumnKind, ColumnCount };

// Fixed pixel widths of the five columns, in column order.
inline constexpr int ColumnWidths[ColumnCount] = {36, 36, 70, 54, 34};

QVariant blockListHeader(int section, Qt::Orientation orientation, int role);

// What both lists' models share: the five columns, a check box per row in column 0, the headings.
// Subclasses keep `m_checked` one entry per row and supply the texts in data().
class CheckedRowModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    bool isChecked(std::size_t row) const { return m_checked[row] != 0; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

protected:
    std::vector<char> m_checked; // one per row; its size is the row count
};

// The input list's rows: the session's catalogues, formatted only when a cell is shown. The block
// size for the size texts is the one of the last fill; the session must outlive the model.
class InputRowModel final : public CheckedRowModel {
    Q_OBJECT
public:
    explicit InputRowModel(const Session& session, QObject* parent = nullptr);

    // A fill changes the session between these two calls; the model shows its new rows after
    // endFill, all unchecked, with size texts of `blockKB`.
    void beginFill();
    void endFill(std::uint32_t blockKB);

    BlockRow rowAt(std::size_t row) const;
    // Clears the check boxes of rows [first, last].
    void clearChecks(std::size_t first, std::size_t last);

    QVariant data(const QModelIndex& index, int role) const override;

private:
    const Session& m_session;
    std::uint32_t m_blockKB = 8;
};

// The output list's rows: copies of input rows' texts, each with its check box.
class OutputRowModel final : public CheckedRowModel {
    Q_OBJECT
public:
    using CheckedRowModel::CheckedRowModel;

    std::span<const BlockRow> rows() const { return m_rows; }

    // Adds unchecked rows at the end, in one insertion.
    void append(std::vector<BlockRow> rows);
    // Adds `count` unchecked rows made by makeRow(0) .. makeRow(count - 1) at the end, in one
    // insertion, straight into the model's storage.
    template <class MakeRow> void appendRows(std::size_t count, MakeRow makeRow);
    // Replaces every row with `rows`, unchecked.
    void replaceAll(std::vector<BlockRow> rows);
    void removeChecked();
    void removeAt(std::size_t row);
    void clear();
    // Moves each of `rows` (ascending, no repeats) one place up or down; a row that would pass the
    // end of the list, or another moving row stuck there, stays.
    void moveUp(const std::vector<int>& rows);
    void moveDown(const std::vector<int>& rows);

    QVariant data(const QModelIndex& index, int role) const override;

private:
    void swapWithNext(int row);

    std::vector<BlockRow> m_rows; // parallel to m_checked
};

template <class MakeRow> void OutputRowModel::appendRows(std::size_t count, MakeRow makeRow)
{
    if (count == 0)
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(count) - 1);
    m_rows.reserve(m_rows.size() + count);
    for (std::size_t i = 0; i < count; ++i)
        m_rows.push_back(makeRow(i));
    m_checked.resize(m_rows.size(), 0);
    endInsertRows();
}

} // namespace kestrom::ui
