#pragma once

#include <QWidget>

#include <array>

class QComboBox;
class QLabel;

namespace kestrom::ui {

class Workbench;

// The 对比 view under the input list: which source the shown one is compared with, and a legend
// of the block-map states with their counts; the input list's rows take the states' colours.
class ComparePanel final : public QWidget {
    Q_OBJECT
  public:
    explicit ComparePanel(Workbench& bench, QWidget* parent = nullptr);

    // Shows the panel comparing the shown source with the first other one.
    void start();
    // Hides the panel and takes the colours away.
    void stop();

  private slots:
    // Fills the choice of sources again and compares anew.
    void sourcesChanged();
    void compare();

  private:
    Workbench& m_bench;
    QComboBox* m_against;
    std::array<QLabel*, 5> m_counts; // same, moved, changed, new, removed
};

} // namespace kestrom::ui
