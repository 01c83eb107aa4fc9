#include "ui/main/kestrom_dlg.h"

#include "core/nes/header_legend.h"
#include "core/nes/header_plan.h"
#include "core/patch/rom_patch.h"
#include "core/rom/chip_images.h"
#include "core/rom/session.h"
#include "core/rows/recipe.h"
#include "core/rows/rom_writer.h"
#include "core/rows/row_check.h"
#include "core/rows/row_list.h"
#include "core/run/core_lookup.h"
#include "core/text/messages.h"
#include "ui/app/about_dlg.h"
#include "ui/app/program_icon.h"
#include "ui/app/program_settings.h"
#include "ui/header/header_dlg.h"
#include "ui/info/database_texts.h"
#include "ui/info/rom_info_window.h"
#include "ui/main/compare_panel.h"
#include "ui/main/input_row_model.h"
#include "ui/main/list_ctrl_prg_in.h"
#include "ui/main/menu_texts.h"
#include "ui/main/output_document.h"
#include "ui/main/output_row_model.h"
#include "ui/main/source_bar.h"
#include "ui/main/status_line.h"
#include "ui/main/window_session.h"
#include "ui/main/workbench.h"
#include "ui/run/run_window.h"
#include "ui/tiles/tile_window.h"
#include "ui/widgets/block_list_view.h"
#include "ui/widgets/dialog_units.h"
#include "ui/widgets/ui_texts.h"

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
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

using namespace kestrom::ui;

namespace {

// The emulator core chosen in the settings (run/core), empty for none: it comes after
// KESTROM_CORE and before the installed and the system's cores.
QString runCoreSetting()
{
    return programSettings().value(QStringLiteral("run/core")).toString();
}

kestrom::CoreChoice runCoreChoice()
{
    kestrom::CoreChoice choice;
    if (const QString setting = runCoreSetting(); !setting.isEmpty())
        choice.setting = std::filesystem::path(setting.toStdString());
    return choice;
}

// The leading decimal number of the box's text, as atoi reads it; 0 when there is none.
std::uint32_t leadingNumber(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i < text.size() && text[i] == u'+')
        ++i;
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + static_cast<std::uint32_t>(text[i].unicode() - u'0');
        if (value > kestrom::MaxBlockKB)
            return 0; // beyond any block size the box can hold
    }
    return value;
}

// The status line's note on the header choice, `edits` the header facts it changes; empty for the
// default (the loaded header kept).
QString headerChoiceText(const kestrom::HeaderChoice& choice, int edits)
{
    if (choice == kestrom::HeaderChoice{})
        return {};
    QString mode;
    switch (choice.mode) {
    case kestrom::HeaderMode::Keep:
        mode = text::StatusHeaderKeep.toString();
        break;
    case kestrom::HeaderMode::Ines:
        mode = QStringLiteral("iNES 1.0");
        break;
    case kestrom::HeaderMode::Nes2:
        mode = QStringLiteral("NES 2.0");
        break;
    case kestrom::HeaderMode::None:
        mode = text::StatusHeaderNone.toString();
        break;
    }
    if (edits != 0)
        mode += text::StatusHeaderEdits.toString().arg(edits);
    // Padding alone says only that; the totals before it show the padded sizes.
    if (choice.mode == kestrom::HeaderMode::Keep && choice.edits.empty())
        return text::StatusPadded.toString();
    QString note = text::StatusHeader.toString().arg(mode);
    if (choice.padding != kestrom::Padding{})
        note += QStringLiteral("  ") + text::StatusPadded.toString();
    return note;
}

QPushButton* makeButton(QWidget* parent, QStringView caption, const char* name)
{
    auto* button = new QPushButton(caption.toString(), parent);
    button->setObjectName(QLatin1StringView(name));
    // No button is the default: Enter closes the dialog unless a button has the focus.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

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
    : CKestromDlg(romPath.isEmpty() ? QStringList() : QStringList{romPath}, parent)
{
}

CKestromDlg::CKestromDlg(const QStringList& files, QWidget* parent)
    : QDialog(parent), m_bench(new Workbench(this)), m_outModel(&m_bench->outputModel())
{
    // Every question of the flows opens over this window.
    m_bench->setQuestions(std::make_unique<DialogQuestions>(this));

    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    // "[*]" shows a mark in the caption while the output list has unsaved rows.
    setWindowTitle(text::DialogCaption.toString() + QStringLiteral("[*]"));
    setWindowIcon(programIcon());
    setFont(dialogFont());
    createControls();
    createActions();
    createMenuBar();
    createLayout();

    connect(m_bench, &Workbench::unsavedChanged, this, &QWidget::setWindowModified);
    connect(m_bench, &Workbench::totalsChanged, this, &CKestromDlg::updateTotals);
    m_editBlock->setMaxLength(4);
    restoreSettings();
    updateFileStatus();
    updateTotals();

    openAtStart(files);
    m_listIn->setFocus();
}

void CKestromDlg::openAtStart(const QStringList& files)
{
    // What goes wrong is told once the window is up, not before it shows.
    m_bench->holdMessages(true);
    if (!files.isEmpty()) {
        m_listIn->FillList(files.front(), false);
        for (qsizetype i = 1; i < files.size(); ++i)
            m_bench->addSource(files[i]);
        m_bench->showSource(0);
    } else if (WindowSession::restoreOnStart()) {
        const QStringList missing = WindowSession::restore(*m_bench);
        if (!missing.isEmpty()) {
            QStringList shown;
            for (const QString& path : missing)
                shown << QDir::toNativeSeparators(path);
            m_bench->message(text::SessionFilesMissing.toString().arg(shown.join(u'\n')));
        }
    }
    m_bench->holdMessages(false);
    // From now on every change of the sources or the header choice is remembered at once.
    const auto remember = [this] { WindowSession::save(*m_bench); };
    connect(m_bench, &Workbench::sourcesChanged, this, remember);
    connect(m_bench, &Workbench::filled, this, remember);
    connect(m_bench, &Workbench::headerChoiceChanged, this, remember);
    // What this start opened is the session too; written once the window is up.
    QTimer::singleShot(0, this, remember);
}

CKestromDlg::~CKestromDlg() = default;

void CKestromDlg::createControls()
{
    m_listIn = new CListCtrlPrgIn(*m_bench, this);
    m_listIn->setObjectName(QStringLiteral("IDC_LIST_IN"));
    m_listIn->setContextMenuPolicy(Qt::CustomContextMenu);

    m_findEdit = new QLineEdit(this);
    m_findEdit->setObjectName(QStringLiteral("findEdit"));
    m_findEdit->setPlaceholderText(text::FindPlaceholder.toString());
    m_findEdit->hide();

    m_sourceBar = new SourceBar(*m_bench, this);
    m_sourceBar->setObjectName(QStringLiteral("sourceBar"));
    m_comparePanel = new ComparePanel(*m_bench, this);
    m_comparePanel->setObjectName(QStringLiteral("comparePanel"));

    m_listOut = new BlockListView(this);
    m_listOut->setObjectName(QStringLiteral("IDC_LIST_OUT"));
    m_listOut->setModel(m_outModel);
    m_listOut->setUpColumns();
    m_listOut->setContextMenuPolicy(Qt::CustomContextMenu);
    m_listOut->setAcceptsFiles(true);
    m_listOut->setEmptyHint(text::OutputEmptyHint.toString());
    m_listOut->setAcceptDrops(true);
    m_listOut->setDragDropMode(QAbstractItemView::DragDrop);
    m_listOut->setDefaultDropAction(Qt::MoveAction);

    m_editBlock = new QLineEdit(this);
    m_editBlock->setObjectName(QStringLiteral("IDC_BLOCK_SIZE"));
    m_editBlock->setAlignment(Qt::AlignCenter);
    // ASCII digits only, also for pasted text; \d would let the full-width digits of a Chinese
    // input method through, which atoi-style reading does not understand.
    m_editBlock->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,4}")), m_editBlock));
    connect(m_editBlock, &QLineEdit::textChanged, this, &CKestromDlg::OnBlockSizeChanged);
    connect(m_bench, &Workbench::blockKBChanged, m_editBlock,
            [this](std::uint32_t blockKB) { m_editBlock->setText(QString::number(blockKB)); });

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
    m_romStatus = m_status->fileButton();

    // Input list, block size, 重新计算, the buttons top to bottom, output list.
    QWidget* const tabOrder[] = {m_listIn,         m_findEdit,    m_editBlock,      m_btnRecalc,
                                 m_btnAddSelected, m_btnAddAll,   m_btnDelSelected, m_btnDelAll,
                                 m_btnSaveFile,    m_btnSaveList, m_btnHeader,      m_listOut};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(m_romStatus, &QToolButton::clicked, this, &CKestromDlg::OnShowRomInfo);
    connect(m_listIn, &BlockListView::rowDoubleClicked, this, &CKestromDlg::OnDblClickListIn);
    connect(m_listOut, &BlockListView::rowDoubleClicked, this, &CKestromDlg::OnDblClickListOut);
    connect(m_listIn, &QWidget::customContextMenuRequested, this, &CKestromDlg::showInputMenu);
    connect(m_listOut, &QWidget::customContextMenuRequested, this, &CKestromDlg::showOutputMenu);
    connect(m_bench, &Workbench::filled, this, &CKestromDlg::updateFileStatus);
    connect(m_bench, &Workbench::sourcesChanged, this, &CKestromDlg::updateFileStatus);
    connect(m_listOut, &BlockListView::fileDropped, m_bench, &Workbench::loadListFile);
    connect(m_outModel, &OutputRowModel::rowsDropped, m_listOut, &BlockListView::selectRowRange);
    connect(m_findEdit, &QLineEdit::returnPressed, this, [this] { findNext(m_findEdit->text()); });
    connect(m_findEdit, &QLineEdit::textChanged, this,
            [this] { m_findEdit->setStyleSheet(QString()); });

    // The same-CRC highlight and activeRowChanged follow the current row of the focused list.
    for (BlockListView* view : {static_cast<BlockListView*>(m_listIn), m_listOut}) {
        view->installEventFilter(this);
        connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this, view] {
                    if (view == m_activeList)
                        updateActiveRow();
                });
        connect(view->model(), &QAbstractItemModel::modelReset, this, [this, view] {
            if (view == m_activeList)
                updateActiveRow();
        });
    }
}

void CKestromDlg::createLayout()
{
    const DialogUnits units(font());
    const int columnWidth = units.x(37);

    // The middle column keeps its width; the lists take every pixel the window gains.
    m_commandColumn = new QVBoxLayout;
    m_commandColumn->setSpacing(0);
    auto* label = new QLabel(text::BlockSizeLabel.toString(), this);
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(m_editBlock);
    m_commandColumn->addWidget(label);
    // The buttons and the gaps between them have the template's heights, and give up some of it
    // in a low window, down to what the buttons' texts need.
    for (QPushButton* button : {m_btnRecalc, m_btnAddSelected, m_btnAddAll, m_btnDelSelected,
                                m_btnDelAll, m_btnSaveFile, m_btnSaveList, m_btnHeader}) {
        const bool small =
            button == m_btnRecalc || button == m_btnSaveList || button == m_btnHeader;
        const int height = units.y(small ? 12 : 24);
        button->setFixedWidth(columnWidth);
        button->setMinimumHeight(std::min(height, button->sizeHint().height()));
        button->setMaximumHeight(height);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    m_editBlock->setFixedSize(columnWidth, units.y(12));
    for (QWidget* item : std::initializer_list<QWidget*>{
             m_editBlock, m_btnRecalc, m_btnAddSelected, m_btnAddAll, m_btnDelSelected, m_btnDelAll,
             m_btnSaveFile, m_btnSaveList, m_btnHeader}) {
        m_commandColumn->addSpacerItem(
            new QSpacerItem(0, units.y(4), QSizePolicy::Minimum, QSizePolicy::Preferred));
        m_commandColumn->addWidget(item, item == m_editBlock ? 0 : 1000);
    }
    m_commandColumn->addStretch(1);

    auto* left = new QVBoxLayout;
    left->setSpacing(units.y(2));
    left->addWidget(m_sourceBar);
    left->addWidget(m_listIn, 1);
    left->addWidget(m_findEdit);
    left->addWidget(m_comparePanel);

    auto* frame = new QGroupBox(this);
    auto* lists = new QHBoxLayout(frame);
    lists->setContentsMargins(units.x(8), units.y(11), units.x(9), units.y(9));
    lists->setSpacing(units.x(7));
    lists->addLayout(left, 1);
    lists->addLayout(m_commandColumn, 0);
    lists->addWidget(m_listOut, 1);

    auto* outer = new QVBoxLayout(this);
    outer->setMenuBar(m_menuBar);
    outer->setContentsMargins(units.x(7), units.y(7), units.x(7), units.y(2));
    outer->setSpacing(units.y(2));
    outer->addWidget(frame, 1);
    outer->addWidget(m_status);

    updateMinimumSize();
    resize(defaultSize());
}

QSize CKestromDlg::defaultSize() const
{
    // The template's size, or what every column of the lists and the buttons and gaps at their
    // full height need.
    const DialogUnits units(font());
    QSize size = units.size(354, 239);
    size.rheight() += m_status->sizeHint().height() + m_menuBar->sizeHint().height();
    int grow = 0;
    for (int i = 0; i < m_commandColumn->count(); ++i) {
        QLayoutItem* item = m_commandColumn->itemAt(i);
        if (const auto* button = qobject_cast<QPushButton*>(item->widget()))
            grow += button->maximumHeight() - button->minimumHeight();
        else if (item->spacerItem() != nullptr)
            grow += item->sizeHint().height();
    }
    return size.expandedTo(QSize(layout()->totalSizeHint().width(), minimumHeight() + grow));
}

void CKestromDlg::updateMinimumSize()
{
    // Small screens get a smaller window, as long as both lists keep every column in view.
    setMinimumSize(layout()->totalMinimumSize());
}

void CKestromDlg::showEvent(QShowEvent* event)
{
    // Polishing has settled the fonts now; the lists' columns may need more room than before.
    updateMinimumSize();
    if (width() < minimumWidth() || height() < minimumHeight())
        resize(size().expandedTo(minimumSize()));
    QDialog::showEvent(event);
}

void CKestromDlg::createActions()
{
    // File.
    m_actOpenRom = makeAction(this, text::OpenRom, {QKeySequence::Open}, Qt::WindowShortcut);
    m_actOpenRom->setObjectName(QStringLiteral("actOpenRom"));
    m_actOpenRom->setStatusTip(text::TipOpenRom.toString());
    connect(m_actOpenRom, &QAction::triggered, this, &CKestromDlg::OnOpenRom);
    m_actAddRom = makeAction(this, text::AddRom, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
                             Qt::WindowShortcut);
    m_actAddRom->setObjectName(QStringLiteral("actAddRom"));
    m_actAddRom->setStatusTip(text::TipAddRom.toString());
    connect(m_actAddRom, &QAction::triggered, m_bench, &Workbench::addRom);
    m_recentMenu = new QMenu(text::RecentFiles.toString(), this);
    m_recentMenu->setObjectName(QStringLiteral("recentMenu"));
    connect(m_recentMenu, &QMenu::aboutToShow, this, &CKestromDlg::rebuildRecentMenu);
    m_actCloseRom = makeAction(this, text::EntryCloseRom, {QKeySequence(Qt::CTRL | Qt::Key_W)},
                               Qt::WindowShortcut);
    m_actCloseRom->setObjectName(QStringLiteral("actCloseRom"));
    m_actCloseRom->setStatusTip(text::TipCloseRom.toString());
    connect(m_actCloseRom, &QAction::triggered, this,
            [this] { m_bench->closeSource(m_bench->shownSource()); });

    m_actLoadList = makeAction(this, text::LoadList, {}, Qt::WindowShortcut);
    m_actLoadList->setObjectName(QStringLiteral("actLoadList"));
    m_actLoadList->setStatusTip(text::TipLoadList.toString());
    connect(m_actLoadList, &QAction::triggered, this, &CKestromDlg::OnLoadList);
    m_actSaveList =
        makeAction(this, text::EntrySaveList, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
                   Qt::WindowShortcut);
    m_actSaveList->setObjectName(QStringLiteral("actSaveList"));
    m_actSaveList->setStatusTip(text::TipSaveList.toString());
    connect(m_actSaveList, &QAction::triggered, this, &CKestromDlg::OnSaveList);
    m_actSaveFile = makeAction(this, text::EntrySaveFile, {QKeySequence(Qt::CTRL | Qt::Key_S)},
                               Qt::WindowShortcut);
    m_actSaveFile->setObjectName(QStringLiteral("actSaveFile"));
    m_actSaveFile->setStatusTip(text::TipSaveFile.toString());
    connect(m_actSaveFile, &QAction::triggered, this, &CKestromDlg::OnSaveFile);
    m_actExportChips = makeAction(this, text::ExportChips, {}, Qt::WindowShortcut);
    m_actExportChips->setObjectName(QStringLiteral("actExportChips"));
    connect(m_actExportChips, &QAction::triggered, this, &CKestromDlg::OnExportChips);
    m_actApplyPatch = makeAction(this, text::ApplyPatch, {}, Qt::WindowShortcut);
    m_actApplyPatch->setObjectName(QStringLiteral("actApplyPatch"));
    connect(m_actApplyPatch, &QAction::triggered, m_bench, &Workbench::applyPatch);
    m_actCreatePatch = makeAction(this, text::CreatePatch, {}, Qt::WindowShortcut);
    m_actCreatePatch->setObjectName(QStringLiteral("actCreatePatch"));
    connect(m_actCreatePatch, &QAction::triggered, m_bench, &Workbench::createPatch);
    m_actRestoreSession = makeAction(this, text::EntryRestoreSession, {}, Qt::WindowShortcut);
    m_actRestoreSession->setObjectName(QStringLiteral("actRestoreSession"));
    m_actRestoreSession->setStatusTip(text::TipRestoreSession.toString());
    m_actRestoreSession->setCheckable(true);
    m_actRestoreSession->setChecked(WindowSession::restoreOnStart());
    connect(m_actRestoreSession, &QAction::toggled, this, &WindowSession::setRestoreOnStart);
    m_actQuit =
        makeAction(this, text::EntryQuit, {QKeySequence(Qt::CTRL | Qt::Key_Q)}, Qt::WindowShortcut);
    m_actQuit->setObjectName(QStringLiteral("actQuit"));
    m_actQuit->setStatusTip(text::TipQuit.toString());
    m_actQuit->setMenuRole(QAction::QuitRole);
    connect(m_actQuit, &QAction::triggered, this, &QWidget::close);

    // Edit.
    m_actUndo = makeAction(this, text::Undo, {QKeySequence::Undo}, Qt::WindowShortcut);
    m_actRedo = makeAction(
        this, text::Redo,
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)},
        Qt::WindowShortcut);
    m_actUndo->setObjectName(QStringLiteral("actUndo"));
    m_actRedo->setObjectName(QStringLiteral("actRedo"));
    m_actUndo->setEnabled(false);
    m_actRedo->setEnabled(false);
    QUndoStack* undo = &m_bench->undoStack();
    connect(m_actUndo, &QAction::triggered, undo, &QUndoStack::undo);
    connect(m_actRedo, &QAction::triggered, undo, &QUndoStack::redo);
    connect(undo, &QUndoStack::canUndoChanged, m_actUndo, &QAction::setEnabled);
    connect(undo, &QUndoStack::canRedoChanged, m_actRedo, &QAction::setEnabled);

    // Copy works in either list, the rest of the list keys in the output list, while it has the
    // focus.
    m_actCopy = makeAction(m_listIn, text::Copy, {QKeySequence::Copy}, Qt::WidgetShortcut);
    m_actCopy->setObjectName(QStringLiteral("actCopy"));
    m_listOut->addAction(m_actCopy);
    connect(m_actCopy, &QAction::triggered, this, [this] { copyRows(*commandList()); });
    m_actPaste = makeAction(m_listOut, text::Paste, {QKeySequence::Paste}, Qt::WidgetShortcut);
    m_actPaste->setObjectName(QStringLiteral("actPaste"));
    connect(m_actPaste, &QAction::triggered, this, &CKestromDlg::OnPaste);
    m_actDelete = makeAction(m_listOut, text::Delete, {QKeySequence::Delete}, Qt::WidgetShortcut);
    m_actDelete->setObjectName(QStringLiteral("actDelete"));
    connect(m_actDelete, &QAction::triggered, this, &CKestromDlg::OnDelete);
    m_actMoveUp = makeAction(m_listOut, text::MoveUp, {QKeySequence(Qt::CTRL | Qt::Key_Up)},
                             Qt::WidgetShortcut);
    m_actMoveUp->setObjectName(QStringLiteral("actMoveUp"));
    connect(m_actMoveUp, &QAction::triggered, this, &CKestromDlg::OnMoveUp);
    m_actMoveDown = makeAction(m_listOut, text::MoveDown, {QKeySequence(Qt::CTRL | Qt::Key_Down)},
                               Qt::WidgetShortcut);
    m_actMoveDown->setObjectName(QStringLiteral("actMoveDown"));
    connect(m_actMoveDown, &QAction::triggered, this, &CKestromDlg::OnMoveDown);

    // The buttons between the lists trigger the same actions as their menu entries.
    const auto buttonAction = [this](QPushButton* button, QStringView entry, QStringView tip,
                                     const char* name, auto slot) {
        QAction* action = makeAction(this, entry, {}, Qt::WindowShortcut);
        action->setObjectName(QLatin1StringView(name));
        action->setStatusTip(tip.toString());
        button->setStatusTip(tip.toString());
        connect(action, &QAction::triggered, this, slot);
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        return action;
    };
    m_actRecalc = buttonAction(m_btnRecalc, text::Recalc, text::TipRecalc, "actRecalc",
                               &CKestromDlg::OnRecalc);
    m_actRecalc->setShortcut(QKeySequence(Qt::Key_F5));
    m_actAddSelected = buttonAction(m_btnAddSelected, text::EntryAddSelected, text::TipAddSelected,
                                    "actAddSelected", &CKestromDlg::OnAddSelected);
    m_actAddAll = buttonAction(m_btnAddAll, text::EntryAddAll, text::TipAddAll, "actAddAll",
                               &CKestromDlg::OnAddAll);
    m_actDelSelected = buttonAction(m_btnDelSelected, text::EntryDelSelected, text::TipDelSelected,
                                    "actDelSelected", &CKestromDlg::OnDelSelected);
    m_actDelAll = buttonAction(m_btnDelAll, text::EntryDelAll, text::TipDelAll, "actDelAll",
                               &CKestromDlg::OnDelAll);
    connect(m_btnSaveFile, &QPushButton::clicked, m_actSaveFile, &QAction::trigger);
    m_btnSaveFile->setStatusTip(text::TipSaveFile.toString());
    connect(m_btnSaveList, &QPushButton::clicked, m_actSaveList, &QAction::trigger);
    m_btnSaveList->setStatusTip(text::TipSaveList.toString());

    const auto tickAction = [this](QStringView entry, const char* name, CheckAll what) {
        QAction* action = makeAction(this, entry, {}, Qt::WindowShortcut);
        action->setObjectName(QLatin1StringView(name));
        action->setStatusTip(text::TipTicks.toString());
        connect(action, &QAction::triggered, this, [this, what] {
            static_cast<CheckedRowModel*>(commandList()->model())->checkAll(what);
        });
        return action;
    };
    m_actTickAll = tickAction(text::TickAll, "actTickAll", CheckAll::Tick);
    m_actUntickAll = tickAction(text::UntickAll, "actUntickAll", CheckAll::Untick);
    m_actInvertTicks = tickAction(text::InvertTicks, "actInvertTicks", CheckAll::Invert);

    m_actFind = makeAction(this, text::Find, {QKeySequence::Find}, Qt::WindowShortcut);
    m_actFind->setObjectName(QStringLiteral("actFind"));
    connect(m_actFind, &QAction::triggered, this, [this] {
        // The clear button's icon comes from the icon theme, a lookup the start-up need not wait
        // for.
        m_findEdit->setClearButtonEnabled(true);
        m_findEdit->show();
        m_findEdit->setFocus();
        m_findEdit->selectAll();
    });

    // View.
    m_actCompare = makeAction(this, text::CompareEntry, {}, Qt::WindowShortcut);
    m_actCompare->setObjectName(QStringLiteral("actCompare"));
    m_actCompare->setStatusTip(text::TipCompare.toString());
    connect(m_actCompare, &QAction::triggered, m_comparePanel, &ComparePanel::start);
    m_actTiles =
        makeAction(this, text::ShowTiles, {QKeySequence(Qt::CTRL | Qt::Key_T)}, Qt::WindowShortcut);
    m_actTiles->setObjectName(QStringLiteral("actTiles"));
    m_actTiles->setStatusTip(text::TipTiles.toString());
    connect(m_actTiles, &QAction::triggered, this, &CKestromDlg::OnShowTiles);
    m_actRomInfo = makeAction(this, text::RomInfoEntry, {QKeySequence(Qt::CTRL | Qt::Key_I)},
                              Qt::WindowShortcut);
    m_actRomInfo->setObjectName(QStringLiteral("actRomInfo"));
    m_actRomInfo->setStatusTip(text::TipRomInfo.toString());
    connect(m_actRomInfo, &QAction::triggered, this, &CKestromDlg::OnShowRomInfo);

    // Tools.
    m_actHeader = makeAction(this, text::HeaderButton, {}, Qt::WindowShortcut);
    m_actHeader->setObjectName(QStringLiteral("actHeader"));
    connect(m_actHeader, &QAction::triggered, this, &CKestromDlg::OnHeader);
    connect(m_btnHeader, &QPushButton::clicked, m_actHeader, &QAction::trigger);
    m_actHeaderFromDatabase = makeAction(this, text::FixFromDatabaseEntry, {}, Qt::WindowShortcut);
    m_actHeaderFromDatabase->setObjectName(QStringLiteral("actHeaderFromDatabase"));
    connect(m_actHeaderFromDatabase, &QAction::triggered, this, &CKestromDlg::OnHeaderFromDatabase);
    m_actRun =
        makeAction(this, text::EntryRun, {QKeySequence(Qt::CTRL | Qt::Key_R)}, Qt::WindowShortcut);
    m_actRun->setObjectName(QStringLiteral("actRun"));
    m_actRun->setStatusTip(text::TipRun.toString());
    connect(m_actRun, &QAction::triggered, this, &CKestromDlg::OnRun);
    // Without an emulator core the entry is greyed and says where it looked and how to get one.
    if (const kestrom::CoreSearch core = kestrom::findCore(runCoreChoice()); !core.core) {
        const QString missing = fromUtf8(kestrom::missingCoreMessage(core));
        m_actRun->setEnabled(false);
        m_actRun->setToolTip(missing);
        m_actRun->setStatusTip(missing);
    }
    m_actSetDatabase = makeAction(this, text::SetDatabaseEntry, {}, Qt::WindowShortcut);
    m_actSetDatabase->setObjectName(QStringLiteral("actSetDatabase"));
    connect(m_actSetDatabase, &QAction::triggered, m_bench, &Workbench::chooseDatabase);

    // Help.
    m_actTips = makeAction(this, text::EntryTips, {}, Qt::WindowShortcut);
    m_actTips->setObjectName(QStringLiteral("actTips"));
    connect(m_actTips, &QAction::triggered, this, [this] {
        QMessageBox box(QMessageBox::Information, text::TipsCaption.toString(),
                        text::Tips.toString(), QMessageBox::Ok, this);
        box.exec();
    });
    m_actAbout = makeAction(this, text::AboutMenuEntry, {Qt::Key_F1}, Qt::WindowShortcut);
    m_actAbout->setObjectName(QStringLiteral("actAbout"));
    connect(m_actAbout, &QAction::triggered, this, &CKestromDlg::OnAbout);

    connect(m_bench, &Workbench::databaseChanged, this, &CKestromDlg::updateRomInfo);
    connect(m_bench, &Workbench::sourcesChanged, this, &CKestromDlg::updateRomInfo);
    connect(m_bench, &Workbench::filled, this, [this](const QString& path) {
        // A recalculation (no path, a file still loaded) leaves the file as it was.
        if (!path.isEmpty() || m_bench->sourcePath().isEmpty())
            updateRomInfo();
    });

    // The menu bar's order and groups, which every context menu follows.
    m_commandOrder = {
        m_actOpenRom,
        m_actAddRom,
        m_recentMenu->menuAction(),
        m_actCloseRom,
        nullptr,
        m_actLoadList,
        m_actSaveList,
        m_actSaveFile,
        m_actExportChips,
        nullptr,
        m_actApplyPatch,
        m_actCreatePatch,
        nullptr,
        m_actRestoreSession,
        nullptr,
        m_actQuit,
        nullptr,
        m_actUndo,
        m_actRedo,
        nullptr,
        m_actCopy,
        m_actPaste,
        m_actDelete,
        nullptr,
        m_actMoveUp,
        m_actMoveDown,
        nullptr,
        m_actAddSelected,
        m_actAddAll,
        m_actDelSelected,
        m_actDelAll,
        nullptr,
        m_actTickAll,
        m_actUntickAll,
        m_actInvertTicks,
        nullptr,
        m_actFind,
        nullptr,
        m_actCompare,
        m_actTiles,
        m_actRomInfo,
        nullptr,
        m_actRecalc,
        m_actRun,
        nullptr,
        m_actHeader,
        m_actHeaderFromDatabase,
        m_actSetDatabase,
        nullptr,
        m_actTips,
        m_actAbout,
    };
}

void CKestromDlg::createMenuBar()
{
    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("menuBar"));
    // Each menu takes the commands from its first entry up to the next menu's first entry.
    const struct {
        QStringView title;
        const char* name;
        QAction* first;
    } menus[] = {
        {text::MenuFile, "menuFile", m_actOpenRom}, {text::MenuEdit, "menuEdit", m_actUndo},
        {text::MenuView, "menuView", m_actCompare}, {text::MenuTools, "menuTools", m_actRecalc},
        {text::MenuHelp, "menuHelp", m_actTips},
    };
    QMenu* menu = nullptr;
    std::size_t next = 0;
    bool separate = false;
    for (QAction* action : m_commandOrder) {
        if (action == nullptr) {
            separate = true;
            continue;
        }
        if (next < std::size(menus) && action == menus[next].first) {
            menu = m_menuBar->addMenu(menus[next].title.toString());
            menu->setObjectName(QLatin1StringView(menus[next].name));
            connect(menu, &QMenu::aboutToShow, this, [this] {
                m_menuList = nullptr;
                updateCommandStates();
            });
            connect(menu, &QMenu::aboutToHide, this, &CKestromDlg::restoreCommandStates);
            ++next;
            separate = false;
        }
        if (separate)
            menu->addSeparator();
        separate = false;
        menu->addAction(action);
    }
}

void CKestromDlg::updateCommandStates()
{
    BlockListView* list = commandList();
    m_actCopy->setEnabled(list->selectionModel()->hasSelection());
    const bool outSelection = m_listOut->selectionModel()->hasSelection();
    for (QAction* action : {m_actMoveUp, m_actMoveDown, m_actDelete})
        action->setEnabled(outSelection);
    for (QAction* action : {m_actTickAll, m_actUntickAll, m_actInvertTicks})
        action->setEnabled(list->model()->rowCount() > 0);
    m_actCompare->setEnabled(m_bench->sourceCount() > 1);
    m_actCloseRom->setEnabled(m_bench->sourceCount() > 0);
    m_recentMenu->menuAction()->setEnabled(!m_bench->recentFiles().isEmpty());
    const QUndoStack& undo = m_bench->undoStack();
    m_actUndo->setText(undo.undoText().isEmpty() ? text::Undo.toString()
                                                 : text::Undo.toString() + u' ' + undo.undoText());
    m_actRedo->setText(undo.redoText().isEmpty() ? text::Redo.toString()
                                                 : text::Redo.toString() + u' ' + undo.redoText());
}

void CKestromDlg::restoreCommandStates()
{
    // Their keys work whatever the menu last showed; each command checks for itself.
    for (QAction* action : {m_actCopy, m_actMoveUp, m_actMoveDown, m_actDelete, m_actTickAll,
                            m_actUntickAll, m_actInvertTicks, m_actCompare, m_actCloseRom})
        action->setEnabled(true);
    m_recentMenu->menuAction()->setEnabled(true);
}

BlockListView* CKestromDlg::commandList() const
{
    if (m_menuList != nullptr)
        return m_menuList;
    return m_activeList != nullptr ? m_activeList : m_listIn;
}

void CKestromDlg::popUpCommands(const QList<QAction*>& wanted, BlockListView* list,
                                const QPoint& globalPos)
{
    m_menuList = list;
    updateCommandStates();
    QMenu menu(this);
    bool separate = false;
    for (QAction* action : m_commandOrder) {
        if (action == nullptr) {
            separate = !menu.actions().isEmpty();
            continue;
        }
        if (!wanted.contains(action))
            continue;
        if (separate)
            menu.addSeparator();
        separate = false;
        menu.addAction(action);
    }
    menu.exec(globalPos);
    m_menuList = nullptr;
    restoreCommandStates();
}

void CKestromDlg::restoreSettings()
{
    QSettings store = kestrom::ui::programSettings();
    const QString blockSize = store.value(QStringLiteral("window/blockSize")).toString();
    // Setting the text runs the handler, which stores the block size (8 the first time).
    m_editBlock->setText(blockSize.isEmpty() ? QString::number(kestrom::DefaultBlockKB)
                                             : blockSize);
    const QByteArray geometry = store.value(QStringLiteral("window/geometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

void CKestromDlg::saveSettings() const
{
    QSettings store = kestrom::ui::programSettings();
    store.setValue(QStringLiteral("window/geometry"), saveGeometry());
    store.setValue(QStringLiteral("window/blockSize"), m_editBlock->text());
    m_bench->saveSettings();
}

void CKestromDlg::done(int result)
{
    // Enter, Esc and the close box all end here; unsaved rows are not dropped unasked.
    if (isVisible() && m_bench->hasUnsavedRows() &&
        !m_bench->askYesNo(fromUtf8(kestrom::msg::CloseUnsaved)))
        return;
    saveSettings();
    QDialog::done(result);
}

void CKestromDlg::OnBlockSizeChanged(const QString& text)
{
    const std::uint32_t value = leadingNumber(text);
    m_bench->setBlockKB(value != 0 ? value : kestrom::DefaultBlockKB);
}

void CKestromDlg::updateFileStatus()
{
    const kestrom::RomImage& image = m_bench->session().image;
    if (m_bench->sourcePath().isEmpty()) {
        m_status->setFile(text::RomInfoNoRom.toString());
        return;
    }
    QString status = text::RomStatus.toString().arg(
        m_bench->sourceName(), fromUtf8(kestrom::headerSummary(image.facts)),
        sizeString(image.prgBytes), sizeString(image.chrBytes));
    if (image.prgBytes == 0 && image.chrBytes == 0)
        status += QStringLiteral("  ") + fromUtf8(kestrom::msg::EmptyRomFile);
    QStringList warnings;
    for (const kestrom::RomWarning& warning : image.facts.warnings)
        warnings << fromUtf8(warning.text);
    m_status->setFile(status, warnings);
}

void CKestromDlg::OnShowRomInfo()
{
    if (m_romInfoWindow == nullptr) {
        m_romInfoWindow = new RomInfoWindow(this);
        updateRomInfo();
    }
    m_romInfoWindow->show();
    m_romInfoWindow->raise();
    m_romInfoWindow->activateWindow();
}

void CKestromDlg::OnRun()
{
    if (m_bench->sourceCount() == 0) {
        m_bench->message(text::PatchNeedsRom.toString());
        return;
    }
    const auto asBytes = [](const kestrom::ByteVector& bytes) {
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    };
    // A ROM file as it is on disk; empty, after telling why, when it cannot be read.
    const auto readRom = [&](const QString& path) {
        kestrom::ByteVector bytes;
        if (const kestrom::FileError error = kestrom::readWholeFile(toFsPath(path), bytes)) {
            m_bench->message(fromUtf8(error.message(kestrom::msg::ReadRomFailed)));
            return QByteArray();
        }
        return asBytes(bytes);
    };
    QByteArray rom;
    QString title;
    QByteArray original;
    QString originalTitle;
    const OutputDocument& output = m_bench->document();
    if (!output.rows().empty()) {
        // The bytes 保存文件 would write, with the writer's own refusals; no file is written.
        std::vector<std::uint8_t> bytes;
        WorkbenchMessageSink sink(*m_bench);
        if (!output.render(bytes, sink))
            return;
        rom = asBytes(bytes);
        // The original is the ROM the output's header (or its first rows) comes from.
        if (const int source = output.headerSource(); source >= 0) {
            const QString path = m_bench->sourcePathAt(source);
            original = readRom(path);
            originalTitle = QFileInfo(path).fileName();
        }
        title = text::RunOutputTitle.toString().arg(originalTitle);
    } else {
        rom = readRom(m_bench->sourcePath());
        title = QFileInfo(m_bench->sourcePath()).fileName();
        if (rom.isEmpty())
            return;
    }
    if (m_runWindow == nullptr) {
        m_runWindow = new RunWindow(this);
        m_runWindow->setCoreSetting(runCoreSetting());
    }
    m_runWindow->setOriginal(original, originalTitle);
    m_runWindow->start(rom, title);
    m_runWindow->show();
    m_runWindow->raise();
    m_runWindow->activateWindow();
}

void CKestromDlg::updateRomInfo()
{
    if (m_romInfoWindow == nullptr)
        return;
    m_romInfoWindow->setDatabase(m_bench->database());
    if (m_bench->sourcePath().isEmpty())
        m_romInfoWindow->clearRom();
    else
        m_romInfoWindow->setRom(m_bench->sourcePath(), m_bench->session().image);
}

void CKestromDlg::updateTotals()
{
    QStringList warnings;
    if (const std::size_t stale = m_bench->staleRows().size(); stale != 0)
        warnings << text::StaleRows.toString().arg(stale);
    m_status->setTotals(m_bench->totals(),
                        headerChoiceText(m_bench->headerChoice(), m_bench->headerFactsChanged()),
                        warnings);
}

kestrom::BlockRow CKestromDlg::activeRow() const
{
    if (m_activeList == nullptr || !m_activeList->currentIndex().isValid())
        return {};
    auto* model = static_cast<CheckedRowModel*>(m_activeList->model());
    return model->rowAt(static_cast<std::size_t>(m_activeList->currentIndex().row()));
}

void CKestromDlg::updateActiveRow()
{
    const kestrom::BlockRow row = activeRow();
    m_listIn->rowModel().setHighlightCrc(row.crc);
    m_outModel->setHighlightCrc(row.crc);
    emit activeRowChanged(row);
}

bool CKestromDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && (watched == m_listIn || watched == m_listOut)) {
        m_activeList = static_cast<BlockListView*>(watched);
        updateActiveRow();
    }
    return QDialog::eventFilter(watched, event);
}

void CKestromDlg::OnRecalc()
{
    if (m_bench->loaded())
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
    in.clearChecks(0, count - 1);
    std::vector<kestrom::BlockRow> rows;
    rows.reserve(count);
    for (std::size_t row = 0; row < count; ++row)
        rows.push_back(in.rowAt(row));
    m_outModel->addRows(m_outModel->rowCount(), std::move(rows), text::UndoAddAll.toString());
}

void CKestromDlg::OnDelSelected()
{
    std::vector<int> rows = m_outModel->checkedRows();
    if (rows.empty())
        rows = m_listOut->selectedRowList();
    m_outModel->removeRowList(rows, text::UndoDelete.toString());
}

void CKestromDlg::OnDelAll()
{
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
    m_outModel->removeRowList({row}, text::UndoDelete.toString());
}

void CKestromDlg::OnMoveUp()
{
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
    for (int row : rows)
        indexes << view.model()->index(row, ColumnIndex);
    QApplication::clipboard()->setMimeData(view.model()->mimeData(indexes));
}

void CKestromDlg::OnPaste()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasText())
        return;
    std::string problem;
    std::optional<std::vector<kestrom::BlockRow>> rows =
        rowsFromText(data->text().toStdString(), problem);
    if (!rows) {
        m_bench->message(fromUtf8(problem));
        return;
    }
    if (rows->empty())
        return;
    const QModelIndex current = m_listOut->currentIndex();
    const int position = current.isValid() ? current.row() : m_outModel->rowCount();
    const auto count = static_cast<int>(rows->size());
    m_outModel->addRows(position, std::move(*rows), text::UndoPaste.toString());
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
    const qulonglong number = q.toULongLong(&hex, 16);
    bool found = false;
    if (hex && q.size() <= 8) {
        const bool byIndex = !kind.isNull() || q.size() <= 4;
        const InputRowModel& in = m_listIn->rowModel();
        const int count = in.rowCount();
        const int start = m_listIn->currentIndex().isValid() ? m_listIn->currentIndex().row() : -1;
        for (int step = 1; step <= count && !found; ++step) {
            const int row = (start + step) % count;
            const kestrom::BlockRow r = in.rowAt(std::size_t(row));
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
    m_findEdit->setStyleSheet(found || query.isEmpty()
                                  ? QString()
                                  : QStringLiteral("QLineEdit { background: #ffd8d8; }"));
    return found;
}

void CKestromDlg::OnOpenRom()
{
    m_bench->openRom();
}

void CKestromDlg::OnSaveFile()
{
    m_bench->saveRom();
}

void CKestromDlg::OnSaveList()
{
    m_bench->saveList();
}

void CKestromDlg::OnLoadList()
{
    m_bench->loadList();
}

void CKestromDlg::OnHeader()
{
    if (m_headerDlg == nullptr) {
        m_headerDlg = new HeaderDialog(
            [this](const kestrom::HeaderChoice& choice) { return m_bench->planHeader(choice); },
            this);
        // The preview follows every change of the output list.
        const auto refresh = [this] { m_headerDlg->refresh(); };
        connect(m_outModel, &QAbstractItemModel::rowsInserted, m_headerDlg, refresh);
        connect(m_outModel, &QAbstractItemModel::rowsRemoved, m_headerDlg, refresh);
        connect(m_outModel, &QAbstractItemModel::rowsMoved, m_headerDlg, refresh);
        connect(m_outModel, &QAbstractItemModel::modelReset, m_headerDlg, refresh);
        connect(m_outModel, &QAbstractItemModel::layoutChanged, m_headerDlg, refresh);
        connect(m_outModel, &QAbstractItemModel::dataChanged, m_headerDlg, refresh);
        connect(m_headerDlg, &QDialog::accepted, this, [this] {
            m_bench->setHeaderChoice(m_headerDlg->choice());
            const kestrom::Session& session = m_bench->session();
            const std::uint32_t rawPrg = m_headerDlg->rawPrgKB();
            if (session.image.facts.format() == kestrom::RomFormat::Raw &&
                rawPrg != session.rawPrgKB.value_or(0))
                m_bench->reloadWithRawPrg(rawPrg);
        });
        connect(m_bench, &Workbench::headerChoiceChanged, m_headerDlg, &HeaderDialog::setChoice);
    }
    const kestrom::Session& session = m_bench->session();
    const auto& image = session.image;
    m_headerDlg->setLoaded(kestrom::fieldsAsEdits(image.facts.fields),
                           m_bench->loaded() && image.facts.format() == kestrom::RomFormat::Raw,
                           session.rawPrgKB.value_or(0));
    m_headerDlg->setChoice(m_bench->headerChoice());
    m_headerDlg->show();
    m_headerDlg->raise();
    m_headerDlg->activateWindow();
}

void CKestromDlg::OnHeaderFromDatabase()
{
    const std::optional<kestrom::HeaderChoice> choice = m_bench->headerChoiceFromDatabase();
    if (!choice)
        return;
    OnHeader();
    m_headerDlg->setChoice(*choice);
}

void CKestromDlg::OnExportChips()
{
    m_bench->exportChips();
}

void CKestromDlg::OnAbout()
{
    CAboutDlg about(this);
    about.exec();
}

void CKestromDlg::OnShowTiles()
{
    if (m_tileWindow == nullptr) {
        m_tileWindow = new TileWindow(m_bench->session().image, this);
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
        m_tileWindow->setRomPath([this] { return m_bench->sourcePath(); });
        // A row from another open source shows that source's tiles.
        m_tileWindow->setRowImage([this](std::string_view source) -> const kestrom::RomImage* {
            const std::optional<kestrom::RowSources> sources = m_bench->rowSources();
            return sources ? sources->find(source) : nullptr;
        });
        m_tileWindow->setImportFlow(new TileImportFlow(*m_bench, m_tileWindow));
        m_tileWindow->placeBeside(*this);
    }
    // The focus stays in the list, so the arrow keys keep walking through the rows it shows.
    m_tileWindow->show();
    m_tileWindow->raise();
}

void CKestromDlg::rebuildRecentMenu()
{
    m_recentMenu->clear();
    const QStringList recent = m_bench->recentFiles();
    for (int i = 0; i < recent.size(); ++i) {
        const QString path = recent[i];
        QAction* entry = m_recentMenu->addAction(
            QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(path)),
            [this, path] { m_listIn->FillList(path, false); });
        entry->setToolTip(path);
    }
    if (!recent.isEmpty()) {
        m_recentMenu->addSeparator();
        m_recentMenu->addAction(text::ClearRecent.toString(),
                                [this] { m_bench->clearRecentFiles(); });
    }
}

void CKestromDlg::showInputMenu(const QPoint& pos)
{
    popUpCommands({m_actOpenRom,
                   m_actAddRom,
                   m_recentMenu->menuAction(),
                   m_actCloseRom,
                   m_actApplyPatch,
                   m_actCreatePatch,
                   m_actCopy,
                   m_actAddSelected,
                   m_actAddAll,
                   m_actTickAll,
                   m_actUntickAll,
                   m_actInvertTicks,
                   m_actFind,
                   m_actCompare,
                   m_actTiles,
                   m_actRomInfo,
                   m_actRecalc,
                   m_actRun,
                   m_actHeaderFromDatabase,
                   m_actSetDatabase},
                  m_listIn, m_listIn->viewport()->mapToGlobal(pos));
}

void CKestromDlg::showOutputMenu(const QPoint& pos)
{
    popUpCommands({m_actLoadList,   m_actSaveList,
                   m_actSaveFile,   m_actExportChips,
                   m_actApplyPatch, m_actCreatePatch,
                   m_actUndo,       m_actRedo,
                   m_actCopy,       m_actPaste,
                   m_actDelete,     m_actMoveUp,
                   m_actMoveDown,   m_actDelSelected,
                   m_actDelAll,     m_actTickAll,
                   m_actUntickAll,  m_actInvertTicks,
                   m_actTiles,      m_actRun,
                   m_actHeader,     m_actHeaderFromDatabase},
                  m_listOut, m_listOut->viewport()->mapToGlobal(pos));
}

void CKestromDlg::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (focusWidget() == m_findEdit && (enter || event->key() == Qt::Key_Escape)) {
        // The find box keeps its keys: Enter finds (already done), Esc puts the box away.
        if (!enter) {
            m_findEdit->hide();
            m_listIn->setFocus();
        }
        return;
    }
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
    // Only the background (and the frame and labels on it) offers the window's commands.
    QWidget* under = childAt(event->pos());
    if (under != nullptr && qobject_cast<QLabel*>(under) == nullptr &&
        qobject_cast<QGroupBox*>(under) == nullptr) {
        return;
    }
    popUpCommands({m_actOpenRom, m_actAddRom, m_recentMenu->menuAction(), m_actLoadList,
                   m_actApplyPatch, m_actCreatePatch, m_actCompare, m_actTiles, m_actRomInfo,
                   m_actHeader, m_actHeaderFromDatabase, m_actSetDatabase, m_actTips, m_actAbout},
                  nullptr, event->globalPos());
}

bool CKestromDlg::event(QEvent* event)
{
    // The status tips of menu entries and buttons show in the status line while pointed at.
    if (event->type() == QEvent::StatusTip) {
        m_status->showTip(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QDialog::event(event);
}
