#pragma once

#include "core/nes/header_plan.h"
#include "core/rom/block_map.h"
#include "core/rows/block_row.h"
#include "core/rows/header_choice.h"
#include "core/rows/row_check.h"
#include "core/rows/row_sources.h"
#include "ui/chip_export_dlg.h"

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QUndoStack;

namespace kestrom {
class RomDatabase;
struct Recipe;
struct Session;
} // namespace kestrom

namespace kestrom::ui {

class InputRowModel;
class OutputRowModel;

// The window's state and flows without a widget: the open sources (one of them shown in the input
// list, its session always at the same place so views keep following it), the input and output
// rows, the undo stack, the header choice, the folders and recent files, and the flows that load,
// save and export them. Every question, file dialog and message goes through the replaceable
// functions below, so the window answers them with real dialogs and tests with stubs.
class Workbench final : public QObject {
    Q_OBJECT
  public:
    // Asks where to save, starting at `suggested` (folder and name); empty means cancelled.
    using AskSavePath = std::function<QString(const QString& filter, const QString& defaultSuffix,
                                              const QString& suggested)>;
    // Asks which file to open, starting in `folder`; empty means cancelled.
    using AskOpenPath = std::function<QString(const QString& filter, const QString& folder)>;
    // Asks for one or more files to open, in the order they are to be used; empty: cancelled.
    using AskOpenPaths = std::function<QStringList(const QString& filter, const QString& folder)>;
    using ShowMessage = std::function<void(const QString& text, QMessageBox::Icon icon)>;
    // Asks a yes/no question whose default answer is 否; true for 是.
    using AskYesNo = std::function<bool(const QString& text)>;
    // Asks for the chip export's settings; empty when the user cancelled.
    using AskChipExport =
        std::function<std::optional<ChipExportSettings>(const ChipExportSettings& previous)>;

    // Starts with nothing loaded, the folders and recent files of the saved settings, and
    // questions that answer "cancel" and "否" until the front end sets its own.
    explicit Workbench(QObject* parent = nullptr);
    ~Workbench() override;

    void setAskSavePath(AskSavePath ask) { m_askSavePath = std::move(ask); }
    void setAskOpenPath(AskOpenPath ask) { m_askOpenPath = std::move(ask); }
    void setAskOpenPaths(AskOpenPaths ask) { m_askOpenPaths = std::move(ask); }
    void setShowMessage(ShowMessage show) { m_showMessage = std::move(show); }
    void setAskYesNo(AskYesNo ask) { m_askYesNo = std::move(ask); }
    void setAskChipExport(AskChipExport ask) { m_askChipExport = std::move(ask); }
    // While held, messages wait for the event loop: a window still being built shows them once
    // it is up.
    void holdMessages(bool hold) { m_holdMessages = hold; }

    // Tells the user something: the one place every message of the window goes through.
    void message(const QString& text, QMessageBox::Icon icon = QMessageBox::Warning);
    // Asks a yes/no question through the question function; true for 是.
    bool askYesNo(const QString& text) { return m_askYesNo(text); }
    // Asks for a file to open or a place to save through the question functions.
    QString askOpenPath(const QString& filter, const QString& folder)
    {
        return m_askOpenPath(filter, folder);
    }
    QString askSavePath(const QString& filter, const QString& defaultSuffix,
                        const QString& suggested)
    {
        return m_askSavePath(filter, defaultSuffix, suggested);
    }

    // The shown source's session; empty while no source is open.
    const Session& session() const { return *m_session; }
    InputRowModel& inputModel() const { return *m_inModel; }
    OutputRowModel& outputModel() const { return *m_outModel; }
    QUndoStack& undoStack() const { return *m_undo; }

    // The block size of the next fill, 1..9999 KiB.
    std::uint32_t blockKB() const { return m_blockKB; }
    void setBlockKB(std::uint32_t blockKB) { m_blockKB = blockKB; }
    // Whether a fill has run (the input list shows a load's result, possibly empty).
    bool loaded() const { return m_loaded; }
    // The open sources in the order they were opened: the first is the one rows without a source
    // ID name. The shown one is -1 while none is open.
    int sourceCount() const { return static_cast<int>(m_sources.size()); }
    int shownSource() const { return m_shown; }
    const QString& sourcePathAt(int source) const { return m_sources[std::size_t(source)].path; }
    const std::string& sourceIdAt(int source) const { return m_sources[std::size_t(source)].id; }
    const Session& sessionAt(int source) const;
    // "iNES", "NES 2.0" or "原始": the format the source was read as.
    QString sourceFormatAt(int source) const;
    // The block map of the shown source against source `against`, its rows coloured by their
    // state in the input list; empty (and no colours) when either is not open.
    std::optional<BlockMap> compareShownWith(int against);
    // Takes the 对比 colours away.
    void endCompare();
    // Every open source by its ID, the first first; empty while none is open.
    std::optional<RowSources> rowSources() const;
    // The file the input rows come from; empty before the first successful load.
    const QString& sourcePath() const { return m_sourcePath; }
    QString sourceName() const;
    QStringList recentFiles() const { return m_recent; }
    void clearRecentFiles();
    // Whether the output list holds rows, or a header choice, that neither 保存文件 nor 保存列表
    // has saved.
    bool hasUnsavedRows() const;

    // The output header 保存文件 writes and 保存列表 records; it holds until the program closes.
    const HeaderChoice& headerChoice() const { return m_headerChoice; }
    // Changes the header choice as one undoable edit, so the work counts as unsaved.
    void setHeaderChoice(const HeaderChoice& choice);
    // The header 保存文件 would write from the output rows with `choice`.
    OutputHeader planHeader(const HeaderChoice& choice) const;
    // What the output rows would write with the current header choice.
    RowTotals totals() const;
    // Output rows that would not write what they show from the loaded ROM (a CRC that no longer
    // matches, bytes past the loaded data or outside the data area); empty while no ROM is loaded.
    const std::vector<RowProblem>& staleRows() const { return m_staleRows; }

    // Where ROMs, lists and saved ROMs were last opened or written, and the recent files.
    void saveSettings() const;

    // The ROM database file chosen in 设置数据库… (remembered in the settings); empty: none.
    const QString& databasePath() const { return m_databasePath; }
    // The database read from databasePath(), read again when the file changed; null when none is
    // set or it cannot be read (told, once for each change of the file).
    std::shared_ptr<const RomDatabase> database();
    // The header choice that states the database's facts for the loaded ROM (NES 2.0); empty,
    // after telling why, when no ROM is loaded, no database is set, or the database does not
    // name one game for it.
    std::optional<HeaderChoice> headerChoiceFromDatabase();

  public slots:
    // Loads `path` (recompute false) or catalogues the loaded data again (recompute true, path
    // unused) at blockKB(), then shows the new rows. A file that cannot be opened or is empty
    // changes nothing: the loaded data and the rows stay, and the failure is told. A file that
    // fails while it is read leaves no data and no rows, and that is told too.
    void fillList(const QString& path, bool recompute);
    // Asks for a ROM and loads it in place of the shown source.
    void openRom();
    // 添加ROM…: asks for a ROM and opens it beside the open sources.
    void addRom();
    // Opens `path` as another source (as the shown one when none is open) and shows it; `id`
    // empty takes one made from its file name. False, after telling why, when it cannot be read.
    bool addSource(const QString& path);
    // Shows source `source` in the input list.
    void showSource(int source);
    // Closes source `source`, asking first when output rows come from it; false when the user
    // keeps it.
    bool closeSource(int source);
    // Reloads the ROM with a raw PRG size (0: the whole raw file as PRG).
    void reloadWithRawPrg(std::uint32_t rawPrgKB);
    // 保存文件: checks the rows against the loaded ROM, asks where, writes.
    void saveRom();
    // 保存列表: the output rows with the recipe that makes the same ROM again.
    void saveList();
    // 载入列表: asks for a list file and loads it.
    void loadList();
    // Loads a list file in place of the output list's rows, asking first when they are unsaved.
    void loadListFile(const QString& path);
    // Writes the output rows as chip images, asking for the settings first.
    void exportChips();
    // 应用补丁: asks for patch files and applies them in order to the loaded ROM file, as
    // `kestrom-cli patch apply` does; the result is saved where the user picks and loaded.
    void applyPatch();
    // 创建补丁: a patch from the loaded ROM file to the ROM 保存文件 would write from the output
    // rows with the current header choice, in the format the patch file's extension names.
    void createPatch();
    // 设置数据库…: asks for a database file and keeps it when it is one; false when cancelled or
    // refused (the old one stays).
    bool chooseDatabase();

  signals:
    // After every fill that changed the rows: a new file (`path` set) or a recalculation.
    void filled(const QString& path);
    // A load that failed, after it was told; `message` says what failed, where and why.
    void loadFailed(const QString& path, const QString& message);
    void headerChoiceChanged(const kestrom::HeaderChoice& choice);
    // A list's recipe set the block size (the next fill, already run when data was loaded).
    void blockKBChanged(std::uint32_t blockKB);
    // The totals, the stale rows or the header choice may have changed.
    void totalsChanged();
    // hasUnsavedRows() may have changed.
    void unsavedChanged(bool unsaved);
    // Another database file was chosen.
    void databaseChanged();
    // A source was opened, closed or shown, or the shown one was replaced.
    void sourcesChanged();

  private slots:
    void rowsChanged();
    void onRomLoaded(const QString& path);
    void onRomNotLoaded(const QString& path, const QString& text);

  private:
    // One open file. The shown source's data lives in m_session, so its `parked` is null; the
    // others keep theirs here.
    struct Source {
        QString path;
        std::string id;
        std::unique_ptr<Session> parked;
    };
    // An ID for `path` made from its file name, unlike every other open source's (source
    // `replacing` aside).
    std::string freshSourceId(const QString& path, int replacing) const;
    // A new session catalogued as the shown one is; null, after telling why, when `path` cannot
    // be read.
    std::unique_ptr<Session> loadSession(const QString& path,
                                         std::optional<std::uint32_t> rawPrgKB = std::nullopt);
    // Takes the shown source's ID (or none with one source open) and the other sources'
    // blocks to the input list.
    void updateInputSources();
    // Gives output rows without a source ID the first source's, before the first source
    // stops being the one such rows name.
    void nameFirstSourceRows();
    // Opens a version 3 list's sources in place of the open ones; false when one could not be
    // found or read, or the user stopped at a SHA-1 that differs.
    bool openListSources(const Recipe& recipe);
    // Runs the pre-save check; true when there is nothing to tell or the user wants to go on.
    bool confirmRowsBeforeWrite();
    // The path to save the output list at: empty after "列表为空" or when the user cancels.
    QString askOutputPath(QStringView filter, QStringView suffix, const QString& suggested);
    QString romStem() const;
    void applyHeaderChoice(const HeaderChoice& choice);
    void restoreSettings();

    friend class HeaderChoiceCommand;

    std::unique_ptr<Session> m_session;
    std::vector<Source> m_sources;
    int m_shown = -1;
    std::uint32_t m_filledKB = 8; // the block size the input rows' size texts show
    QUndoStack* m_undo;
    InputRowModel* m_inModel;
    OutputRowModel* m_outModel;
    std::uint32_t m_blockKB = 8;
    bool m_loaded = false;
    bool m_holdMessages = false;
    QString m_sourcePath;
    QString m_romFolder;    // where ROMs were last opened
    QString m_listFolder;   // where list files were last loaded or saved
    QString m_outputFolder; // where 保存文件 last wrote
    QString m_patchFolder;  // where patches were last opened or written
    QStringList m_recent;   // most recent first
    HeaderChoice m_headerChoice;
    ChipExportSettings m_chipSettings;
    std::vector<RowProblem> m_staleRows;
    AskSavePath m_askSavePath;
    AskOpenPath m_askOpenPath;
    AskOpenPaths m_askOpenPaths;
    ShowMessage m_showMessage;
    AskYesNo m_askYesNo;
    AskChipExport m_askChipExport;
    QString m_databasePath;
    std::shared_ptr<const RomDatabase> m_database; // as read from m_databaseStamp's file
    QString m_databaseStamp;                       // the file's size and time when it was read
};

} // namespace kestrom::ui
