#pragma once

#include <QWidget>

class QHBoxLayout;

namespace kestrom::ui {

class Workbench;

// The row of open sources above the input list: one button per source with its file name and
// format, the shown one pressed, each with a close button. A click shows that source.
class SourceBar final : public QWidget {
    Q_OBJECT
  public:
    explicit SourceBar(Workbench& bench, QWidget* parent = nullptr);

  private slots:
    // Builds the buttons again from the workbench's sources.
    void rebuild();

  private:
    Workbench& m_bench;
    QHBoxLayout* m_row;
};

} // namespace kestrom::ui
