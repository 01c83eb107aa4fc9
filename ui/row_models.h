#pragma once

#include "core/rows/block_row.h"

#include <QAbstractTableModel>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class QUndoStack;

namespace kestrom {
struct Session;
}

namespace kestrom::ui {

// The five columns of both lists; column 0 holds only the check box.
enum Column { ColumnCheck, ColumnIndex, ColumnCrc, ColumnSize, ColumnKind, ColumnCount };

// Drag data: rows as list-file lines (both lists), and which output rows a drag started from.
inline constexpr char RowsMimeType[] = "application/x-kestrom-rows";
inline constexpr char OutputRowsMimeType[] = "application/x-kestrom-output-rows";

QVariant blockListHeader(int section, Qt::Orientation orientation, int role);

// What the check-box commands do to every row.
enum class CheckAll { Tick, Untick, Invert };

// What both lists' models share: the five columns, a check box per row in column 0, the headings,
// the light background of rows whose CRC text equals the highlighted one, and rows as drag data.
// Subclasses keep `m_checked` one entry per row and supply the rows.
class CheckedRowModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    bool isChecked(std::size_t row) const { return m_checked[row] != 0; }
    virtual BlockRow rowAt(std::size_t row) const = 0;
    std::vector<BlockRow> rowsAt(const std::vector<int>& rows) const;

    // Ticks or unticks the given rows (ascending), or every row.
    void setChecked(const std::vector<int>& rows, bool checked);
    void checkAll(CheckAll what);
    // Rows whose CRC text equals `crc` (ignoring case) get a light background; empty for none.
    void setHighlightCrc(const std::string& crc);
    const std::string& highlightCrc() const { return m_highlightCrc; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData*, Qt::DropAction, int, int,
                         const QModelIndex&) const override
    {
        return false;
    }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

protected:
    void emitChecksChanged(int first, int last);

    std::vector<char> m_checked; // one per row; its size is the row count

private:
    std::string m_highlightCrc;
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

    BlockRow rowAt(std::size_t row) const override;
    // Clears the check boxes of rows [first, last].
    void clearChecks(std::size_t first, std::size_t last);

private:
    const Session& m_session;
    std::uint32_t m_blockKB = 8;
};

// The output list's rows: copies of input rows' texts, each with its check box. Every change of
// the rows goes through the undo stack as one command (the edit functions below); the primitives
// after them are what those commands do and undo.
class OutputRowModel final : public CheckedRowModel {
    Q_OBJECT
public:
    explicit OutputRowModel(QUndoStack& undo, QObject* parent = nullptr);

    std::span<const BlockRow> rows() const { return m_rows; }
    BlockRow rowAt(std::size_t row) const override { return m_rows[row]; }

    // Undoable edits. `position` is the row the new rows go before (rowCount() appends); row
    // lists are ascending without repeats.
    void addRows(int position, std::vector<BlockRow> rows, const QString& what);
    void removeRowList(const std::vector<int>& rows, const QString& what);
    void replaceRows(std::vector<BlockRow> rows, const QString& what);
    // Moves `rows` together to just before row `position` (counted before the move).
    void moveRowsTo(const std::vector<int>& rows, int position);
    // Moves each of `rows` one place up (-1) or down (+1); a row that would pass the end of the
    // list, or another moving row stuck there, stays.
    void moveRowsBy(const std::vector<int>& rows, int step);
    std::vector<int> checkedRows() const;
    // Marks rows that would not write what they show (a red background and the reason as the
    // tooltip): one reason per row, empty for a sound row; fewer entries than rows leave the rest
    // unmarked.
    void setRowProblems(std::vector<QString> reasons);
    const std::vector<QString>& rowProblems() const { return m_problems; }

    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

    // Primitives for the undo commands.
    struct Taken {
        std::vector<BlockRow> rows;
        std::vector<char> checked;
    };
    void putRange(int position, Taken taken);
    Taken takeRange(int first, int count);
    void putRows(const std::vector<int>& rows, Taken taken);
    Taken takeRows(const std::vector<int>& rows);
    void swapAll(Taken& other);
    // Rearranges the rows so new row i is old row order[i]; selections follow their rows.
    void reorder(const std::vector<std::uint32_t>& order);

signals:
    // Rows that a drop put into the list, so the view can highlight them.
    void rowsDropped(int first, int count);

private:
    QByteArray dragToken() const;

    QUndoStack& m_undo;
    std::vector<BlockRow> m_rows; // parallel to m_checked
    std::vector<QString> m_problems;
};

} // namespace kestrom::ui
