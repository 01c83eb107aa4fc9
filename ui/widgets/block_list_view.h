#pragma once

#include <QString>
#include <QTableView>

#include <vector>

namespace kestrom::ui {

// The look and habits both lists share: five columns as wide as their widest text (and room for
// the sixth that several sources bring), check boxes,
// grid, whole-row selection, a visible focus frame, Space on every highlighted row, rows dragged
// as list-file lines, a hint drawn while the list is empty, and local files dropped on it.
class BlockListView : public QTableView {
    Q_OBJECT
  public:
    explicit BlockListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* rows) override;
    // Call once the model is set: sets the column widths and the list's least and wished widths.
    void setUpColumns();
    QSize sizeHint() const override;
    // The highlighted rows, ascending.
    std::vector<int> selectedRowList() const;
    // Highlights rows [first, first + count) and makes the first current.
    void selectRowRange(int first, int count);
    // Text drawn in the middle of the list while it has no rows.
    void setEmptyHint(const QString& hint);
    // Whether files dropped on the list are taken (reported by fileDropped).
    void setAcceptsFiles(bool accepts) { m_acceptsFiles = accepts; }
    // The row that dragged rows would go before (rowCount() for the end), as the drop line
    // shows it; -1 while no drop line shows.
    int dropLineRow() const { return m_dropRow; }
    // The keys held at the last file drop (Ctrl adds a ROM instead of replacing the shown one).
    Qt::KeyboardModifiers fileDropModifiers() const { return m_dropModifiers; }

  signals:
    // A double-click on a row; a double-click below the rows or beside them does not count.
    void rowDoubleClicked(int row);
    // The first local file of a drop, when the list takes files.
    void fileDropped(const QString& path);

  protected:
    void changeEvent(QEvent* event) override;
    // A cell whose text is cut shows the whole text (and the cell's own tooltip) as tooltip.
    bool viewportEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // Accepts a drag that carries a file when the list takes files; false for any other drag.
    bool takeFileDrag(QDragMoveEvent* event) const;
    // Whether the list's model takes the dragged rows.
    bool takesRows(const QDropEvent* event) const;
    // The row a drop at `pos` goes before: the nearer edge of the row under it, or the end below
    // the last row. The drop line and the drop itself both follow it.
    int dropRowAt(const QPoint& pos) const;
    void showDropLine(QDragMoveEvent* event);
    QString m_emptyHint;
    bool m_acceptsFiles = false;
    int m_dropRow = -1;
    Qt::KeyboardModifiers m_dropModifiers;
    int m_fullWidth = 0;  // every column, the sixth included, and the vertical scroll bar
    int m_extraWidth = 0; // the sixth column (来源, 其他ROM) while several sources are open
};

} // namespace kestrom::ui
