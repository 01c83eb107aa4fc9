/*
 * Implements the main window, which turns a ROM into an input list of blocks, lets the user build
 * an ordered output list from them, and writes that list out as a ROM, a row-list file or chip
 * images. The input list (CListCtrlPrgIn) reads the ROM into the shared m_session. The output rows
 * live in OutputRowModel, which records each edit on m_undo. The stack's clean state decides
 * whether there are unsaved rows. Every prompt and message goes through std::function hooks set in
 * the constructor. Block size, recent files, folders and geometry are read once at start, and
 * written when the dialog really closes and, for the recent list, whenever it changes.
 */
#include "ui/kestrom_dlg.h"

#include "core/rom/block_catalog.h"
#include "core/nes/header_legend.h"
#include "core/rom/chip_images.h"
#include "core/nes/header_plan.h"
#include "core/text/messages.h"
#include "core/rows/recipe.h"
#include "core/rows/rom_writer.h"
#include "core/rows/row_check.h"
#include "core/rows/row_list.h"
#include "ui/about_dlg.h"
#include "ui/block_list_view.h"
#include "ui/dialog_units.h"
#include "ui/header_dlg.h"
#include "ui/list_ctrl_prg_in.h"
#include "ui/program_icon.h"
#include "ui/program_settings.h"
#include "ui/rom_info_window.h"
#include "ui/row_models.h"
#include "ui/status_line.h"
#include "ui/tile_window.h"
#include "ui/ui_texts.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QStyle>
#include <QToolButton>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

using namespace kestrom::ui;

namespace {

// The recent list is cut to this length both when it is read from settings and each time a ROM is
// added to its front.
constexpr int MaxRecentFiles = 8;

// Routes the writer's messages to the dialog's message box.
class DialogMessageSink final : public kestrom::MessageSink {
  public:
    explicit DialogMessageSink(CKestromDlg& dialog) : m_dialog(dialog) {}
    // Writer output is UTF-8, so it is converted here and shown with message()'s default icon.
    void show(std::string_view text) override { m_dialog.message(fromUtf8(text)); }

  private:
    CKestromDlg& m_dialog;
};

// The leading decimal number of the box's text, as atoi reads it; 0 when there is none.
std::uint32_t leadingNumber(const QString& text)
{
    // Follows atoi: leading white space and a single '+' are skipped, then digits are read until
    // the first non-digit. For example "  +16k" gives 16, and "" or "x" gives 0.
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i < text.size() && text[i] == u'+')
        ++i;
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + static_cast<std::uint32_t>(text[i].unicode() - u'0');
        // Checked after every digit, so a run of digits past MaxBlockKB gives 0 rather than
        // growing, and the caller then falls back to the default size.
        if (value > kestrom::MaxBlockKB)
            return 0; // beyond any block size the box can hold
    }
    return value;
}

// Shows Qt's own save dialog. The suggested path is split into a folder and a file name; a
// suggestion ending in '/' has an empty file name and only sets the folder. Returns an empty
// string when the dialog is cancelled.
QString askSavePathWithDialog(QWidget* parent, const QString& filter, const QString& suffix,
                              const QString& suggested)
{
    QFileDialog dialog(parent, QString(), QString(), filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(suffix);
    if (!suggested.isEmpty()) {
        const QFileInfo info(suggested);
        dialog.setDirectory(info.absolutePath());
        if (!info.fileName().isEmpty())
            dialog.selectFile(info.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

// Open dialog that accepts only an existing file, starting in folder; an empty string means it was
// cancelled.
QString askOpenPathWithDialog(QWidget* parent, const QString& filter, const QString& folder)
{
    QFileDialog dialog(parent, QString(), folder, filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

// With auto-default off on every button, keyPressEvent alone decides what Enter does.
QPushButton* makeButton(QWidget* parent, QStringView caption, const char* name)
{
    auto* button = new QPushButton(caption.toString(), parent);
    button->setObjectName(QLatin1StringView(name));
    // No button is the default: Enter closes the dialog unless a button has the focus.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Adding the action to owner makes its shortcut live. Qt::WidgetShortcut limits it to while owner
// has the focus, and Qt::WindowShortcut allows it anywhere in the window.
QAction* makeAction(QWidget* owner, QStringView textView, const QList<QKeySequence>& keys,
                    Qt::ShortcutContext context)
{
    auto* action = new QAction(textView.toString(), owner);
    action->setShortcuts(keys);
    action->setShortcutContext(context);
    owner->addAction(action);
    return action;
}

} // namespace

CKestromDlg::CKestromDlg(const QString& romPath, QWidget* parent)
    : QDialog(parent), m_session(std::make_unique<kestrom::Session>()), m_undo(new QUndoStack(this))
{
    // The hooks are set before anything else because every later step that asks or reports goes
    // through them.
    m_askSavePath = [this](const QString& filter, const QString& suffix, const QString& suggested) {
        return askSavePathWithDialog(this, filter, suffix, suggested);
    };
    m_askOpenPath = [this](const QString& filter, const QString& folder) {
        return askOpenPathWithDialog(this, filter, folder);
    };
    m_showMessage = [this](const QString& text, QMessageBox::Icon icon) {
        // Every message box is captioned with the application name, which is the executable's file
        // name.
        QMessageBox box(icon, QCoreApplication::applicationName(), text, QMessageBox::Ok, this);
        box.exec();
    };
    m_askYesNo = [this](const QString& text) {
        // No is the default button, so pressing Enter on the question does not confirm.
        return QMessageBox::question(this, QCoreApplication::applicationName(), text,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    m_askChipExport =
        [this](const ChipExportSettings& previous) -> std::optional<ChipExportSettings> {
        // std::nullopt means the export dialog was cancelled; otherwise its settings are returned.
        ChipExportDialog dialog(previous, this);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.settings();
    };

    // Gives the dialog a normal window frame with a title, a system menu, minimize/maximize and
    // close buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    // "[*]" shows a mark in the caption while the output list has unsaved rows.
    setWindowTitle(text::DialogCaption.toString() + QStringLiteral("[*]"));
    setWindowIcon(programIcon());
    setFont(dialogFont());
    // The order matters: the layout places widgets that createControls made, and createActions
    // attaches shortcuts to the two lists.
    createControls();
    createLayout();
    createActions();

    // Every push, undo or redo moves the index, so the caption mark and the totals follow each
    // edit of the output list.
    connect(m_undo, &QUndoStack::indexChanged, this, [this] {
        setWindowModified(hasUnsavedRows());
        updateTotals();
    });
    // setClean after a save does not move the index; only this signal clears the caption mark
    // then.
    connect(m_undo, &QUndoStack::cleanChanged, this,
            [this] { setWindowModified(hasUnsavedRows()); });
    // Four characters, matching the four digits the validator allows.
    m_editBlock->setMaxLength(4);
    // Restoring first sets the block size through OnBlockSizeChanged, so a ROM named on the
    // command line is split with the stored size.
    restoreSettings();
    updateFileStatus();
    updateTotals();

    // m_starting is cleared only after this load, so a failure here has onRomNotLoaded hold its
    // message until the event loop runs.
    if (!romPath.isEmpty())
        m_listIn->FillList(romPath, false);
    m_starting = false;
    m_listIn->setFocus();
}

CKestromDlg::~CKestromDlg() = default;

void CKestromDlg::createControls()
{
    // The input list loads into the shared session, so m_session->image is the ROM it shows.
    m_listIn = new CListCtrlPrgIn(*m_session, this);
    m_listIn->setObjectName(QStringLiteral("IDC_LIST_IN"));
    m_listIn->setContextMenuPolicy(Qt::CustomContextMenu);

    m_findEdit = new QLineEdit(this);
    m_findEdit->setObjectName(QStringLiteral("findEdit"));
    m_findEdit->setPlaceholderText(text::FindPlaceholder.toString());
    // Hidden until the Find action shows it.
    m_findEdit->hide();

    // The model records its edits on m_undo, so each change of the output list can be undone.
    m_outModel = new OutputRowModel(*m_undo, this);
    m_listOut = new BlockListView(this);
    m_listOut->setObjectName(QStringLiteral("IDC_LIST_OUT"));
    m_listOut->setModel(m_outModel);
    m_listOut->setUpColumns();
    m_listOut->setContextMenuPolicy(Qt::CustomContextMenu);
    // The output list takes dropped list files (fileDropped goes to loadListFile) and reorders its
    // own rows by dragging, with move as the default action.
    m_listOut->setAcceptsFiles(true);
    m_listOut->setAcceptDrops(true);
    m_listOut->setDragDropMode(QAbstractItemView::DragDrop);
    m_listOut->setDefaultDropAction(Qt::MoveAction);
    m_listOut->setDropIndicatorShown(true);

    m_editBlock = new QLineEdit(this);
    m_editBlock->setObjectName(QStringLiteral("IDC_BLOCK_SIZE"));
    m_editBlock->setAlignment(Qt::AlignCenter);
    // ASCII digits only, also for pasted text; \d would let the full-width digits of a Chinese
    // input method through, which atoi-style reading does not understand.
    m_editBlock->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,4}")), m_editBlock));
    // Each edit only stores the block size; the blocks are split again only by Recalc.
    connect(m_editBlock, &QLineEdit::textChanged, this, &CKestromDlg::OnBlockSizeChanged);

    m_btnRecalc = makeButton(this, text::Recalc, "IDC_RECALC");
    m_btnAddSelected = makeButton(this, text::AddSelected, "IDC_ADD_SELECTED");
    m_btnAddAll = makeButton(this, text::AddAll, "IDC_ADD_ALL");
    m_btnDelSelected = makeButton(this, text::DelSelected, "IDC_DEL_SELECTED");
    m_btnDelAll = makeButton(this, text::DelAll, "IDC_DEL_ALL");
    m_btnSaveFile = makeButton(this, text::SaveFile, "IDC_SAVE_FILE");
    m_btnSaveList = makeButton(this, text::SaveList, "IDC_SAVE_LIST");
    m_btnHeader = makeButton(this, text::HeaderButton, "IDC_HEADER");

    m_status = new StatusLine(this);
    m_status->setObjectName(QStringLiteral("statusLine"));
    // The status line's file button shows the ROM summary, and clicking it opens the ROM info
    // window.
    m_romStatus = m_status->fileButton();

    // Input list, block size, 重新计算, the buttons top to bottom, output list.
    QWidget* const tabOrder[] = {m_listIn,         m_findEdit,    m_editBlock,      m_btnRecalc,
                                 m_btnAddSelected, m_btnAddAll,   m_btnDelSelected, m_btnDelAll,
                                 m_btnSaveFile,    m_btnSaveList, m_btnHeader,      m_listOut};
    // Links each widget to the next one: 12 widgets give 11 setTabOrder calls.
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(m_btnRecalc, &QPushButton::clicked, this, &CKestromDlg::OnRecalc);
    connect(m_btnAddSelected, &QPushButton::clicked, this, &CKestromDlg::OnAddSelected);
    connect(m_btnAddAll, &QPushButton::clicked, this, &CKestromDlg::OnAddAll);
    connect(m_btnDelSelected, &QPushButton::clicked, this, &CKestromDlg::OnDelSelected);
    connect(m_btnDelAll, &QPushButton::clicked, this, &CKestromDlg::OnDelAll);
    connect(m_btnSaveFile, &QPushButton::clicked, this, &CKestromDlg::OnSaveFile);
    connect(m_btnSaveList, &QPushButton::clicked, this, &CKestromDlg::OnSaveList);
    connect(m_btnHeader, &QPushButton::clicked, this, &CKestromDlg::OnHeader);
    connect(m_romStatus, &QToolButton::clicked, this, &CKestromDlg::OnShowRomInfo);
    connect(m_listIn, &BlockListView::rowDoubleClicked, this, &CKestromDlg::OnDblClickListIn);
    connect(m_listOut, &BlockListView::rowDoubleClicked, this, &CKestromDlg::OnDblClickListOut);
    connect(m_listIn, &QWidget::customContextMenuRequested, this, &CKestromDlg::showInputMenu);
    connect(m_listOut, &QWidget::customContextMenuRequested, this, &CKestromDlg::showOutputMenu);
    connect(m_listIn, &CListCtrlPrgIn::filled, this, &CKestromDlg::onRomLoaded);
    connect(m_listIn, &CListCtrlPrgIn::loadFailed, this, &CKestromDlg::onRomNotLoaded);
    connect(m_listOut, &BlockListView::fileDropped, this, &CKestromDlg::loadListFile);
    // After a drag inside the output list, the moved rows come out selected.
    connect(m_outModel, &OutputRowModel::rowsDropped, m_listOut, &BlockListView::selectRowRange);
    connect(m_findEdit, &QLineEdit::returnPressed, this, [this] { findNext(m_findEdit->text()); });
    // Any edit of the find text removes the not-found background that findNext set.
    connect(m_findEdit, &QLineEdit::textChanged, this,
            [this] { m_findEdit->setStyleSheet(QString()); });

    // The same-CRC highlight and activeRowChanged follow the current row of the focused list.
    for (BlockListView* view : {static_cast<BlockListView*>(m_listIn), m_listOut}) {
        // The filter watches FocusIn so that m_activeList follows the list last focused.
        view->installEventFilter(this);
        // Only the focused list drives the highlight, so moving the current row in the other list
        // changes nothing.
        connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this, view] {
                    if (view == m_activeList)
                        updateActiveRow();
                });
        // A reset, such as loading a new ROM, changes what the current row holds without emitting
        // currentRowChanged.
        connect(view->model(), &QAbstractItemModel::modelReset, this, [this, view] {
            if (view == m_activeList)
                updateActiveRow();
        });
    }
}

void CKestromDlg::createLayout()
{
    // Sizes are in dialog units of the dialog's font, so the layout scales with the font.
    const DialogUnits units(font());
    const int columnWidth = units.x(37);

    // The middle column keeps its width; the lists take every pixel the window gains.
    m_commandColumn = new QVBoxLayout;
    m_commandColumn->setSpacing(units.y(4));
    auto* label = new QLabel(text::BlockSizeLabel.toString(), this);
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(m_editBlock);
    m_commandColumn->addWidget(label);
    for (QPushButton* button : {m_btnRecalc, m_btnAddSelected, m_btnAddAll, m_btnDelSelected,
                                m_btnDelAll, m_btnSaveFile, m_btnSaveList, m_btnHeader}) {
        // Recalc, Save list and Header are half height (12 units against 24).
        const bool small =
            button == m_btnRecalc || button == m_btnSaveList || button == m_btnHeader;
        button->setFixedSize(columnWidth, units.y(small ? 12 : 24));
    }
    m_editBlock->setFixedSize(columnWidth, units.y(12));
    m_commandColumn->addWidget(m_editBlock);
    m_commandColumn->addWidget(m_btnRecalc);
    for (QPushButton* button : {m_btnAddSelected, m_btnAddAll, m_btnDelSelected, m_btnDelAll,
                                m_btnSaveFile, m_btnSaveList, m_btnHeader})
        m_commandColumn->addWidget(button);
    // The stretch keeps the column packed at the top when the window grows taller.
    m_commandColumn->addStretch(1);

    auto* left = new QVBoxLayout;
    left->setSpacing(units.y(2));
    // Stretch 1 on both lists and 0 on the command column splits extra width between the lists
    // only.
    left->addWidget(m_listIn, 1);
    left->addWidget(m_findEdit);

    auto* frame = new QGroupBox(this);
    auto* lists = new QHBoxLayout(frame);
    lists->setContentsMargins(units.x(8), units.y(11), units.x(9), units.y(9));
    lists->setSpacing(units.x(7));
    lists->addLayout(left, 1);
    lists->addLayout(m_commandColumn, 0);
    lists->addWidget(m_listOut, 1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(units.x(7), units.y(7), units.x(7), units.y(2));
    outer->setSpacing(units.y(2));
    outer->addWidget(frame, 1);
    outer->addWidget(m_status);

    // The window starts at its minimum size; restoreSettings may restore a saved geometry
    // afterwards.
    updateMinimumSize();
    resize(minimumSize());
}

void CKestromDlg::updateMinimumSize()
{
    // The template's size is the least the window takes, or what the lists' columns need.
    const DialogUnits units(font());
    // The minimum is 354×239 dialog units plus the status line's height, raised to whatever the
    // layout itself needs.
    QSize least = units.size(354, 239);
    least.rheight() += m_status->sizeHint().height();
    setMinimumSize(least.expandedTo(layout()->minimumSize()));
}

void CKestromDlg::showEvent(QShowEvent* event)
{
    // Polishing has settled the fonts now; the lists' columns may need more room than before.
    updateMinimumSize();
    // Only grows the window when the new minimum is larger; a larger window keeps its size.
    if (width() < minimumWidth() || height() < minimumHeight())
        resize(size().expandedTo(minimumSize()));
    QDialog::showEvent(event);
}

void CKestromDlg::createActions()
{
    m_actAbout = makeAction(this, text::AboutMenuEntry, {Qt::Key_F1}, Qt::WindowShortcut);
    connect(m_actAbout, &QAction::triggered, this, &CKestromDlg::OnAbout);

    m_actOpenRom = makeAction(this, text::OpenRom, {QKeySequence::Open}, Qt::WindowShortcut);
    connect(m_actOpenRom, &QAction::triggered, this, &CKestromDlg::OnOpenRom);
    // The submenu is rebuilt just before it shows, so it always lists the current m_recent.
    m_recentMenu = new QMenu(text::RecentFiles.toString(), this);
    connect(m_recentMenu, &QMenu::aboutToShow, this, &CKestromDlg::rebuildRecentMenu);
    m_actFind = makeAction(this, text::Find, {QKeySequence::Find}, Qt::WindowShortcut);
    connect(m_actFind, &QAction::triggered, this, [this] {
        // The clear button's icon comes from the icon theme, a lookup the start-up need not wait for.
        m_findEdit->setClearButtonEnabled(true);
        m_findEdit->show();
        m_findEdit->setFocus();
        m_findEdit->selectAll();
    });

    // Has no shortcut; it is reached from the output list's menu.
    m_actLoadList = new QAction(text::LoadList.toString(), this);
    connect(m_actLoadList, &QAction::triggered, this, &CKestromDlg::OnLoadList);

    m_actUndo = makeAction(this, text::Undo, {QKeySequence::Undo}, Qt::WindowShortcut);
    // Redo answers both Ctrl+Shift+Z and Ctrl+Y.
    m_actRedo = makeAction(
        this, text::Redo,
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)},
        Qt::WindowShortcut);
    // Both start disabled and are then switched by the stack's canUndo/canRedo signals.
    m_actUndo->setEnabled(false);
    m_actRedo->setEnabled(false);
    connect(m_actUndo, &QAction::triggered, m_undo, &QUndoStack::undo);
    connect(m_actRedo, &QAction::triggered, m_undo, &QUndoStack::redo);
    connect(m_undo, &QUndoStack::canUndoChanged, m_actUndo, &QAction::setEnabled);
    connect(m_undo, &QUndoStack::canRedoChanged, m_actRedo, &QAction::setEnabled);

    // The output list's own keys work while it has the focus.
    m_actMoveUp = makeAction(m_listOut, text::MoveUp, {QKeySequence(Qt::CTRL | Qt::Key_Up)},
                             Qt::WidgetShortcut);
    connect(m_actMoveUp, &QAction::triggered, this, &CKestromDlg::OnMoveUp);
    m_actMoveDown = makeAction(m_listOut, text::MoveDown, {QKeySequence(Qt::CTRL | Qt::Key_Down)},
                               Qt::WidgetShortcut);
    connect(m_actMoveDown, &QAction::triggered, this, &CKestromDlg::OnMoveDown);

    m_actTiles = makeAction(this, text::ShowTiles, {QKeySequence(Qt::CTRL | Qt::Key_T)},
                            Qt::WindowShortcut);
    connect(m_actTiles, &QAction::triggered, this, &CKestromDlg::OnShowTiles);
    // Runs the same handler as the Header button; the output list's menu offers it.
    m_actHeader = new QAction(text::HeaderButton.toString(), this);
    connect(m_actHeader, &QAction::triggered, this, &CKestromDlg::OnHeader);
    m_actExportChips = new QAction(text::ExportChips.toString(), this);
    connect(m_actExportChips, &QAction::triggered, this, &CKestromDlg::OnExportChips);

    m_actRomInfo = makeAction(this, text::RomInfoEntry, {QKeySequence(Qt::CTRL | Qt::Key_I)},
                              Qt::WindowShortcut);
    connect(m_actRomInfo, &QAction::triggered, this, &CKestromDlg::OnShowRomInfo);
    // A non-empty path is a newly loaded file. An empty path with no source means nothing is
    // loaded, and updateRomInfo then clears the window.
    connect(m_listIn, &CListCtrlPrgIn::filled, this, [this](const QString& path) {
        // A recalculation (no path, a file still loaded) leaves the file as it was.
        if (!path.isEmpty() || m_listIn->sourcePath().isEmpty())
            updateRomInfo();
    });
    // Delete, Paste and the output list's Copy are bound to that list. The input list has its own
    // Copy action, so each list copies its own selection.
    m_actDelete = makeAction(m_listOut, text::Delete, {QKeySequence::Delete}, Qt::WidgetShortcut);
    connect(m_actDelete, &QAction::triggered, this, &CKestromDlg::OnDelete);
    m_actPaste = makeAction(m_listOut, text::Paste, {QKeySequence::Paste}, Qt::WidgetShortcut);
    connect(m_actPaste, &QAction::triggered, this, &CKestromDlg::OnPaste);
    m_actCopyOut = makeAction(m_listOut, text::Copy, {QKeySequence::Copy}, Qt::WidgetShortcut);
    connect(m_actCopyOut, &QAction::triggered, this, [this] { copyRows(*m_listOut); });
    m_actCopyIn = makeAction(m_listIn, text::Copy, {QKeySequence::Copy}, Qt::WidgetShortcut);
    connect(m_actCopyIn, &QAction::triggered, this, [this] { copyRows(*m_listIn); });
}

void CKestromDlg::restoreSettings()
{
    QSettings store = kestrom::ui::programSettings();
    const QString blockSize = store.value(QStringLiteral("window/blockSize")).toString();
    // Setting the text runs the handler, which stores the block size (8 the first time).
    m_editBlock->setText(blockSize.isEmpty() ? QString::number(kestrom::DefaultBlockKB) : blockSize);
    // mid caps the list even when the stored one is longer.
    m_recent = store.value(QStringLiteral("files/recent")).toStringList().mid(0, MaxRecentFiles);
    m_romFolder = store.value(QStringLiteral("folders/rom")).toString();
    m_listFolder = store.value(QStringLiteral("folders/list")).toString();
    // Geometry is restored only if some was stored, so the first start keeps the size from
    // createLayout.
    const QByteArray geometry = store.value(QStringLiteral("window/geometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

void CKestromDlg::saveSettings() const
{
    QSettings store = kestrom::ui::programSettings();
    // Called only from done, so these values are written when the dialog actually closes.
    store.setValue(QStringLiteral("window/geometry"), saveGeometry());
    store.setValue(QStringLiteral("window/blockSize"), m_editBlock->text());
    store.setValue(QStringLiteral("files/recent"), m_recent);
    store.setValue(QStringLiteral("folders/rom"), m_romFolder);
    store.setValue(QStringLiteral("folders/list"), m_listFolder);
}

void CKestromDlg::message(const QString& text, QMessageBox::Icon icon)
{
    // Every message goes through the hook, so all boxes share one caption and parent.
    m_showMessage(text, icon);
}

bool CKestromDlg::hasUnsavedRows() const
{
    // Both conditions are needed. An output list emptied after edits counts as saved, so closing
    // it asks nothing.
    return !m_undo->isClean() && m_outModel->rowCount() > 0;
}

QStringList CKestromDlg::recentFiles() const
{
    return m_recent;
}

QString CKestromDlg::romStem() const
{
    // completeBaseName drops only the last suffix: "game.v1.nes" gives "game.v1". With no source
    // loaded, the result is empty.
    return QFileInfo(m_listIn->sourcePath()).completeBaseName();
}

// Returning without calling QDialog::done keeps the dialog open. Settings are saved only when the
// dialog really closes, and an invisible dialog is never asked.
void CKestromDlg::done(int result)
{
    // Enter, Esc and the close box all end here; unsaved rows are not dropped unasked.
    if (isVisible() && hasUnsavedRows() && !m_askYesNo(fromUtf8(kestrom::msg::CloseUnsaved)))
        return;
    saveSettings();
    QDialog::done(result);
}

void CKestromDlg::OnBlockSizeChanged(const QString& text)
{
    // For example "16" gives 16 KB, while "" or "0" gives DefaultBlockKB.
    const std::uint32_t value = leadingNumber(text);
    m_listIn->m_nBlockKB = value != 0 ? value : kestrom::DefaultBlockKB;
}

// An empty path is a recalculation of the same file, so only the status changes.
void CKestromDlg::onRomLoaded(const QString& path)
{
    updateFileStatus();
    if (path.isEmpty())
        return;
    // Re-opening a known file moves it to the front: [a, b, c] with b loaded becomes [b, a, c].
    // The list is stored at once, not only on close.
    m_romFolder = QFileInfo(path).absolutePath();
    m_recent.removeAll(path);
    m_recent.prepend(path);
    while (m_recent.size() > MaxRecentFiles)
        m_recent.removeLast();
    kestrom::ui::programSettings().setValue(QStringLiteral("files/recent"), m_recent);
}

void CKestromDlg::onRomNotLoaded(const QString& path, const QString& text)
{
    // The failed file's absolute path is dropped from the recent list, and settings are written
    // only if something was removed.
    if (m_recent.removeAll(QFileInfo(path).absoluteFilePath()) > 0)
        kestrom::ui::programSettings().setValue(QStringLiteral("files/recent"), m_recent);
    // A file named on the command line is told once the window is up, not before it shows.
    if (m_starting)
        QTimer::singleShot(0, this, [this, text] { message(text); });
    else
        message(text);
}

void CKestromDlg::updateFileStatus()
{
    // The status is read from the session image that the input list just filled.
    const kestrom::RomImage& image = m_session->image;
    if (m_listIn->sourcePath().isEmpty()) {
        m_romStatus->setText(text::RomInfoNoRom.toString());
        m_romStatus->setIcon({});
        m_romStatus->setToolTip({});
        return;
    }
    // Arguments in order: file name, header summary, PRG size, CHR size.
    QString status = text::RomStatus.toString().arg(
        m_listIn->sourceName(), fromUtf8(kestrom::HeaderSummary(image.facts)),
        fromUtf8(kestrom::SizeText(image.prgBytes)), fromUtf8(kestrom::SizeText(image.chrBytes)));
    // A file with neither PRG nor CHR bytes gets an extra note after the sizes.
    if (image.prgBytes == 0 && image.chrBytes == 0)
        status += QStringLiteral("  ") + fromUtf8(kestrom::msg::EmptyRomFile);
    m_romStatus->setText(status);
    QStringList warnings;
    // Each warning is one line of the tooltip, and the warning icon appears only when there is at
    // least one.
    for (const kestrom::RomWarning& warning : image.facts.warnings)
        warnings << fromUtf8(warning.text);
    m_romStatus->setIcon(warnings.isEmpty() ? QIcon()
                                            : style()->standardIcon(QStyle::SP_MessageBoxWarning));
    m_romStatus->setToolTip(warnings.join(u'\n'));
}

void CKestromDlg::OnShowRomInfo()
{
    // The info window is made on first use, parented to the dialog, and then kept and only shown
    // again.
    if (m_romInfoWindow == nullptr) {
        m_romInfoWindow = new RomInfoWindow(this);
        updateRomInfo();
    }
    m_romInfoWindow->show();
    m_romInfoWindow->raise();
    m_romInfoWindow->activateWindow();
}

void CKestromDlg::updateRomInfo()
{
    // Does nothing until the window exists; when it is created, OnShowRomInfo fills it right away.
    if (m_romInfoWindow == nullptr)
        return;
    if (m_listIn->sourcePath().isEmpty())
        m_romInfoWindow->clearRom();
    else
        m_romInfoWindow->setRom(m_listIn->sourcePath(), m_session->image);
}

void CKestromDlg::updateTotals()
{
    // Totals depend on the image, the output rows and the header choice, so each of these changes
    // calls this again.
    m_status->setTotals(kestrom::SumRows(m_session->image, m_outModel->rows(), m_headerChoice));
}

kestrom::BlockRow CKestromDlg::activeRow() const
{
    // Returns a default-constructed row when no list has had the focus or the focused list has no
    // current row.
    if (m_activeList == nullptr || !m_activeList->currentIndex().isValid())
        return {};
    // Both lists' models are used as CheckedRowModel here.
    auto* model = static_cast<CheckedRowModel*>(m_activeList->model());
    return model->rowAt(static_cast<std::size_t>(m_activeList->currentIndex().row()));
}

void CKestromDlg::updateActiveRow()
{
    const kestrom::BlockRow row = activeRow();
    // The same CRC is set in both lists, so blocks matching the current one are marked in both.
    m_listIn->rowModel().setHighlightCrc(row.crc);
    m_outModel->setHighlightCrc(row.crc);
    emit activeRowChanged(row);
}

bool CKestromDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The event is still passed on; the filter only watches.
    if (event->type() == QEvent::FocusIn && (watched == m_listIn || watched == m_listOut)) {
        m_activeList = static_cast<BlockListView*>(watched);
        updateActiveRow();
    }
    return QDialog::eventFilter(watched, event);
}

void CKestromDlg::OnRecalc()
{
    // Recalculation reuses the loaded source (empty path, flag true) and is skipped while no ROM
    // is loaded.
    if (m_listIn->m_bLoaded)
        m_listIn->FillList(QString(), true);
}

void CKestromDlg::OnAddSelected()
{
    // The ticked rows, as always; with none ticked, the highlighted ones.
    InputRowModel& in = m_listIn->rowModel();
    std::vector<int> rows;
    for (int row = 0; row < in.rowCount(); ++row)
        if (in.isChecked(std::size_t(row)))
            rows.push_back(row);
    if (rows.empty())
        rows = m_listIn->selectedRowList();
    else
        in.setChecked(rows, false);
    m_outModel->addRows(m_outModel->rowCount(), in.rowsAt(rows), text::UndoAdd.toString());
}

void CKestromDlg::OnAddAll()
{
    InputRowModel& in = m_listIn->rowModel();
    const auto count = static_cast<std::size_t>(in.rowCount());
    if (count == 0)
        return;
    // The range is inclusive, so 0 to count-1 clears every tick before all rows are added as one
    // undo step.
    in.clearChecks(0, count - 1);
    std::vector<kestrom::BlockRow> rows;
    rows.reserve(count);
    for (std::size_t row = 0; row < count; ++row)
        rows.push_back(in.rowAt(row));
    m_outModel->addRows(m_outModel->rowCount(), std::move(rows), text::UndoAddAll.toString());
}

void CKestromDlg::OnDelSelected()
{
    // Same rule as adding: ticked rows first, otherwise the selection.
    std::vector<int> rows = m_outModel->checkedRows();
    if (rows.empty())
        rows = m_listOut->selectedRowList();
    m_outModel->removeRowList(rows, text::UndoDelete.toString());
}

void CKestromDlg::OnDelAll()
{
    // Replacing with nothing makes "delete all" a single step that undo restores whole.
    m_outModel->replaceRows({}, text::UndoDeleteAll.toString());
}

void CKestromDlg::OnDelete()
{
    m_outModel->removeRowList(m_listOut->selectedRowList(), text::UndoDelete.toString());
}

void CKestromDlg::OnDblClickListIn(int row)
{
    m_outModel->addRows(m_outModel->rowCount(),
                        {m_listIn->rowModel().rowAt(static_cast<std::size_t>(row))},
                        text::UndoAdd.toString());
}

void CKestromDlg::OnDblClickListOut(int row)
{
    // Double-clicking an output row removes just that row, as one undo step.
    m_outModel->removeRowList({row}, text::UndoDelete.toString());
}

void CKestromDlg::OnMoveUp()
{
    // The model shifts the selected rows by one place up (-1) or down (+1).
    m_outModel->moveRowsBy(m_listOut->selectedRowList(), -1);
}

void CKestromDlg::OnMoveDown()
{
    m_outModel->moveRowsBy(m_listOut->selectedRowList(), +1);
}

void CKestromDlg::copyRows(const BlockListView& view)
{
    const std::vector<int> rows = view.selectedRowList();
    if (rows.empty())
        return;
    QModelIndexList indexes;
    // One index per selected row, in the ColumnIndex column; the model builds the clipboard data
    // from them.
    for (int row : rows)
        indexes << view.model()->index(row, ColumnIndex);
    QApplication::clipboard()->setMimeData(view.model()->mimeData(indexes));
}

void CKestromDlg::OnPaste()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    // Only text on the clipboard is considered; anything else is ignored without a message.
    if (data == nullptr || !data->hasText())
        return;
    // A parse failure shows the parser's message and leaves the list unchanged.
    kestrom::RowListResult list = kestrom::ParseRowList(data->text().toStdString());
    if (!list.ok) {
        message(fromUtf8(list.message));
        return;
    }
    if (list.rows.empty())
        return;
    const QModelIndex current = m_listOut->currentIndex();
    // Pasted rows go before the current row, or at the end if there is none. For example, with the
    // current row at 3, pasting two rows puts them at 3 and 4 and selects them.
    const int position = current.isValid() ? current.row() : m_outModel->rowCount();
    const auto count = static_cast<int>(list.rows.size());
    m_outModel->addRows(position, list.rows.toRows(), text::UndoPaste.toString());
    m_listOut->selectRowRange(position, count);
}

bool CKestromDlg::findNext(const QString& query)
{
    // "P 0A"/"C3" name a kind and index, 1-4 hex digits an index of either kind, 5-8 a CRC's start.
    QString q = query.trimmed().toUpper();
    q.remove(u' ');
    QChar kind;
    if (!q.isEmpty() && (q.front() == u'P' || q.front() == u'C') && q.size() > 1) {
        kind = q.front();
        q.remove(0, 1);
    }
    bool hex = false;
    // Empty or non-hex text fails here, so nothing is searched and a non-empty query is marked not
    // found.
    const qulonglong number = q.toULongLong(&hex, 16);
    bool found = false;
    if (hex && q.size() <= 8) {
        const bool byIndex = !kind.isNull() || q.size() <= 4;
        const InputRowModel& in = m_listIn->rowModel();
        const int count = in.rowCount();
        // The search starts just after the current row and wraps around; with no current row,
        // start is -1 and row 0 comes first. With no rows, count is 0 and the loop never runs, so
        // the modulo is never taken.
        const int start = m_listIn->currentIndex().isValid() ? m_listIn->currentIndex().row() : -1;
        for (int step = 1; step <= count && !found; ++step) {
            const int row = (start + step) % count;
            const kestrom::BlockRow r = in.rowAt(std::size_t(row));
            // Rows of kind "H" are never matched.
            if (r.kind == "H")
                continue;
            if (byIndex) {
                found = (kind.isNull() || QString::fromStdString(r.kind) == kind) &&
                        QString::fromStdString(r.index).toULongLong(nullptr, 16) == number;
            } else {
                found = QString::fromStdString(r.crc).startsWith(q);
            }
            if (found)
                m_listIn->selectRowRange(row, 1);
        }
    }
    // The background is tinted only for a non-empty query that found nothing.
    m_findEdit->setStyleSheet(found || query.isEmpty()
                                  ? QString()
                                  : QStringLiteral("QLineEdit { background: #ffd8d8; }"));
    return found;
}

void CKestromDlg::OnOpenRom()
{
    // Starts in the last ROM folder, or the home folder before any ROM was opened.
    const QString path = m_askOpenPath(text::OpenRomFilter.toString(),
                                       m_romFolder.isEmpty() ? QDir::homePath() : m_romFolder);
    if (!path.isEmpty())
        m_listIn->FillList(path, false);
}

QString CKestromDlg::askOutputPath(QStringView filter, QStringView suffix, const QString& suggested)
{
    // Reports an empty output list instead of asking for a path.
    if (m_outModel->rows().empty()) {
        message(fromUtf8(kestrom::msg::ListEmpty));
        return {};
    }
    return m_askSavePath(filter.toString(), suffix.toString(), suggested);
}

bool CKestromDlg::confirmRowsBeforeWrite()
{
    const kestrom::RowCheck check =
        kestrom::CheckRowsBeforeWrite(m_session->image, m_outModel->rows(), m_headerChoice);
    // With no problems found, writing goes ahead without asking; otherwise the user decides.
    return check.empty() || m_askYesNo(fromUtf8(kestrom::DescribeRowCheck(check)));
}

void CKestromDlg::OnSaveFile()
{
    // Checked before the row check, so nothing is asked about an empty list.
    if (m_outModel->rows().empty()) {
        message(fromUtf8(kestrom::msg::ListEmpty));
        return;
    }
    if (!confirmRowsBeforeWrite())
        return;
    const QString stem = romStem();
    const QString folder = m_romFolder.isEmpty() ? QDir::homePath() : m_romFolder;
    // With folder "/roms" and stem "game" the suggestion is "/roms/game" + SaveFileSuffixName +
    // ".nes". With no stem, only the folder is suggested.
    const QString path =
        askOutputPath(text::RomFilter, text::RomSuffix,
                      stem.isEmpty() ? folder + u'/'
                                     : folder + u'/' + stem + text::SaveFileSuffixName.toString() +
                                           QStringLiteral(".nes"));
    if (path.isEmpty())
        return;
    // Messages from the writer are shown in this dialog's message boxes while it runs.
    DialogMessageSink sink(*this);
    const bool written = kestrom::WriteRomFromRows(m_session->image, m_outModel->rows(),
                                                   toFsPath(path), sink, m_headerChoice);
    if (written) {
        m_romFolder = QFileInfo(path).absolutePath();
        // The rows are now on disk, so the caption mark goes and closing asks nothing.
        m_undo->setClean();
        message(fromUtf8(kestrom::msg::SaveFileOk), QMessageBox::Information);
    } else {
        message(fromUtf8(kestrom::msg::SaveFileFailed));
    }
}

void CKestromDlg::OnSaveList()
{
    const QString stem = romStem();
    // The list folder comes first, then the ROM folder, then the home folder.
    QString folder = !m_listFolder.isEmpty() ? m_listFolder : m_romFolder;
    if (folder.isEmpty())
        folder = QDir::homePath();
    const QString path = askOutputPath(
        text::ListFilter, text::ListSuffix,
        stem.isEmpty() ? folder + u'/' : folder + u'/' + stem + QStringLiteral(".txt"));
    if (path.isEmpty())
        return;
    // The list records how to make the same ROM again: its source, block size, raw PRG size
    // and output header.
    kestrom::Recipe recipe;
    kestrom::DigestError sha1Error;
    // A hash is taken only for a loaded ROM with a path. If hashing fails, the list is still
    // written without sourceSha1, and a note follows the save.
    if (m_listIn->m_bLoaded && !m_listIn->sourcePath().isEmpty()) {
        kestrom::Sha1Result sha1 = kestrom::RomSha1(m_session->image);
        sha1Error = sha1.error;
        if (!sha1.error)
            recipe.sourceSha1 = std::move(sha1.hex);
    }
    recipe.blockKB = m_listIn->m_nBlockKB;
    recipe.rawPrgKB = m_session->rawPrgKB;
    recipe.header = m_headerChoice;
    // The recipe is passed with the rows and the source file name.
    const kestrom::FileError error = kestrom::WriteRowListFile(
        toFsPath(path), m_outModel->rows(), m_listIn->sourceName().toStdString(), &recipe);
    if (error) {
        message(fromUtf8(error.message(kestrom::msg::SaveListFailed)));
        return;
    }
    m_listFolder = QFileInfo(path).absolutePath();
    // A saved list also counts as saved rows.
    m_undo->setClean();
    if (sha1Error)
        message(fromUtf8(kestrom::msg::ListSavedWithoutSource) + QLatin1Char('\n') +
                fromUtf8(sha1Error.message()));
    else
        message(fromUtf8(kestrom::msg::SaveListOk), QMessageBox::Information);
}

void CKestromDlg::OnLoadList()
{
    QString folder = !m_listFolder.isEmpty() ? m_listFolder : m_romFolder;
    const QString path =
        m_askOpenPath(text::ListFilter.toString(), folder.isEmpty() ? QDir::homePath() : folder);
    if (!path.isEmpty())
        loadListFile(path);
}

void CKestromDlg::loadListFile(const QString& path)
{
    // The file is read before anything is asked, so a file that cannot be read never triggers a
    // question.
    kestrom::RowListResult list = kestrom::ReadRowListFile(toFsPath(path));
    if (!list.ok) {
        message(list.message.empty() ? fromUtf8(kestrom::msg::OpenListFailed)
                                     : fromUtf8(list.message));
        return;
    }
    if (hasUnsavedRows() && !m_askYesNo(fromUtf8(kestrom::msg::ReplaceUnsaved)))
        return;
    const kestrom::Recipe& recipe = list.recipe;
    // The hash is compared only when the list has one and a ROM is loaded. A hashing error is
    // reported and loading goes on, while a different hash needs the user's consent.
    if (recipe.sourceSha1 && m_listIn->m_bLoaded && !m_listIn->sourcePath().isEmpty()) {
        const kestrom::Sha1Result sha1 = kestrom::RomSha1(m_session->image);
        if (sha1.error) {
            message(fromUtf8(kestrom::msg::ListSourceNotChecked) + QLatin1Char('\n') +
                    fromUtf8(sha1.error.message()));
        } else if (*recipe.sourceSha1 != sha1.hex &&
                   !m_askYesNo(fromUtf8(kestrom::msg::ListFromOtherRom) +
                               text::LoadAnyway.toString())) {
            return;
        }
    }
    // A raw PRG size from the list is applied only to a Raw-format image whose current size
    // differs, and it reloads the ROM.
    if (recipe.rawPrgKB && m_session->rawPrgKB != recipe.rawPrgKB &&
        m_session->image.facts.format() == kestrom::RomFormat::Raw)
        reloadWithRawPrg(*recipe.rawPrgKB);
    // Setting the text runs OnBlockSizeChanged, which stores the size; OnRecalc then splits the
    // blocks again. This runs after any raw reload, so it works on the reloaded image.
    if (recipe.blockKB && *recipe.blockKB != m_listIn->m_nBlockKB) {
        m_editBlock->setText(QString::number(*recipe.blockKB));
        OnRecalc();
    }
    // The list's header choice is adopted and pushed to the header dialog if that dialog is open.
    if (recipe.header) {
        m_headerChoice = *recipe.header;
        if (m_headerDlg != nullptr)
            m_headerDlg->setChoice(m_headerChoice);
        updateTotals();
    }
    m_listFolder = QFileInfo(path).absolutePath();
    // The load is one undo step. After setClean, undoing it makes the stack unclean, and the rows
    // count as unsaved again.
    m_outModel->replaceRows(list.rows.toRows(), text::UndoLoad.toString());
    // The rows are those of a file on disk now: closing loses nothing.
    m_undo->setClean();
}

void CKestromDlg::reloadWithRawPrg(std::uint32_t rawPrgKB)
{
    // 0 means no raw PRG size is set.
    m_session->rawPrgKB = rawPrgKB != 0 ? std::optional<std::uint32_t>(rawPrgKB) : std::nullopt;
    // The same file is loaded again, so the new raw size takes effect.
    if (!m_listIn->sourcePath().isEmpty())
        m_listIn->FillList(m_listIn->sourcePath(), false);
}

void CKestromDlg::OnHeader()
{
    // The header dialog is made once. Its callback plans the header from whatever image and rows
    // exist when it is called.
    if (m_headerDlg == nullptr) {
        m_headerDlg = new HeaderDialog(
            [this](const kestrom::HeaderChoice& choice) {
                return kestrom::PlanRomHeader(m_session->image, m_outModel->rows(), choice);
            },
            this);
        // The preview follows every change of the output list.
        const auto refresh = [this] { m_headerDlg->refresh(); };
        // The dialog is the connection's context object, so these refreshes end if the dialog is
        // destroyed.
        connect(m_outModel, &QAbstractItemModel::rowsInserted, m_headerDlg, refresh);
        connect(m_outModel, &QAbstractItemModel::rowsRemoved, m_headerDlg, refresh);
        connect(m_outModel, &QAbstractItemModel::rowsMoved, m_headerDlg, refresh);
        connect(m_outModel, &QAbstractItemModel::modelReset, m_headerDlg, refresh);
        connect(m_outModel, &QAbstractItemModel::layoutChanged, m_headerDlg, refresh);
        connect(m_outModel, &QAbstractItemModel::dataChanged, m_headerDlg, refresh);
        // On OK the choice is adopted and the totals redone. A Raw image is also reloaded when the
        // raw PRG size changed, with no size treated as 0.
        connect(m_headerDlg, &QDialog::accepted, this, [this] {
            m_headerChoice = m_headerDlg->choice();
            updateTotals();
            const std::uint32_t rawPrg = m_headerDlg->rawPrgKB();
            if (m_session->image.facts.format() == kestrom::RomFormat::Raw &&
                rawPrg != m_session->rawPrgKB.value_or(0))
                reloadWithRawPrg(rawPrg);
        });
    }
    const auto& image = m_session->image;
    // Refreshed every time the dialog is shown: the image's header fields, whether a raw PRG size
    // may be edited (only for a loaded Raw image), and the current raw size.
    m_headerDlg->setLoaded(kestrom::FieldsAsEdits(image.facts.fields),
                           m_listIn->m_bLoaded && image.facts.format() == kestrom::RomFormat::Raw,
                           m_session->rawPrgKB.value_or(0));
    m_headerDlg->setChoice(m_headerChoice);
    m_headerDlg->show();
    m_headerDlg->raise();
    m_headerDlg->activateWindow();
}

void CKestromDlg::OnExportChips()
{
    if (m_outModel->rows().empty()) {
        message(fromUtf8(kestrom::msg::ListEmpty));
        return;
    }
    // The previous settings prefill the dialog; std::nullopt means it was cancelled.
    const auto settings = m_askChipExport(m_chipSettings);
    if (!settings)
        return;
    m_chipSettings = *settings;
    const kestrom::RowData data = kestrom::CollectRowData(m_session->image, m_outModel->rows());
    // Files are named after the source: "game.nes" gives "game", and with no source the name is
    // "rom".
    const QString name = m_listIn->sourceName().isEmpty()
                             ? QStringLiteral("rom")
                             : QFileInfo(m_listIn->sourceName()).completeBaseName();
    const auto dir = toFsPath(settings->folder);
    const auto files =
        kestrom::PlanChipFiles(data.prg, data.chr, dir, name.toStdString(),
                               std::size_t(settings->chipKB) * kestrom::KiB, settings->fill);
    // Files that already exist are listed by name and confirmed once for all of them.
    const auto existing = kestrom::ExistingChipFiles(files);
    if (!existing.empty()) {
        QString list;
        for (const auto& path : existing)
            list += QLatin1Char('\n') + QString::fromStdString(path.filename().string());
        if (!m_askYesNo(text::OverwriteFiles.toString() + list))
            return;
    }
    const kestrom::ChipWriteResult written = kestrom::WriteChipFiles(files, dir);
    // A message is shown on failure, or when the write succeeded but reported something; success
    // then also shows how many files were planned.
    if (!written.ok || !written.message.empty())
        message(fromUtf8(written.message));
    if (!written.ok)
        return;
    message(text::ChipsWritten.toString() + QStringLiteral(": ") + QString::number(files.size()));
}

void CKestromDlg::OnAbout()
{
    CAboutDlg about(this);
    about.exec();
}

void CKestromDlg::OnShowTiles()
{
    if (m_tileWindow == nullptr) {
        // The tile window is made once. Each list gets a row lookup that gives std::nullopt for a
        // row past its end.
        m_tileWindow = new TileWindow(m_session->image, this);
        m_tileWindow->follow(m_listIn, [this](int row) -> std::optional<kestrom::BlockRow> {
            if (row >= m_listIn->rowModel().rowCount())
                return std::nullopt;
            return m_listIn->rowModel().rowAt(std::size_t(row));
        });
        m_tileWindow->follow(m_listOut, [this](int row) -> std::optional<kestrom::BlockRow> {
            if (std::size_t(row) >= m_outModel->rows().size())
                return std::nullopt;
            return m_outModel->rows()[std::size_t(row)];
        });
        // It is placed beside the dialog only when it is created; later shows keep the user's
        // placement.
        m_tileWindow->placeBeside(*this);
    }
    // The focus stays in the list, so the arrow keys keep walking through the rows it shows.
    m_tileWindow->show();
    m_tileWindow->raise();
}

void CKestromDlg::addTickActions(QMenu& menu, CheckedRowModel& model)
{
    // The three tick entries are disabled when the model has no rows.
    const bool any = model.rowCount() > 0;
    menu.addAction(text::TickAll.toString(), [&model] { model.checkAll(CheckAll::Tick); })
        ->setEnabled(any);
    menu.addAction(text::UntickAll.toString(), [&model] { model.checkAll(CheckAll::Untick); })
        ->setEnabled(any);
    menu.addAction(text::InvertTicks.toString(), [&model] { model.checkAll(CheckAll::Invert); })
        ->setEnabled(any);
}

void CKestromDlg::rebuildRecentMenu()
{
    m_recentMenu->clear();
    // Entries are numbered &1 onward for keyboard access. The text shows the path with native
    // separators, and the tooltip shows it as stored.
    for (int i = 0; i < m_recent.size(); ++i) {
        const QString path = m_recent[i];
        QAction* entry = m_recentMenu->addAction(
            QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(path)),
            [this, path] { m_listIn->FillList(path, false); });
        entry->setToolTip(path);
    }
    if (!m_recent.isEmpty()) {
        m_recentMenu->addSeparator();
        // Clearing is stored in settings at once.
        m_recentMenu->addAction(text::ClearRecent.toString(), [this] {
            m_recent.clear();
            kestrom::ui::programSettings().setValue(QStringLiteral("files/recent"), m_recent);
        });
    }
}

void CKestromDlg::showInputMenu(const QPoint& pos)
{
    QMenu menu(this);
    menu.addAction(m_actOpenRom);
    // The recent submenu is greyed out when there are no recent files.
    menu.addMenu(m_recentMenu)->setEnabled(!m_recent.isEmpty());
    menu.addSeparator();
    // Disabled only while the menu is open without a selection, then enabled again so the Ctrl+C
    // shortcut keeps working.
    m_actCopyIn->setEnabled(m_listIn->selectionModel()->hasSelection());
    menu.addAction(m_actCopyIn);
    menu.addAction(m_actFind);
    menu.addAction(m_actRomInfo);
    menu.addSeparator();
    addTickActions(menu, m_listIn->rowModel());
    menu.addSeparator();
    menu.addAction(m_actTiles);
    menu.exec(m_listIn->viewport()->mapToGlobal(pos));
    m_actCopyIn->setEnabled(true);
}

void CKestromDlg::showOutputMenu(const QPoint& pos)
{
    const bool hasSelection = m_listOut->selectionModel()->hasSelection();
    // These reflect the selection only while the menu is open.
    for (QAction* action : {m_actMoveUp, m_actMoveDown, m_actDelete, m_actCopyOut})
        action->setEnabled(hasSelection);
    // The undo and redo entries carry the name of the command they would undo or redo, when it has
    // one.
    m_actUndo->setText(m_undo->undoText().isEmpty()
                           ? text::Undo.toString()
                           : text::Undo.toString() + u' ' + m_undo->undoText());
    m_actRedo->setText(m_undo->redoText().isEmpty()
                           ? text::Redo.toString()
                           : text::Redo.toString() + u' ' + m_undo->redoText());
    QMenu menu(this);
    menu.addAction(m_actUndo);
    menu.addAction(m_actRedo);
    menu.addSeparator();
    menu.addAction(m_actCopyOut);
    menu.addAction(m_actPaste);
    menu.addAction(m_actDelete);
    menu.addSeparator();
    menu.addAction(m_actMoveUp);
    menu.addAction(m_actMoveDown);
    menu.addSeparator();
    addTickActions(menu, *m_outModel);
    menu.addSeparator();
    menu.addAction(m_actLoadList);
    menu.addAction(m_actHeader);
    menu.addAction(m_actExportChips);
    menu.addSeparator();
    menu.addAction(m_actTiles);
    menu.exec(m_listOut->viewport()->mapToGlobal(pos));
    // Their keys work whatever the menu last showed.
    for (QAction* action : {m_actMoveUp, m_actMoveDown, m_actDelete, m_actCopyOut})
        action->setEnabled(true);
}

void CKestromDlg::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is masked off, so keypad Enter counts as Enter without modifiers.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Enter in the find box was already handled by returnPressed, so it stops here; Esc hides the
    // box and returns the focus to the input list.
    if (focusWidget() == m_findEdit && (enter || event->key() == Qt::Key_Escape)) {
        // The find box keeps its keys: Enter finds (already done), Esc puts the box away.
        if (!enter) {
            m_findEdit->hide();
            m_listIn->setFocus();
        }
        return;
    }
    // accept ends in done, so Enter on a list still asks about unsaved rows. Esc goes to QDialog,
    // which rejects, and that also ends in done.
    if (enter && modifiers == Qt::NoModifier) {
        // Enter presses the button that has the focus, and closes the dialog anywhere else.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
            return;
        }
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CKestromDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // Only the background (and the frame and labels on it) offers the About entry.
    QWidget* under = childAt(event->pos());
    // A right-click over any other child, such as a list or a button, gets no menu here.
    if (under != nullptr && qobject_cast<QLabel*>(under) == nullptr &&
        qobject_cast<QGroupBox*>(under) == nullptr) {
        return;
    }
    QMenu menu(this);
    menu.addAction(m_actAbout);
    menu.addAction(m_actTiles);
    menu.addAction(m_actRomInfo);
    menu.exec(event->globalPos());
}
