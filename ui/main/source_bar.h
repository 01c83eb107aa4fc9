#pragma once

#include <QWidget>

class QHBoxLayout;
class QToolButton;

namespace kestrom::ui {

class Workbench;

// The row of open sources above the input list: one button per source with its file name and
// format, the shown one pressed, each with a close button. A click shows that source. Names too
// long for their share of the row are cut in the middle with "…"; the tooltip holds the path.
class SourceBar final : public QWidget {
    Q_OBJECT
  public:
    explicit SourceBar(Workbench& bench, QWidget* parent = nullptr);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private slots:
    // Builds the buttons again from the workbench's sources.
    void rebuild();

  private:
    // Gives every source button an equal share of the row, at most what its whole name needs,
    // and cuts the names to it.
    void fitNames();

    Workbench& m_bench;
    QHBoxLayout* m_row;
    QList<QToolButton*> m_names;
    QStringList m_texts;   // the file name of each button
    QStringList m_formats; // " · iNES" after it
};

} // namespace kestrom::ui
