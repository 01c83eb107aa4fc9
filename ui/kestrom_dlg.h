#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/header_edits.h"
#include "ui/chip_export_dlg.h"

class CListCtrlPrgIn;
class QAction;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kestrom {
struct Session;
}

namespace kestrom::ui {
class BlockListView;
class HeaderDialog;
class OutputRowModel;
class RomInfoWindow;
class TileWindow;
} // namespace kestrom::ui

// The main window: the input list, the output list and the column of commands between them.
// It owns the session for the whole run. File dialogs and messages go through replaceable
// functions, so tests can answer them without a modal loop.
class CKestromDlg final : public QDialog {
    Q_OBJECT
public:
    // Asks where to save; an empty result means the user cancelled.
    using AskSavePath = std::function<QString(const QString& filter, const QString& defaultSuffix)>;
    // Asks which file to open; an empty result means the user cancelled.
    using AskOpenPath = std::function<QString(const QString& filter)>;
    using ShowMessage = std::function<void(const QString& text)>;
    // Asks a yes/no question whose default answer is 否; true for 是.
    using AskYesNo = std::function<bool(const QString& text)>;
    // Asks for the chip export's settings; empty when the user cancelled.
    using AskChipExport = std::function<std::optional<kestrom::ui::ChipExportSettings>(
        const kestrom::ui::ChipExportSettings& previous)>;

    // Sets up both lists and the block-size box, then loads `romPath` when it is not empty.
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
    void message(const QString& text);

    kestrom::ui::OutputRowModel& outputModel() const { return *m_outModel; }
    // The tile window once OnShowTiles has opened it, else null.
    kestrom::ui::TileWindow* tileWindow() const { return m_tileWindow; }
    // The ROM info window once OnShowRomInfo has opened it, else null.
    kestrom::ui::RomInfoWindow* romInfoWindow() const { return m_romInfoWindow; }

    CListCtrlPrgIn* m_listIn;
    kestrom::ui::BlockListView* m_listOut;
    QLineEdit* m_editBlock;

    QPushButton* m_btnDelSelected;
    QPushButton* m_btnAddSelected;
    QPushButton* m_btnSaveFile;
    QPushButton* m_btnAddAll;
    QPushButton* m_btnDelAll;
    QPushButton* m_btnRecalc;
    QPushButton* m_btnSaveList;
    QPushButton* m_btnHeader;
    // Under the lists: the loaded file's name, sizes and header facts, a warning sign when the
    // load found something to tell; a click opens the ROM info window.
    QToolButton* m_romStatus;

    QAction* m_actAbout;    // F1 and the background's context menu
    QAction* m_actLoadList; // the output list's context menu
    QAction* m_actMoveUp;
    QAction* m_actMoveDown;
    QAction* m_actTiles; // Ctrl+T and both context menus
    QAction* m_actHeader;      // the output list's context menu, as the 文件头… button
    QAction* m_actExportChips; // the output list's context menu
    QAction* m_actRomInfo; // Ctrl+I, the input list's and the background's context menus

public slots:
    void OnRecalc();
    void OnAddSelected();
    void OnAddAll();
    void OnDelSelected();
    void OnDelAll();
    void OnSaveFile();
    void OnSaveList();
    void OnDblClickListIn();
    void OnDblClickListOut();
    void OnLoadList();
    void OnMoveUp();
    void OnMoveDown();
    void OnAbout();
    void OnShowTiles();
    void OnHeader();
    void OnExportChips();
    void OnShowRomInfo();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnBlockSizeChanged(const QString& text);
    void createControls();
    void createActions();
    void showOutputMenu(const QPoint& pos);
    void showInputMenu(const QPoint& pos);
    // Shows the loaded ROM in the info window, when it is open.
    void updateRomInfo();
    void updateRomStatus();
    std::vector<int> selectedOutputRows() const;
    // The path to save the output list at: empty after "列表为空" or when the user cancels.
    QString askOutputPath(QStringView filter, QStringView suffix);
    // Reloads the ROM with a raw PRG size (0: the whole raw file as PRG).
    void reloadWithRawPrg(std::uint32_t rawPrgKB);

    std::unique_ptr<kestrom::Session> m_session;
    kestrom::ui::OutputRowModel* m_outModel;
    kestrom::ui::TileWindow* m_tileWindow = nullptr;
    kestrom::ui::RomInfoWindow* m_romInfoWindow = nullptr;
    AskSavePath m_askSavePath;
    AskOpenPath m_askOpenPath;
    ShowMessage m_showMessage;
    AskYesNo m_askYesNo;
    AskChipExport m_askChipExport;
    kestrom::HeaderChoice m_headerChoice;
    kestrom::ui::HeaderDialog* m_headerDlg = nullptr;
    kestrom::ui::ChipExportSettings m_chipSettings;
};
