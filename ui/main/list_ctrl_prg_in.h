#pragma once

#include "ui/widgets/block_list_view.h"

#include <QString>

namespace kestrom::ui {
class InputRowModel;
class Workbench;
} // namespace kestrom::ui

// The left list: shows the workbench's input rows, one per block of the loaded data, and loads
// files dropped on it.
class CListCtrlPrgIn final : public kestrom::ui::BlockListView {
    Q_OBJECT
  public:
    explicit CListCtrlPrgIn(kestrom::ui::Workbench& bench, QWidget* parent = nullptr);

    // Loads `path` (recompute false) or catalogues the loaded data again (recompute true, path
    // unused) at the workbench's block size; see Workbench::fillList.
    void FillList(const QString& path, bool recompute);

    kestrom::ui::InputRowModel& rowModel() const { return *m_model; }

  private:
    kestrom::ui::Workbench& m_bench;
    kestrom::ui::InputRowModel* m_model;
};
