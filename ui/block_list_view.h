#pragma once

#include <QTableView>

namespace kestrom::ui {

// The look both lists share (five fixed columns, check boxes, grid, whole-row selection) and a
// double-click signal that fires wherever the list is double-clicked, also below the last row.
class BlockListView : public QTableView {
    Q_OBJECT
public:
    explicit BlockListView(QWidget* parent = nullptr);

    // Call once the model is set: sets the column widths.
    void setUpColumns();
    // The row that holds the selection mark (where the current selection began), or -1.
    int selectionMark() const;

signals:
    void doubleClickedAnywhere();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace kestrom::ui
