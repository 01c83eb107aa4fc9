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
    // unused) at m_nBlockKB, then shows the new rows. A file that cannot be read gives whatever
    // rows the session then holds, and no message.
    void FillList(const QString& path, bool recompute);

    kestrom::ui::InputRowModel& rowModel() const { return *m_model; }
    // The file name of the ROM the rows come from; empty when the last load failed.
    const QString& sourceName() const { return m_sourceName; }
    // The full path of that ROM; empty when the last load failed.
    const QString& sourcePath() const { return m_sourcePath; }

    bool m_bLoaded = false;
    std::uint32_t m_nBlockKB = 8;

signals:
    // After every fill that changed the rows: a new file (`path` set) or a recalculation.
    void filled(const QString& path);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    kestrom::Session& m_session;
    kestrom::ui::InputRowModel* m_model;
    QString m_sourceName;
    QString m_sourcePath;
};
