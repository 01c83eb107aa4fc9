#pragma once

#include "ui/block_list_view.h"

#include <QString>

#include <cstdint>

namespace kestrom {
struct Session;
}

namespace kestrom::ui {
class InputRowModel;
}

// The left list: shows one row per block of the session's catalogues, loads files dropped on it
// and keeps the block size for the next fill. Every load or recomputation goes through FillList.
class CListCtrlPrgIn final : public kestrom::ui::BlockListView {
    Q_OBJECT
public:
    explicit CListCtrlPrgIn(kestrom::Session& session, QWidget* parent = nullptr);

    // Loads `path` (recompute false) or catalogues the loaded data again (recompute true, path
    // unused) at m_nBlockKB, then shows the new rows. A file that cannot be opened changes
    // nothing: the loaded data and the rows stay, and loadFailed tells it. A file that fails while
    // it is read leaves no data and no rows, and loadFailed tells that too.
    void FillList(const QString& path, bool recompute);

    kestrom::ui::InputRowModel& rowModel() const { return *m_model; }
    // The file the rows come from; empty before the first successful load.
    const QString& sourcePath() const { return m_sourcePath; }
    QString sourceName() const;

    bool m_bLoaded = false;
    std::uint32_t m_nBlockKB = 8;

signals:
    // `message` says what failed, where and why: "无法打开ROM文件: PATH: REASON" or
    // "读取ROM文件失败: PATH: REASON", as the command line says it.
    void loadFailed(const QString& path, const QString& message);
    // After every fill that changed the rows: a new file (`path` set) or a recalculation.
    void filled(const QString& path);

private:
    kestrom::Session& m_session;
    kestrom::ui::InputRowModel* m_model;
    QString m_sourcePath;
};
