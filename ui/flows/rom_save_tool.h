#pragma once

namespace kestrom::ui {

class Workbench;

// 保存文件: the pre-save check, where to save, and the bytes the output document renders.
class RomSaveTool {
  public:
    explicit RomSaveTool(Workbench& bench) : m_bench(bench) {}

    void save();

  private:
    Workbench& m_bench;
};

} // namespace kestrom::ui
