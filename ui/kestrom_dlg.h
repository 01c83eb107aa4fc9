#pragma once

#include "core/rows/block_row.h"

#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/nes/header_edits.h"
#include "ui/chip_export_dlg.h"

class CListCtrlPrgIn;
class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QUndoStack;
class QVBoxLayout;

namespace kestrom {
struct Session;
}

namespace kestrom::ui {
class BlockListView;
class CheckedRowModel;
class HeaderDialog;
class OutputRowModel;
class RomInfoWindow;
class TileWindow;
class StatusLine;
} // namespace kestrom::ui

// The main window: the input list, the output list, the column of commands between them and the
// status line under them. It owns the session for the whole run and wires the parts; the output
// list's edits go through its undo stack. File dialogs, questions and messages go through
// replaceable functions, so tests can answer them without a modal loop.
class CKestromDlg final : public QDialog {
    Q_OBJECT
public:
    // Asks where to save, starting at `suggested` (folder and name); empty means cancelled.
    using AskSavePath = std::function<QString(const QString& filter, const QString& defaultSuffix,
                                              const QString& suggested)>;
    // Asks which file to open, starting in `folder`; empty means cancelled.
    using AskOpenPath = std::function<QString(const QString& filter, const QString& folder)>;
    using ShowMessage = std::function<void(const QString& text, QMessageBox::Icon icon)>;
    // Asks a yes/no question whose default answer is 否; true for 是.
    using AskYesNo = std::function<bool(const QString& text)>;
    // Asks for the chip export's settings; empty when the user cancelled.
    using AskChipExport = std::function<std::optional<kestrom::ui::ChipExportSettings>(
        const kestrom::ui::ChipExportSettings& previous)>;

    // Sets up both lists and the block-size box from the saved settings, then loads `romPath`
    // when it is not empty.
    explicit CKestromDlg(const QString& romPath = {}, QWidget* parent = nullptr);
    ~CKestromDlg() override;

    void setAskSavePath(AskSavePath ask) { m_askSavePath = std::move(ask); }
    void setAskOpenPath(AskOpenPath ask) { m_askOpenPath = std::move(ask); }
    void setShowMessage(ShowMessage show) { m_showMessage = std::move(show); }
    void setAskYesNo(AskYesNo ask) { m_askYesNo = std::move(ask); }
    void setAskChipExport(AskChipExport ask) { m_askChipExport = std::move(ask); }

    // The output header 保存文件 writes and 保存列表 records; it holds until the program closes.
    const kestrom::HeaderChoice& headerChoice() const { return m_headerChoice; }
    // The header dialog, once opened.
    kestrom::ui::HeaderDialog* headerDialog() const { return m_headerDlg; }

    // Tells the user something: the one place every message of the window goes through.
    void message(const QString& text, QMessageBox::Icon icon = QMessageBox::Warning);

    kestrom::ui::OutputRowModel& outputModel() const { return *m_outModel; }
    // The tile window once OnShowTiles has opened it, else null.
    kestrom::ui::TileWindow* tileWindow() const { return m_tileWindow; }
    // The ROM info window once OnShowRomInfo has opened it, else null.
    kestrom::ui::RomInfoWindow* romInfoWindow() const { return m_romInfoWindow; }
    QUndoStack& undoStack() const { return *m_undo; }
    kestrom::ui::StatusLine& statusLine() const { return *m_status; }
    const kestrom::Session& session() const { return *m_session; }
    // Whether the output list holds rows that neither 保存文件 nor 保存列表 has saved.
    bool hasUnsavedRows() const;
    // The current row of the list that last had the focus; empty texts when it has none.
    kestrom::BlockRow activeRow() const;
    // The column of commands between the lists, top to bottom; more buttons go at its end.
    QVBoxLayout& commandColumn() const { return *m_commandColumn; }
    QStringList recentFiles() const;

    CListCtrlPrgIn* m_listIn;
    kestrom::ui::BlockListView* m_listOut;
    QLineEdit* m_editBlock;
    QLineEdit* m_findEdit; // under the input list while Ctrl+F is in use

    QPushButton* m_btnDelSelected;
    QPushButton* m_btnAddSelected;
    QPushButton* m_btnSaveFile;
    QPushButton* m_btnAddAll;
    QPushButton* m_btnDelAll;
    QPushButton* m_btnRecalc;
    QPushButton* m_btnSaveList;
    QPushButton* m_btnHeader; // under 保存列表
    // The status line's left part: the loaded file's name, sizes and header facts, a warning
    // sign when the load found something to tell; a click opens the ROM info window.
    QToolButton* m_romStatus;

    QAction* m_actAbout;    // F1 and the background's context menu
    QAction* m_actOpenRom;  // Ctrl+O
    QAction* m_actLoadList; // the output list's context menu
    QAction* m_actUndo;
    QAction* m_actRedo;
    QAction* m_actMoveUp;   // Ctrl+Up in the output list
    QAction* m_actMoveDown; // Ctrl+Down in the output list
    QAction* m_actDelete;   // Delete in the output list
    QAction* m_actCopyIn;   // Ctrl+C in either list
    QAction* m_actCopyOut;
    QAction* m_actPaste;    // Ctrl+V in the output list
    QAction* m_actFind;     // Ctrl+F
    QAction* m_actTiles;    // Ctrl+T and the context menus
    QAction* m_actHeader;      // the output list's context menu, as the 文件头… button
    QAction* m_actExportChips; // the output list's context menu
    QAction* m_actRomInfo; // Ctrl+I, the input list's and the background's context menus
    QMenu* m_recentMenu;

signals:
    // The current row of the list with the focus changed (empty texts: no current row).
    void activeRowChanged(const kestrom::BlockRow& row);

public slots:
    void OnRecalc();
    void OnAddSelected();
    void OnAddAll();
    void OnDelSelected();
    void OnDelAll();
    void OnSaveFile();
    void OnSaveList();
    void OnDblClickListIn(int row);
    void OnDblClickListOut(int row);
    void OnOpenRom();
    void OnLoadList();
    void OnMoveUp();
    void OnMoveDown();
    void OnDelete();
    void OnPaste();
    void OnAbout();
    void OnShowTiles();
    void OnHeader();
    void OnExportChips();
    void OnShowRomInfo();
    // Loads a list file in place of the output list's rows, asking first when they are unsaved.
    void loadListFile(const QString& path);
    // Selects the next input row (after the current one, wrapping) whose CRC or index is `query`;
    // false when none is.
    bool findNext(const QString& query);

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnBlockSizeChanged(const QString& text);
    void createControls();
    void createLayout();
    void createActions();
    QSize defaultSize() const;
    void updateMinimumSize();
    void restoreSettings();
    void saveSettings() const;
    void showInputMenu(const QPoint& pos);
    void showOutputMenu(const QPoint& pos);
    void addTickActions(QMenu& menu, kestrom::ui::CheckedRowModel& model);
    void copyRows(const kestrom::ui::BlockListView& view);
    void rebuildRecentMenu();
    void onRomLoaded(const QString& path);
    void onRomNotLoaded(const QString& path, const QString& text);
    void updateFileStatus();
    // Shows the loaded ROM in the info window, when it is open.
    void updateRomInfo();
    void updateTotals();
    void updateActiveRow();
    // Runs the pre-save check; true when there is nothing to tell or the user wants to go on.
    bool confirmRowsBeforeWrite();
    // The path to save the output list at: empty after "列表为空" or when the user cancels.
    QString askOutputPath(QStringView filter, QStringView suffix, const QString& suggested);
    QString romStem() const;
    // Reloads the ROM with a raw PRG size (0: the whole raw file as PRG).
    void reloadWithRawPrg(std::uint32_t rawPrgKB);

    std::unique_ptr<kestrom::Session> m_session;
    QUndoStack* m_undo;
    kestrom::ui::OutputRowModel* m_outModel;
    kestrom::ui::TileWindow* m_tileWindow = nullptr;
    kestrom::ui::RomInfoWindow* m_romInfoWindow = nullptr;
    kestrom::ui::StatusLine* m_status;
    QVBoxLayout* m_commandColumn;
    kestrom::ui::BlockListView* m_activeList = nullptr;
    bool m_starting = true; // inside the constructor
    QString m_romFolder;    // where ROMs were last opened or saved
    QString m_listFolder;   // where list files were last loaded or saved
    QStringList m_recent;   // most recent first
    AskSavePath m_askSavePath;
    AskOpenPath m_askOpenPath;
    ShowMessage m_showMessage;
    AskYesNo m_askYesNo;
    AskChipExport m_askChipExport;
    kestrom::HeaderChoice m_headerChoice;
    kestrom::ui::HeaderDialog* m_headerDlg = nullptr;
    kestrom::ui::ChipExportSettings m_chipSettings;
};
