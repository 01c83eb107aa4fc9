#include "ui/kestrom_dlg.h"

#include "core/block_catalog.h"
#include "core/chip_images.h"
#include "core/header_plan.h"
#include "core/recipe.h"
#include "core/messages.h"
#include "core/rom_writer.h"
#include "core/row_list.h"
#include "core/header_legend.h"
#include "ui/about_dlg.h"
#include "ui/block_list_view.h"
#include "ui/dialog_units.h"
#include "ui/header_dlg.h"
#include "ui/list_ctrl_prg_in.h"
#include "ui/program_icon.h"
#include "ui/rom_info_window.h"
#include "ui/row_models.h"
#include "ui/tile_window.h"
#include "ui/ui_texts.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <vector>

using namespace kestrom::ui;

namespace {

// Routes the writer's messages to the dialog's message box.
class DialogMessageSink final : public kestrom::MessageSink {
public:
    explicit DialogMessageSink(CKestromDlg& dialog) : m_dialog(dialog) {}
    void show(std::string_view text) override { m_dialog.message(fromUtf8(text)); }

private:
    CKestromDlg& m_dialog;
};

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

QString askSavePathWithDialog(QWidget* parent, const QString& filter, const QString& suffix)
{
    QFileDialog dialog(parent, QString(), QString(), filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

QString askOpenPathWithDialog(QWidget* parent, const QString& filter)
{
    QFileDialog dialog(parent, QString(), QString(), filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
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

} // namespace

CKestromDlg::CKestromDlg(const QString& romPath, QWidget* parent)
    : QDialog(parent), m_session(std::make_unique<kestrom::Session>())
{
    m_askSavePath = [this](const QString& filter, const QString& suffix) {
        return askSavePathWithDialog(this, filter, suffix);
    };
    m_askOpenPath = [this](const QString& filter) { return askOpenPathWithDialog(this, filter); };
    m_showMessage = [this](const QString& text) {
        QMessageBox::warning(this, QCoreApplication::applicationName(), text);
    };
    m_askYesNo = [this](const QString& text) {
        return QMessageBox::question(this, QCoreApplication::applicationName(), text,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    m_askChipExport = [this](const ChipExportSettings& previous)
        -> std::optional<ChipExportSettings> {
        ChipExportDialog dialog(previous, this);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.settings();
    };

    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(text::DialogCaption.toString());
    setWindowIcon(programIcon());
    setFont(dialogFont());
    createControls();
    createActions();

    // Setting the text runs the handler, which stores 8 as the block size.
    m_editBlock->setText(QString::number(kestrom::DefaultBlockKB));
    m_editBlock->setMaxLength(4);

    if (!romPath.isEmpty())
        m_listIn->FillList(romPath, false);
    updateRomStatus();
    m_listIn->setFocus();
}

CKestromDlg::~CKestromDlg() = default;

void CKestromDlg::createControls()
{
    const DialogUnits units(font());
    setFixedSize(units.size(354, 249));

    // Children are created in the template's order, which is also the tab order.
    m_listIn = new CListCtrlPrgIn(*m_session, this);
    m_listIn->setObjectName(QStringLiteral("IDC_LIST_IN"));
    m_listIn->setGeometry(units.rect(15, 18, 136, 205));

    m_outModel = new OutputRowModel(this);
    m_listOut = new BlockListView(this);
    m_listOut->setObjectName(QStringLiteral("IDC_LIST_OUT"));
    m_listOut->setModel(m_outModel);
    m_listOut->setUpColumns();
    m_listOut->setGeometry(units.rect(202, 18, 136, 205));
    m_listOut->setContextMenuPolicy(Qt::CustomContextMenu);

    auto* frame = new QGroupBox(this);
    frame->setGeometry(units.rect(7, 7, 340, 225));
    frame->lower(); // behind the lists and buttons it frames

    m_btnDelSelected = makeButton(this, text::DelSelected, "IDC_DEL_SELECTED");
    m_btnDelSelected->setGeometry(units.rect(158, 121, 37, 24));
    m_btnAddSelected = makeButton(this, text::AddSelected, "IDC_ADD_SELECTED");
    m_btnAddSelected->setGeometry(units.rect(158, 63, 37, 24));
    m_btnSaveFile = makeButton(this, text::SaveFile, "IDC_SAVE_FILE");
    m_btnSaveFile->setGeometry(units.rect(158, 179, 37, 24));
    m_btnAddAll = makeButton(this, text::AddAll, "IDC_ADD_ALL");
    m_btnAddAll->setGeometry(units.rect(158, 92, 37, 24));
    m_btnDelAll = makeButton(this, text::DelAll, "IDC_DEL_ALL");
    m_btnDelAll->setGeometry(units.rect(158, 150, 37, 24));

    m_editBlock = new QLineEdit(this);
    m_editBlock->setObjectName(QStringLiteral("IDC_BLOCK_SIZE"));
    m_editBlock->setGeometry(units.rect(158, 32, 37, 12));
    m_editBlock->setAlignment(Qt::AlignCenter);
    // ASCII digits only, also for pasted text; \d would let the full-width digits of a Chinese
    // input method through, which atoi-style reading does not understand.
    m_editBlock->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,4}")), m_editBlock));
    connect(m_editBlock, &QLineEdit::textChanged, this, &CKestromDlg::OnBlockSizeChanged);

    auto* label = new QLabel(text::BlockSizeLabel.toString(), this);
    label->setGeometry(units.rect(160, 21, 37, 8));
    label->setTextFormat(Qt::PlainText);

    m_btnRecalc = makeButton(this, text::Recalc, "IDC_RECALC");
    m_btnRecalc->setGeometry(units.rect(158, 47, 37, 12));
    m_btnSaveList = makeButton(this, text::SaveList, "IDC_SAVE_LIST");
    m_btnSaveList->setGeometry(units.rect(158, 206, 37, 12));
    m_btnHeader = makeButton(this, text::HeaderButton, "IDC_HEADER");
    m_btnHeader->setGeometry(units.rect(158, 219, 37, 12));
    m_romStatus = new QToolButton(this);
    m_romStatus->setObjectName(QStringLiteral("romStatus"));
    m_romStatus->setGeometry(units.rect(7, 235, 340, 12));
    m_romStatus->setAutoRaise(true);
    m_romStatus->setFocusPolicy(Qt::NoFocus);
    m_romStatus->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_romStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_romStatus->setStyleSheet(QStringLiteral("QToolButton { text-align: left; }"));

    QWidget* const tabOrder[] = {m_listIn,      m_listOut,    m_btnDelSelected, m_btnAddSelected,
                                 m_btnSaveFile, m_btnAddAll,  m_btnDelAll,      m_editBlock,
                                 m_btnRecalc,   m_btnSaveList,  m_btnHeader};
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
    connect(m_listIn, &BlockListView::doubleClickedAnywhere, this, &CKestromDlg::OnDblClickListIn);
    connect(m_listOut, &BlockListView::doubleClickedAnywhere, this,
            &CKestromDlg::OnDblClickListOut);
    connect(m_listOut, &QWidget::customContextMenuRequested, this, &CKestromDlg::showOutputMenu);
}

void CKestromDlg::createActions()
{
    m_actAbout = new QAction(text::AboutMenuEntry.toString(), this);
    m_actAbout->setShortcut(QKeySequence(Qt::Key_F1));
    m_actAbout->setShortcutContext(Qt::WindowShortcut);
    addAction(m_actAbout);
    connect(m_actAbout, &QAction::triggered, this, &CKestromDlg::OnAbout);

    m_actLoadList = new QAction(text::LoadList.toString(), this);
    connect(m_actLoadList, &QAction::triggered, this, &CKestromDlg::OnLoadList);
    m_actMoveUp = new QAction(text::MoveUp.toString(), this);
    connect(m_actMoveUp, &QAction::triggered, this, &CKestromDlg::OnMoveUp);
    m_actMoveDown = new QAction(text::MoveDown.toString(), this);
    connect(m_actMoveDown, &QAction::triggered, this, &CKestromDlg::OnMoveDown);

    m_actTiles = new QAction(text::ShowTiles.toString(), this);
    m_actTiles->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    m_actTiles->setShortcutContext(Qt::WindowShortcut);
    addAction(m_actTiles);
    connect(m_actTiles, &QAction::triggered, this, &CKestromDlg::OnShowTiles);
    m_actHeader = new QAction(text::HeaderButton.toString(), this);
    connect(m_actHeader, &QAction::triggered, this, &CKestromDlg::OnHeader);
    m_actExportChips = new QAction(text::ExportChips.toString(), this);
    connect(m_actExportChips, &QAction::triggered, this, &CKestromDlg::OnExportChips);

    m_actRomInfo = new QAction(text::RomInfoEntry.toString(), this);
    m_actRomInfo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    m_actRomInfo->setShortcutContext(Qt::WindowShortcut);
    addAction(m_actRomInfo);
    connect(m_actRomInfo, &QAction::triggered, this, &CKestromDlg::OnShowRomInfo);
    connect(m_listIn, &CListCtrlPrgIn::filled, this, [this](const QString& path) {
        // A recalculation (no path, a file still loaded) leaves the file as it was.
        if (!path.isEmpty() || m_listIn->sourcePath().isEmpty()) {
            updateRomStatus();
            updateRomInfo();
        }
    });
    m_listIn->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_listIn, &QWidget::customContextMenuRequested, this, &CKestromDlg::showInputMenu);
}

void CKestromDlg::message(const QString& text)
{
    m_showMessage(text);
}

void CKestromDlg::OnBlockSizeChanged(const QString& text)
{
    const std::uint32_t value = leadingNumber(text);
    m_listIn->m_nBlockKB = value != 0 ? value : kestrom::DefaultBlockKB;
}

void CKestromDlg::OnRecalc()
{
    if (m_listIn->m_bLoaded)
        m_listIn->FillList(QString(), true);
}

void CKestromDlg::OnAddSelected()
{
    InputRowModel& in = m_listIn->rowModel();
    std::vector<kestrom::BlockRow> rows;
    const auto count = static_cast<std::size_t>(in.rowCount());
    for (std::size_t row = 0; row < count; ++row) {
        if (!in.isChecked(row))
            continue;
        in.clearChecks(row, row);
        rows.push_back(in.rowAt(row));
    }
    m_outModel->append(std::move(rows));
}

void CKestromDlg::OnAddAll()
{
    InputRowModel& in = m_listIn->rowModel();
    const auto count = static_cast<std::size_t>(in.rowCount());
    if (count == 0)
        return;
    in.clearChecks(0, count - 1);
    m_outModel->appendRows(count, [&in](std::size_t row) { return in.rowAt(row); });
}

void CKestromDlg::OnDelSelected()
{
    m_outModel->removeChecked();
}

void CKestromDlg::OnDelAll()
{
    m_outModel->clear();
}

void CKestromDlg::OnDblClickListIn()
{
    const int mark = m_listIn->selectionMark();
    if (mark >= 0)
        m_outModel->append({m_listIn->rowModel().rowAt(static_cast<std::size_t>(mark))});
}

void CKestromDlg::OnDblClickListOut()
{
    const int mark = m_listOut->selectionMark();
    if (mark >= 0)
        m_outModel->removeAt(static_cast<std::size_t>(mark));
}

QString CKestromDlg::askOutputPath(QStringView filter, QStringView suffix)
{
    if (m_outModel->rows().empty()) {
        message(fromUtf8(kestrom::msg::ListEmpty));
        return {};
    }
    return m_askSavePath(filter.toString(), suffix.toString());
}

void CKestromDlg::OnSaveFile()
{
    const QString path = askOutputPath(text::RomFilter, text::RomSuffix);
    if (path.isEmpty())
        return;
    DialogMessageSink sink(*this);
    const bool written = kestrom::WriteRomFromRows(m_session->image, m_outModel->rows(),
                                                   toFsPath(path), sink, m_headerChoice);
    message(fromUtf8(written ? kestrom::msg::SaveFileOk : kestrom::msg::SaveFileFailed));
}

void CKestromDlg::OnSaveList()
{
    const QString path = askOutputPath(text::ListFilter, text::ListSuffix);
    if (path.isEmpty())
        return;
    // The list records how to make the same ROM again: its source, block size, raw PRG size
    // and output header.
    kestrom::Recipe recipe;
    if (m_listIn->m_bLoaded && !m_listIn->sourcePath().isEmpty())
        recipe.sourceSha1 = kestrom::RomSha1(m_session->image);
    recipe.blockKB = m_listIn->m_nBlockKB;
    recipe.rawPrgKB = m_session->rawPrgKB;
    recipe.header = m_headerChoice;
    const kestrom::FileError error = kestrom::WriteRowListFile(
        toFsPath(path), m_outModel->rows(), m_listIn->sourceName().toStdString(), &recipe);
    message(error ? fromUtf8(error.message(kestrom::msg::SaveListFailed))
                  : fromUtf8(kestrom::msg::SaveListOk));
}

void CKestromDlg::OnLoadList()
{
    const QString path = m_askOpenPath(text::ListFilter.toString());
    if (path.isEmpty())
        return;
    kestrom::RowListResult list = kestrom::ReadRowListFile(toFsPath(path));
    if (!list.ok) {
        message(list.message.empty() ? fromUtf8(kestrom::msg::OpenListFailed)
                                     : fromUtf8(list.message));
        return;
    }
    const kestrom::Recipe& recipe = list.recipe;
    if (recipe.sourceSha1 && m_listIn->m_bLoaded && !m_listIn->sourcePath().isEmpty() &&
        *recipe.sourceSha1 != kestrom::RomSha1(m_session->image) &&
        !m_askYesNo(fromUtf8(kestrom::msg::ListFromOtherRom) + text::LoadAnyway.toString()))
        return;
    if (recipe.rawPrgKB && m_session->rawPrgKB != recipe.rawPrgKB &&
        m_session->image.facts.format() == kestrom::RomFormat::Raw)
        reloadWithRawPrg(*recipe.rawPrgKB);
    if (recipe.blockKB && *recipe.blockKB != m_listIn->m_nBlockKB) {
        m_editBlock->setText(QString::number(*recipe.blockKB));
        OnRecalc();
    }
    if (recipe.header) {
        m_headerChoice = *recipe.header;
        if (m_headerDlg != nullptr)
            m_headerDlg->setChoice(m_headerChoice);
    }
    m_outModel->replaceAll(list.rows.toRows());
}

void CKestromDlg::reloadWithRawPrg(std::uint32_t rawPrgKB)
{
    m_session->rawPrgKB = rawPrgKB != 0 ? std::optional<std::uint32_t>(rawPrgKB) : std::nullopt;
    if (!m_listIn->sourcePath().isEmpty())
        m_listIn->FillList(m_listIn->sourcePath(), false);
}

void CKestromDlg::OnHeader()
{
    if (m_headerDlg == nullptr) {
        m_headerDlg = new HeaderDialog(
            [this](const kestrom::HeaderChoice& choice) {
                return kestrom::PlanRomHeader(m_session->image, m_outModel->rows(), choice);
            },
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
            m_headerChoice = m_headerDlg->choice();
            const std::uint32_t rawPrg = m_headerDlg->rawPrgKB();
            if (m_session->image.facts.format() == kestrom::RomFormat::Raw &&
                rawPrg != m_session->rawPrgKB.value_or(0))
                reloadWithRawPrg(rawPrg);
        });
    }
    const auto& image = m_session->image;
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
    const auto settings = m_askChipExport(m_chipSettings);
    if (!settings)
        return;
    m_chipSettings = *settings;
    const kestrom::RowData data = kestrom::CollectRowData(m_session->image, m_outModel->rows());
    const QString name = m_listIn->sourceName().isEmpty()
                             ? QStringLiteral("rom")
                             : QFileInfo(m_listIn->sourceName()).completeBaseName();
    const auto dir = toFsPath(settings->folder);
    const auto files = kestrom::PlanChipFiles(data.prg, data.chr, dir, name.toStdString(),
                                              std::size_t(settings->chipKB) * kestrom::KiB,
                                              settings->fill);
    const auto existing = kestrom::ExistingChipFiles(files);
    if (!existing.empty()) {
        QString list;
        for (const auto& path : existing)
            list += QLatin1Char('\n') + QString::fromStdString(path.filename().string());
        if (!m_askYesNo(text::OverwriteFiles.toString() + list))
            return;
    }
    const kestrom::ChipWriteResult written = kestrom::WriteChipFiles(files, dir);
    if (!written.ok) {
        message(fromUtf8(written.message));
        return;
    }
    message(text::ChipsWritten.toString() + QStringLiteral(": ") +
            QString::number(files.size()));
}

std::vector<int> CKestromDlg::selectedOutputRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : m_listOut->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CKestromDlg::OnMoveUp()
{
    m_outModel->moveUp(selectedOutputRows());
}

void CKestromDlg::OnMoveDown()
{
    m_outModel->moveDown(selectedOutputRows());
}

void CKestromDlg::OnAbout()
{
    CAboutDlg about(this);
    about.exec();
}

void CKestromDlg::OnShowTiles()
{
    if (m_tileWindow == nullptr) {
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
        m_tileWindow->placeBeside(*this);
    }
    // The focus stays in the list, so the arrow keys keep walking through the rows it shows.
    m_tileWindow->show();
    m_tileWindow->raise();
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

void CKestromDlg::updateRomInfo()
{
    if (m_romInfoWindow == nullptr)
        return;
    if (m_listIn->sourcePath().isEmpty())
        m_romInfoWindow->clearRom();
    else
        m_romInfoWindow->setRom(m_listIn->sourcePath(), m_session->image);
}

void CKestromDlg::updateRomStatus()
{
    const kestrom::RomImage& image = m_session->image;
    if (m_listIn->sourcePath().isEmpty()) {
        m_romStatus->setText(text::RomInfoNoRom.toString());
        m_romStatus->setIcon({});
        m_romStatus->setToolTip({});
        return;
    }
    m_romStatus->setText(text::RomStatus.toString().arg(
        m_listIn->sourceName(), fromUtf8(kestrom::HeaderSummary(image.facts)),
        fromUtf8(kestrom::SizeText(image.prgBytes)), fromUtf8(kestrom::SizeText(image.chrBytes))));
    QStringList warnings;
    for (const kestrom::RomWarning& warning : image.facts.warnings)
        warnings << fromUtf8(warning.text);
    m_romStatus->setIcon(warnings.isEmpty() ? QIcon()
                                            : style()->standardIcon(QStyle::SP_MessageBoxWarning));
    m_romStatus->setToolTip(warnings.join(u'\n'));
}

void CKestromDlg::showInputMenu(const QPoint& pos)
{
    QMenu menu(this);
    menu.addAction(m_actRomInfo);
    menu.addAction(m_actTiles);
    menu.exec(m_listIn->viewport()->mapToGlobal(pos));
}

void CKestromDlg::showOutputMenu(const QPoint& pos)
{
    const bool hasSelection = m_listOut->selectionModel()->hasSelection();
    m_actMoveUp->setEnabled(hasSelection);
    m_actMoveDown->setEnabled(hasSelection);
    QMenu menu(this);
    menu.addAction(m_actLoadList);
    menu.addAction(m_actHeader);
    menu.addAction(m_actExportChips);
    menu.addSeparator();
    menu.addAction(m_actMoveUp);
    menu.addAction(m_actMoveDown);
    menu.addSeparator();
    menu.addAction(m_actTiles);
    menu.exec(m_listOut->viewport()->mapToGlobal(pos));
}

void CKestromDlg::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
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
    // Only the background (and the frame and label on it) offers the About entry.
    QWidget* under = childAt(event->pos());
    if (under != nullptr &&
        (qobject_cast<QPushButton*>(under) != nullptr ||
         qobject_cast<QLineEdit*>(under) != nullptr || under->parentWidget() != this)) {
        return;
    }
    QMenu menu(this);
    menu.addAction(m_actAbout);
    menu.addAction(m_actTiles);
    menu.addAction(m_actRomInfo);
    menu.exec(event->globalPos());
}
