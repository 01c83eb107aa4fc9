#include "ui/workbench.h"

#include "core/hash/crc32.h"
#include "core/hash/digests.h"
#include "core/patch/rom_patch.h"
#include "core/rom/block_map.h"
#include "core/rom/session.h"
#include "core/rows/chip_export.h"
#include "core/rows/recipe.h"
#include "core/rows/rom_writer.h"
#include "core/rows/row_list.h"
#include "core/text/messages.h"
#include "ui/input_row_model.h"
#include "ui/output_row_model.h"
#include "ui/program_settings.h"
#include "ui/ui_texts.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>

namespace kestrom::ui {

namespace {

constexpr int MaxRecentFiles = 8;

// Routes the writer's messages to the workbench's message function.
class WorkbenchMessageSink final : public kestrom::MessageSink {
  public:
    explicit WorkbenchMessageSink(Workbench& bench) : m_bench(bench) {}
    void show(std::string_view text) override { m_bench.message(fromUtf8(text)); }

  private:
    Workbench& m_bench;
};

} // namespace

// A change of the output header: part of the work, so it is undone and saved like the rows.
class HeaderChoiceCommand final : public QUndoCommand {
  public:
    HeaderChoiceCommand(Workbench& bench, HeaderChoice before, HeaderChoice after)
        : QUndoCommand(text::HeaderCaption.toString()), m_bench(bench), m_before(std::move(before)),
          m_after(std::move(after))
    {
    }
    void redo() override { m_bench.applyHeaderChoice(m_after); }
    void undo() override { m_bench.applyHeaderChoice(m_before); }

  private:
    Workbench& m_bench;
    HeaderChoice m_before;
    HeaderChoice m_after;
};

Workbench::Workbench(QObject* parent)
    : QObject(parent), m_session(std::make_unique<kestrom::Session>()),
      m_undo(new QUndoStack(this)), m_inModel(new InputRowModel(*m_session, this)),
      m_outModel(new OutputRowModel(*m_undo, this))
{
    m_askSavePath = [](const QString&, const QString&, const QString&) { return QString(); };
    m_askOpenPath = [](const QString&, const QString&) { return QString(); };
    m_askOpenPaths = [](const QString&, const QString&) { return QStringList(); };
    m_showMessage = [](const QString&, QMessageBox::Icon) {};
    m_askYesNo = [](const QString&) { return false; };
    m_askChipExport = [](const ChipExportSettings&) { return std::nullopt; };

    connect(m_undo, &QUndoStack::indexChanged, this, &Workbench::rowsChanged);
    connect(m_undo, &QUndoStack::cleanChanged, this,
            [this] { emit unsavedChanged(hasUnsavedRows()); });
    connect(this, &Workbench::filled, this, &Workbench::onRomLoaded);
    connect(this, &Workbench::loadFailed, this, &Workbench::onRomNotLoaded);
    restoreSettings();
}

Workbench::~Workbench() = default;

void Workbench::message(const QString& text, QMessageBox::Icon icon)
{
    if (m_holdMessages)
        QTimer::singleShot(0, this, [this, text, icon] { message(text, icon); });
    else
        m_showMessage(text, icon);
}

QString Workbench::sourceName() const
{
    return m_sourcePath.isEmpty() ? QString() : QFileInfo(m_sourcePath).fileName();
}

QString Workbench::romStem() const
{
    return QFileInfo(m_sourcePath).completeBaseName();
}

void Workbench::clearRecentFiles()
{
    m_recent.clear();
    programSettings().setValue(QStringLiteral("files/recent"), m_recent);
}

bool Workbench::hasUnsavedRows() const
{
    return !m_undo->isClean() && m_outModel->rowCount() > 0;
}

void Workbench::restoreSettings()
{
    QSettings store = programSettings();
    m_recent = store.value(QStringLiteral("files/recent")).toStringList().mid(0, MaxRecentFiles);
    m_romFolder = store.value(QStringLiteral("folders/rom")).toString();
    m_listFolder = store.value(QStringLiteral("folders/list")).toString();
    m_outputFolder = store.value(QStringLiteral("folders/output")).toString();
    m_patchFolder = store.value(QStringLiteral("folders/patch")).toString();
    m_databasePath = store.value(QStringLiteral("files/database")).toString();
}

void Workbench::saveSettings() const
{
    QSettings store = programSettings();
    store.setValue(QStringLiteral("files/recent"), m_recent);
    store.setValue(QStringLiteral("folders/rom"), m_romFolder);
    store.setValue(QStringLiteral("folders/list"), m_listFolder);
    store.setValue(QStringLiteral("folders/output"), m_outputFolder);
    store.setValue(QStringLiteral("folders/patch"), m_patchFolder);
    store.setValue(QStringLiteral("files/database"), m_databasePath);
}

void Workbench::fillList(const QString& path, bool recompute)
{
    // A file that cannot be opened, or holds nothing, is told before anything goes, so the rows
    // and data stay.
    if (!recompute) {
        const kestrom::FileError error = kestrom::romFileOpenError(toFsPath(path));
        if (error) {
            emit loadFailed(path, fromUtf8(kestrom::LoadError{error, false}.message()));
            return;
        }
    }
    const std::uint32_t blockKB = m_blockKB != 0 ? m_blockKB : 1;
    m_inModel->beginFill();
    m_session->prgBlockKB = blockKB;
    m_session->chrBlockKB = blockKB;
    bool loaded = true;
    if (recompute) {
        kestrom::RecomputeBlocks(*m_session);
        // Every source is cut alike, so rows and block maps compare across them.
        for (Source& source : m_sources) {
            if (source.parked) {
                source.parked->prgBlockKB = blockKB;
                source.parked->chrBlockKB = blockKB;
                kestrom::RecomputeBlocks(*source.parked);
            }
        }
    } else {
        loaded = kestrom::ComputeBlocks(*m_session, toFsPath(path));
        m_sourcePath = loaded ? QFileInfo(path).absoluteFilePath() : QString();
        // The shown source is replaced; a failed read leaves none shown.
        if (loaded && m_shown < 0) {
            m_sources.push_back({m_sourcePath, freshSourceId(m_sourcePath, -1), nullptr});
            m_shown = static_cast<int>(m_sources.size()) - 1;
        } else if (loaded) {
            Source& shown = m_sources[std::size_t(m_shown)];
            shown.id = freshSourceId(m_sourcePath, m_shown);
            shown.path = m_sourcePath;
        } else if (m_shown >= 0) {
            m_sources.erase(m_sources.begin() + m_shown);
            m_shown = -1;
        }
    }
    // The size texts show the setting itself, as the rows of this fill were cut with it.
    m_filledKB = m_blockKB;
    m_inModel->endFill(m_blockKB);
    m_loaded = true;
    updateInputSources();
    if (!loaded) // it went away between the two looks, or a read failed
        emit loadFailed(path, fromUtf8(m_session->image.loadError.message()));
    rowsChanged();
    emit filled(recompute ? QString() : m_sourcePath);
    if (!recompute)
        emit sourcesChanged();
}

const Session& Workbench::sessionAt(int source) const
{
    return source == m_shown ? *m_session : *m_sources[std::size_t(source)].parked;
}

QString Workbench::sourceFormatAt(int source) const
{
    switch (sessionAt(source).image.facts.format()) {
    case kestrom::RomFormat::Ines:
        return QStringLiteral("iNES");
    case kestrom::RomFormat::Nes2:
        return QStringLiteral("NES 2.0");
    default:
        return text::FormatRaw.toString();
    }
}

std::optional<RowSources> Workbench::rowSources() const
{
    if (m_sources.empty())
        return std::nullopt;
    std::vector<std::pair<std::string, const kestrom::RomImage*>> images;
    for (int i = 0; i < sourceCount(); ++i)
        images.emplace_back(m_sources[std::size_t(i)].id, &sessionAt(i).image);
    return RowSources(std::move(images));
}

std::string Workbench::freshSourceId(const QString& path, int replacing) const
{
    std::vector<std::filesystem::path> files;
    std::vector<std::string> taken;
    for (int i = 0; i < sourceCount(); ++i) {
        if (i == replacing)
            continue;
        files.push_back(toFsPath(m_sources[std::size_t(i)].path));
        taken.push_back(m_sources[std::size_t(i)].id);
    }
    files.push_back(toFsPath(path));
    const std::string base = kestrom::sourceIdsFor(files).back();
    std::string id = base;
    for (int n = 2; std::find(taken.begin(), taken.end(), id) != taken.end(); ++n) {
        const std::string suffix = '_' + std::to_string(n);
        id = base.substr(0, kestrom::MaxSourceIdLength - suffix.size()) + suffix;
    }
    return id;
}

std::unique_ptr<Session> Workbench::loadSession(const QString& path,
                                                std::optional<std::uint32_t> rawPrgKB)
{
    if (const kestrom::FileError error = kestrom::romFileOpenError(toFsPath(path))) {
        emit loadFailed(path, fromUtf8(kestrom::LoadError{error, false}.message()));
        return nullptr;
    }
    auto session = std::make_unique<Session>();
    const std::uint32_t blockKB = m_filledKB != 0 ? m_filledKB : 1;
    session->prgBlockKB = blockKB;
    session->chrBlockKB = blockKB;
    session->rawPrgKB = rawPrgKB;
    if (!kestrom::ComputeBlocks(*session, toFsPath(path))) {
        emit loadFailed(path, fromUtf8(session->image.loadError.message()));
        return nullptr;
    }
    return session;
}

void Workbench::addRom()
{
    const QString path = m_askOpenPath(text::OpenRomFilter.toString(),
                                       m_romFolder.isEmpty() ? QDir::homePath() : m_romFolder);
    if (!path.isEmpty())
        addSource(path);
}

bool Workbench::addSource(const QString& path)
{
    if (m_sources.empty()) {
        fillList(path, false);
        return !m_sources.empty();
    }
    std::unique_ptr<Session> session = loadSession(path);
    if (!session)
        return false;
    // From now on rows name their source; the rows so far name the first.
    if (m_sources.size() == 1)
        nameFirstSourceRows();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    m_sources.push_back({absolute, freshSourceId(absolute, -1), std::move(session)});
    onRomLoaded(absolute);
    showSource(sourceCount() - 1);
    return true;
}

void Workbench::showSource(int source)
{
    if (source < 0 || source >= sourceCount() || source == m_shown)
        return;
    m_inModel->beginFill();
    Source& next = m_sources[std::size_t(source)];
    using std::swap;
    swap(*m_session, *next.parked);
    // The session shown until now takes the parked one's place; with none shown, it held only
    // what a closed or failed source left.
    if (m_shown >= 0)
        m_sources[std::size_t(m_shown)].parked = std::move(next.parked);
    else
        next.parked.reset();
    m_shown = source;
    m_sourcePath = next.path;
    m_loaded = true;
    m_inModel->endFill(m_filledKB);
    updateInputSources();
    rowsChanged();
    emit sourcesChanged();
}

bool Workbench::closeSource(int source)
{
    if (source < 0 || source >= sourceCount())
        return false;
    const std::string id = m_sources[std::size_t(source)].id;
    const auto rows = m_outModel->rows();
    const auto fromIt = std::count_if(rows.begin(), rows.end(), [&](const kestrom::BlockRow& row) {
        return row.source == id || (row.source.empty() && source == 0);
    });
    if (fromIt != 0 && !m_askYesNo(text::CloseSourceWithRows.toString().arg(fromIt).arg(
                           QFileInfo(m_sources[std::size_t(source)].path).fileName())))
        return false;
    if (source == 0 && m_sources.size() > 1)
        nameFirstSourceRows();
    const bool shown = source == m_shown;
    m_sources.erase(m_sources.begin() + source);
    if (shown) {
        m_shown = -1;
        if (!m_sources.empty()) {
            showSource(std::min(source, sourceCount() - 1));
            return true;
        }
        m_inModel->beginFill();
        Session empty;
        using std::swap;
        swap(*m_session, empty);
        m_session->prgBlockKB = empty.prgBlockKB;
        m_session->chrBlockKB = empty.chrBlockKB;
        m_sourcePath.clear();
        m_loaded = false;
        m_inModel->endFill(m_filledKB);
    } else if (m_shown > source) {
        --m_shown;
    }
    updateInputSources();
    rowsChanged();
    emit sourcesChanged();
    return true;
}

std::optional<BlockMap> Workbench::compareShownWith(int against)
{
    if (m_shown < 0 || against < 0 || against >= sourceCount() || against == m_shown) {
        endCompare();
        return std::nullopt;
    }
    const Session& other = sessionAt(against);
    const Session& shown = *m_session;
    BlockMap map =
        kestrom::mapBlocks({other.image, other.prg, other.chr}, {shown.image, shown.prg, shown.chr},
                           std::max(1u, shown.prgBlockKB));
    const auto rowCount = static_cast<std::size_t>(m_inModel->rowCount());
    const std::size_t headerRows = rowCount - map.blocks.size();
    std::vector<std::int8_t> states(rowCount, -1);
    for (std::size_t b = 0; b < map.blocks.size() && headerRows + b < rowCount; ++b)
        states[headerRows + b] = static_cast<std::int8_t>(map.blocks[b].state);
    m_inModel->setRowStates(std::move(states));
    return map;
}

void Workbench::endCompare()
{
    m_inModel->setRowStates({});
}

void Workbench::nameFirstSourceRows()
{
    if (!m_sources.empty())
        m_outModel->nameUnnamedRows(m_sources.front().id);
}

void Workbench::updateInputSources()
{
    const bool several = m_sources.size() > 1;
    m_outModel->showSources(several, m_sources.empty() ? std::string() : m_sources.front().id);
    m_inModel->setSourceId(several && m_shown >= 0 ? m_sources[std::size_t(m_shown)].id
                                                   : std::string());
    if (!several || m_shown < 0) {
        m_inModel->setOtherPlaces({}, {});
        return;
    }
    // Where each block of the shown source lies in every other one, by the block map of the
    // shown source against it (CRC matches confirmed by the bytes).
    const Session& shown = *m_session;
    const auto rowCount = static_cast<std::size_t>(m_inModel->rowCount());
    const std::size_t headerRows = rowCount - shown.prg.count - shown.chr.count;
    std::vector<QString> texts(rowCount);
    std::vector<QString> tips(rowCount);
    const kestrom::MapSide side{shown.image, shown.prg, shown.chr};
    for (int i = 0; i < sourceCount(); ++i) {
        if (i == m_shown)
            continue;
        const Session& other = sessionAt(i);
        const kestrom::BlockMap map = kestrom::mapBlocks({other.image, other.prg, other.chr}, side,
                                                         std::max(1u, shown.prgBlockKB));
        const QString id = fromUtf8(m_sources[std::size_t(i)].id);
        for (std::size_t b = 0; b < map.blocks.size(); ++b) {
            const kestrom::MappedBlock& block = map.blocks[b];
            if (!block.inA)
                continue;
            QString place = id + u':';
            if (block.inA->kind != block.place.kind)
                place += QLatin1Char(static_cast<char>(block.inA->kind));
            place += QStringLiteral("%1").arg(block.inA->index, 2, 16, QLatin1Char('0')).toUpper();
            const std::size_t row = headerRows + b;
            if (row >= rowCount)
                break;
            if (texts[row].isEmpty())
                texts[row] = place;
            tips[row] += (tips[row].isEmpty() ? QString() : QStringLiteral(", ")) + place;
        }
    }
    for (QString& tip : tips)
        if (!tip.isEmpty())
            tip = text::AlsoIn.toString().arg(tip);
    m_inModel->setOtherPlaces(std::move(texts), std::move(tips));
}

void Workbench::onRomLoaded(const QString& path)
{
    if (path.isEmpty())
        return;
    m_romFolder = QFileInfo(path).absolutePath();
    m_recent.removeAll(path);
    m_recent.prepend(path);
    while (m_recent.size() > MaxRecentFiles)
        m_recent.removeLast();
    programSettings().setValue(QStringLiteral("files/recent"), m_recent);
}

void Workbench::onRomNotLoaded(const QString& path, const QString& text)
{
    if (m_recent.removeAll(QFileInfo(path).absoluteFilePath()) > 0)
        programSettings().setValue(QStringLiteral("files/recent"), m_recent);
    message(text);
}

void Workbench::rowsChanged()
{
    // Rows are checked against the loaded ROM only while one is loaded: a list loaded first is
    // not stale, it waits for its ROM.
    std::vector<QString> reasons;
    m_staleRows.clear();
    if (const std::optional<RowSources> sources = rowSources()) {
        const RowCheck check = checkRowsBeforeWrite(*sources, m_outModel->rows());
        for (const RowProblem& problem : check.rows) {
            if (problem.kind == RowProblemKind::NoHeaderLoaded)
                continue; // the header choice decides that one, and the status line tells it
            m_staleRows.push_back(problem);
            reasons.resize(m_outModel->rows().size());
            reasons[problem.row] = fromUtf8(msg::rowProblemReason(static_cast<int>(problem.kind)));
        }
    }
    m_outModel->setRowProblems(std::move(reasons));
    emit totalsChanged();
    emit unsavedChanged(hasUnsavedRows());
}

RowTotals Workbench::totals() const
{
    return kestrom::sumRows(m_session->image, m_outModel->rows(), m_headerChoice);
}

OutputHeader Workbench::planHeader(const HeaderChoice& choice) const
{
    if (const std::optional<RowSources> sources = rowSources())
        return kestrom::planRomHeader(*sources, m_outModel->rows(), choice);
    return kestrom::planRomHeader(m_session->image, m_outModel->rows(), choice);
}

void Workbench::setHeaderChoice(const HeaderChoice& choice)
{
    if (choice == m_headerChoice)
        return;
    m_undo->push(new HeaderChoiceCommand(*this, m_headerChoice, choice));
}

void Workbench::applyHeaderChoice(const HeaderChoice& choice)
{
    m_headerChoice = choice;
    emit headerChoiceChanged(m_headerChoice);
    emit totalsChanged();
}

void Workbench::openRom()
{
    const QString path = m_askOpenPath(text::OpenRomFilter.toString(),
                                       m_romFolder.isEmpty() ? QDir::homePath() : m_romFolder);
    if (!path.isEmpty())
        fillList(path, false);
}

QString Workbench::askOutputPath(QStringView filter, QStringView suffix, const QString& suggested)
{
    if (m_outModel->rows().empty()) {
        message(fromUtf8(kestrom::msg::ListEmpty));
        return {};
    }
    return m_askSavePath(filter.toString(), suffix.toString(), suggested);
}

bool Workbench::confirmRowsBeforeWrite()
{
    const std::optional<RowSources> sources = rowSources();
    const kestrom::RowCheck check = kestrom::checkRowsBeforeWrite(
        sources ? *sources : RowSources(m_session->image), m_outModel->rows(), m_headerChoice);
    return check.empty() || m_askYesNo(fromUtf8(kestrom::describeRowCheck(check)));
}

void Workbench::saveRom()
{
    if (m_outModel->rows().empty()) {
        message(fromUtf8(kestrom::msg::ListEmpty));
        return;
    }
    if (!confirmRowsBeforeWrite())
        return;
    const QString stem = romStem();
    // Saved ROMs go where the last one went, which is seldom the folder the ROMs come from.
    QString folder = !m_outputFolder.isEmpty() ? m_outputFolder : m_romFolder;
    if (folder.isEmpty())
        folder = QDir::homePath();
    const QString path =
        askOutputPath(text::RomFilter, text::RomSuffix,
                      stem.isEmpty() ? folder + u'/'
                                     : folder + u'/' + stem + text::SaveFileSuffixName.toString() +
                                           QStringLiteral(".nes"));
    if (path.isEmpty())
        return;
    WorkbenchMessageSink sink(*this);
    const std::optional<RowSources> sources = rowSources();
    const bool written =
        kestrom::WriteRomFromRows(sources ? *sources : RowSources(m_session->image),
                                  m_outModel->rows(), toFsPath(path), sink, m_headerChoice);
    if (written) {
        m_outputFolder = QFileInfo(path).absolutePath();
        programSettings().setValue(QStringLiteral("folders/output"), m_outputFolder);
        m_undo->setClean();
        message(fromUtf8(kestrom::msg::SaveFileOk), QMessageBox::Information);
    } else {
        message(fromUtf8(kestrom::msg::SaveFileFailed));
    }
}

void Workbench::saveList()
{
    const QString stem = romStem();
    QString folder = !m_listFolder.isEmpty() ? m_listFolder : m_romFolder;
    if (folder.isEmpty())
        folder = QDir::homePath();
    const QString path = askOutputPath(
        text::ListFilter, text::ListSuffix,
        stem.isEmpty() ? folder + u'/' : folder + u'/' + stem + QStringLiteral(".txt"));
    if (path.isEmpty())
        return;
    // The list records how to make the same ROM again: its sources, block size, raw PRG size
    // and output header. Rows from one source make a version 2 list, from several a version 3.
    std::vector<std::string> used;
    for (const kestrom::BlockRow& row : m_outModel->rows()) {
        const std::string& id =
            row.source.empty() && !m_sources.empty() ? m_sources.front().id : row.source;
        if (std::find(used.begin(), used.end(), id) == used.end())
            used.push_back(id);
    }
    const auto openAt = [this](const std::string& id) {
        for (int i = 0; i < sourceCount(); ++i)
            if (m_sources[std::size_t(i)].id == id)
                return i;
        return -1;
    };
    QStringList closed;
    for (const std::string& id : used)
        if (!id.empty() && openAt(id) < 0)
            closed << fromUtf8(id);
    if (!closed.isEmpty()) {
        message(text::RowsFromClosedSource.toString().arg(closed.join(QStringLiteral(", "))));
        return;
    }
    kestrom::Recipe recipe;
    kestrom::DigestError sha1Error;
    std::vector<kestrom::BlockRow> rows(m_outModel->rows().begin(), m_outModel->rows().end());
    std::string name = sourceName().toStdString();
    if (used.size() > 1) {
        name.clear();
        for (int i = 0; i < sourceCount(); ++i) {
            const Session& session = sessionAt(i);
            kestrom::Sha1Result sha1 = kestrom::romSha1(session.image);
            if (sha1.error)
                sha1Error = sha1.error;
            const QString& sourcePath = m_sources[std::size_t(i)].path;
            recipe.sources.push_back({m_sources[std::size_t(i)].id,
                                      sha1.error ? std::nullopt : std::optional(sha1.hex),
                                      session.rawPrgKB, toFsPath(sourcePath)});
            name += (i > 0 ? ", " : "") + QFileInfo(sourcePath).fileName().toStdString();
        }
    } else {
        // One source: its SHA-1 and raw PRG size, and rows that name no source.
        const int source = used.empty() || used.front().empty() ? m_shown : openAt(used.front());
        if (m_loaded && source >= 0) {
            kestrom::Sha1Result sha1 = kestrom::romSha1(sessionAt(source).image);
            sha1Error = sha1.error;
            if (!sha1.error)
                recipe.sourceSha1 = std::move(sha1.hex);
            name = QFileInfo(sourcePathAt(source)).fileName().toStdString();
        }
        for (kestrom::BlockRow& row : rows)
            row.source.clear();
    }
    recipe.blockKB = m_blockKB;
    if (recipe.sources.empty())
        recipe.rawPrgKB = m_session->rawPrgKB;
    recipe.header = m_headerChoice;
    const kestrom::FileError error = kestrom::writeRowListFile(toFsPath(path), rows, name, &recipe);
    if (error) {
        message(fromUtf8(error.message(kestrom::msg::SaveListFailed)));
        return;
    }
    m_listFolder = QFileInfo(path).absolutePath();
    m_undo->setClean();
    if (sha1Error)
        message(fromUtf8(kestrom::msg::ListSavedWithoutSource) + QLatin1Char('\n') +
                fromUtf8(sha1Error.message()));
    else
        message(fromUtf8(kestrom::msg::SaveListOk), QMessageBox::Information);
}

void Workbench::loadList()
{
    QString folder = !m_listFolder.isEmpty() ? m_listFolder : m_romFolder;
    const QString path =
        m_askOpenPath(text::ListFilter.toString(), folder.isEmpty() ? QDir::homePath() : folder);
    if (!path.isEmpty())
        loadListFile(path);
}

void Workbench::loadListFile(const QString& path)
{
    kestrom::RowListResult list = kestrom::readRowListFile(toFsPath(path));
    if (!list.ok) {
        message(list.message.empty() ? fromUtf8(kestrom::msg::OpenListFailed)
                                     : fromUtf8(list.message));
        return;
    }
    if (hasUnsavedRows() && !m_askYesNo(fromUtf8(kestrom::msg::ReplaceUnsaved)))
        return;
    const kestrom::Recipe& recipe = list.recipe;
    if (!recipe.sources.empty()) {
        // A list of several sources opens them in place of the open ones, cut at its block size.
        if (recipe.blockKB && *recipe.blockKB != m_blockKB) {
            m_blockKB = *recipe.blockKB;
            emit blockKBChanged(m_blockKB);
        }
        m_filledKB = m_blockKB;
        if (!openListSources(recipe))
            return;
        if (recipe.header)
            applyHeaderChoice(*recipe.header);
        m_listFolder = QFileInfo(path).absolutePath();
        m_outModel->replaceRows(list.rows.toRows(), text::UndoLoad.toString());
        m_undo->setClean();
        return;
    }
    if (recipe.sourceSha1 && m_loaded && !m_sourcePath.isEmpty()) {
        const kestrom::Sha1Result sha1 = kestrom::romSha1(m_session->image);
        if (sha1.error) {
            message(fromUtf8(kestrom::msg::ListSourceNotChecked) + QLatin1Char('\n') +
                    fromUtf8(sha1.error.message()));
        } else if (*recipe.sourceSha1 != sha1.hex &&
                   !m_askYesNo(fromUtf8(kestrom::msg::ListFromOtherRom) +
                               text::LoadAnyway.toString())) {
            return;
        }
    }
    if (recipe.rawPrgKB && m_session->rawPrgKB != recipe.rawPrgKB &&
        m_session->image.facts.format() == kestrom::RomFormat::Raw)
        reloadWithRawPrg(*recipe.rawPrgKB);
    if (recipe.blockKB && *recipe.blockKB != m_blockKB) {
        m_blockKB = *recipe.blockKB;
        emit blockKBChanged(m_blockKB);
        if (m_loaded)
            fillList(QString(), true);
    }
    if (recipe.header)
        applyHeaderChoice(*recipe.header);
    m_listFolder = QFileInfo(path).absolutePath();
    m_outModel->replaceRows(list.rows.toRows(), text::UndoLoad.toString());
    // The rows are those of a file on disk now: closing loses nothing.
    m_undo->setClean();
}

bool Workbench::openListSources(const Recipe& recipe)
{
    // Everything is read and checked before anything open changes, so a refusal loses nothing.
    std::vector<std::unique_ptr<Session>> sessions;
    QStringList paths;
    for (const kestrom::ListSource& source : recipe.sources) {
        QString path = QString::fromStdString(source.path.string());
        if (!QFileInfo(path).isFile()) {
            message(text::FindListSource.toString().arg(fromUtf8(source.id), path),
                    QMessageBox::Information);
            path = m_askOpenPath(text::OpenRomFilter.toString(), QFileInfo(path).absolutePath());
            if (path.isEmpty())
                return false;
        }
        std::unique_ptr<Session> session = loadSession(path, source.rawPrgKB);
        if (!session)
            return false;
        if (source.sha1) {
            const kestrom::Sha1Result sha1 = kestrom::romSha1(session->image);
            if (sha1.error) {
                message(fromUtf8(kestrom::msg::ListSourceNotChecked) + QLatin1Char('\n') +
                        fromUtf8(sha1.error.message()));
            } else if (*source.sha1 != sha1.hex &&
                       !m_askYesNo(fromUtf8(kestrom::msg::listSourceDiffers(
                                       source.id, toFsPath(path).string())) +
                                   text::LoadAnyway.toString())) {
                return false;
            }
        }
        sessions.push_back(std::move(session));
        paths << QFileInfo(path).absoluteFilePath();
    }
    // The shown session keeps its data until the list's first source takes its place.
    m_sources.clear();
    m_shown = -1;
    for (std::size_t i = 0; i < sessions.size(); ++i)
        m_sources.push_back({paths[qsizetype(i)], recipe.sources[i].id, std::move(sessions[i])});
    showSource(0);
    return true;
}

void Workbench::reloadWithRawPrg(std::uint32_t rawPrgKB)
{
    m_session->rawPrgKB = rawPrgKB != 0 ? std::optional<std::uint32_t>(rawPrgKB) : std::nullopt;
    if (!m_sourcePath.isEmpty())
        fillList(m_sourcePath, false);
}

void Workbench::exportChips()
{
    const auto settings = m_askChipExport(m_chipSettings);
    if (!settings)
        return;
    m_chipSettings = *settings;
    const QString name =
        sourceName().isEmpty() ? QStringLiteral("rom") : QFileInfo(sourceName()).completeBaseName();
    const auto confirm = [this](std::span<const std::filesystem::path> existing) {
        QString list;
        for (const auto& path : existing)
            list += QLatin1Char('\n') + QString::fromStdString(path.filename().string());
        return m_askYesNo(text::OverwriteFiles.toString() + list);
    };
    // Output rows come from whichever open source they name; areas are the shown source's.
    const std::optional<RowSources> sources = rowSources();
    const kestrom::ChipExportResult result = kestrom::exportChips(
        settings->source == kestrom::ChipSource::Rows && sources ? *sources
                                                                 : RowSources(m_session->image),
        settings->source, m_outModel->rows(),
        {toFsPath(settings->folder), name.toStdString(), settings->chipKB, settings->fill},
        confirm);
    if (result.status == kestrom::ChipExportResult::Status::Failed) {
        message(fromUtf8(result.message));
    } else if (result.status == kestrom::ChipExportResult::Status::Written) {
        if (!result.message.empty()) // written, but the folder could not be synced
            message(fromUtf8(result.message));
        message(text::ChipsWritten.toString()
                    .arg(result.files.size())
                    .arg(QDir::toNativeSeparators(QFileInfo(settings->folder).absoluteFilePath())),
                QMessageBox::Information);
    }
}

void Workbench::applyPatch()
{
    if (m_sourcePath.isEmpty()) {
        message(text::PatchNeedsRom.toString());
        return;
    }
    QString folder = !m_patchFolder.isEmpty() ? m_patchFolder : m_romFolder;
    const QStringList patches =
        m_askOpenPaths(text::PatchFilter.toString(), folder.isEmpty() ? QDir::homePath() : folder);
    if (patches.isEmpty())
        return;
    m_patchFolder = QFileInfo(patches.front()).absolutePath();

    // The ROM file as it is on disk, patched in memory; nothing is written until every patch
    // applied.
    kestrom::ByteVector rom;
    if (const kestrom::FileError error = kestrom::readWholeFile(toFsPath(m_sourcePath), rom)) {
        message(fromUtf8(error.message(kestrom::msg::ReadRomFailed)));
        return;
    }
    QStringList notes;
    kestrom::ByteVector patch;
    for (const QString& path : patches) {
        const std::string name = QFileInfo(path).fileName().toStdString();
        if (const kestrom::FileError error = kestrom::readWholeFile(toFsPath(path), patch)) {
            message(fromUtf8(error.message(kestrom::msg::ReadPatchFailed)));
            return;
        }
        kestrom::RomPatchResult result = kestrom::applyPatchToRom(rom, patch);
        if (result.error) {
            message(fromUtf8(name + ": " + result.error.message()));
            return;
        }
        for (const std::string& note : kestrom::msg::patchApplyNotes(result, name, {}))
            notes << fromUtf8(note);
        rom = std::move(result.bytes);
    }

    folder = !m_outputFolder.isEmpty() ? m_outputFolder : QFileInfo(m_sourcePath).absolutePath();
    const QString out = m_askSavePath(
        text::RomFilter.toString(), text::RomSuffix.toString(),
        folder + u'/' + romStem() + text::PatchedSuffixName.toString() + QStringLiteral(".nes"));
    if (out.isEmpty())
        return;
    WorkbenchMessageSink sink(*this);
    if (!kestrom::writeWholeFile(toFsPath(out), rom, sink))
        return;
    m_outputFolder = QFileInfo(out).absolutePath();
    notes << text::PatchedRomWritten.toString()
                 .arg(QDir::toNativeSeparators(out))
                 .arg(rom.size())
                 .arg(fromUtf8(kestrom::crc32Hex(kestrom::Crc32(rom.data(), rom.size()))));
    message(notes.join(u'\n'), QMessageBox::Information);
    fillList(out, false);
}

void Workbench::createPatch()
{
    if (m_sourcePath.isEmpty()) {
        message(text::PatchNeedsRom.toString());
        return;
    }
    if (m_outModel->rows().empty()) {
        message(fromUtf8(kestrom::msg::ListEmpty));
        return;
    }
    if (!confirmRowsBeforeWrite())
        return;
    // The target is what 保存文件 would write, rendered in memory: its refusals and size messages
    // are the writer's own.
    kestrom::ByteVector target;
    WorkbenchMessageSink sink(*this);
    const bool rendered = kestrom::RenderRom(
        *rowSources(), m_outModel->rows(),
        [&target](std::span<const std::uint8_t> bytes) {
            target.insert(target.end(), bytes.begin(), bytes.end());
            return true;
        },
        sink, m_headerChoice);
    if (!rendered)
        return;
    kestrom::ByteVector source;
    if (const kestrom::FileError error = kestrom::readWholeFile(toFsPath(m_sourcePath), source)) {
        message(fromUtf8(error.message(kestrom::msg::ReadRomFailed)));
        return;
    }

    const QString folder =
        !m_patchFolder.isEmpty() ? m_patchFolder : QFileInfo(m_sourcePath).absolutePath();
    const QString path =
        m_askSavePath(text::PatchSaveFilter.toString(), text::PatchSuffix.toString(),
                      folder + u'/' + romStem() + u'.' + text::PatchSuffix.toString());
    if (path.isEmpty())
        return;
    m_patchFolder = QFileInfo(path).absolutePath();
    const kestrom::PatchFormat format = kestrom::patchFormatForPath(toFsPath(path));
    if (source == target)
        message(fromUtf8(kestrom::msg::patchInputsEqual(false)), QMessageBox::Information);
    const kestrom::PatchMade made = kestrom::createPatch(format, source, target);
    if (made.error) {
        message(fromUtf8(made.error.message()));
        return;
    }
    if (!kestrom::writeWholeFile(toFsPath(path), made.bytes, sink))
        return;
    message(text::PatchWritten.toString()
                .arg(QDir::toNativeSeparators(path))
                .arg(fromUtf8(kestrom::patchFormatKey(format)).toUpper())
                .arg(made.bytes.size()),
            QMessageBox::Information);
}

} // namespace kestrom::ui
