#pragma once

namespace kestrom::ui {

class Workbench;

// The patch tool: 应用补丁 applies IPS/BPS/UPS files in order to the shown source's file, as
// `kestrom-cli patch apply` does, saves the result and opens it as a new version of that source;
// 创建补丁 makes a patch from the shown source's file to what 保存文件 would write.
class PatchTool {
  public:
    explicit PatchTool(Workbench& bench) : m_bench(bench) {}

    void apply();
    void create();

  private:
    Workbench& m_bench;
};

} // namespace kestrom::ui
