#pragma once

#include "ui/flows/chip_export_dlg.h"

namespace kestrom::ui {

class Workbench;

// 导出芯片文件: the output rows (from whichever source each names) or the shown source's areas
// as chip images, with the settings asked for, the last ones offered again.
class ChipExportTool {
  public:
    explicit ChipExportTool(Workbench& bench) : m_bench(bench) {}

    void exportChips();

  private:
    Workbench& m_bench;
    ChipExportSettings m_chipSettings;
};

} // namespace kestrom::ui
