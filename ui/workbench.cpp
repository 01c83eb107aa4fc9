#include "ui/workbench.h"

#include "core/hash/crc32.h"
#include "core/hash/digests.h"
#include "core/patch/rom_patch.h"
#include "core/rom/block_map.h"
#include "core/rom/chip_images.h"
#include "core/rom/session.h"
#include "core/rows/recipe.h"
#include "core/rows/rom_writer.h"
#include "core/rows/row_list.h"
#include "core/text/messages.h"
#include "ui/input_row_model.h"
#include "ui/output_row_model.h"
#include "ui/ui_texts.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>

namespace kestrom::ui {

namespace {

using Folder = WorkbenchSettings::Folder;

// Routes the writer's messages to the workbench's message function.
class WorkbenchMessageSink final : public kestrom::MessageSink {
  public:
    explicit WorkbenchMessageSink(Workbench& bench) : m_bench(bench) {}
    void show(std::string_view text) override { m_bench.message(fromUtf8(text)); }

  private:
    Workbench& m_bench;
};

const QString NoPath;

} // namespace

Workbench::Workbench(QObject* parent)
    : QObject(parent), m_sources(new SourceSet(this)),
      m_document(new OutputDocument(*m_sources, this)),
      m_inModel(new InputRowModel(m_sources->shownSession(), this))
{
    connect(m_sources, &SourceSet::shownAboutToChange, m_inModel, &InputRowModel::beginFill);
    connect(m_sources, &SourceSet::shownChanged, this,
            [this] { m_inModel->endFill(m_sources->blockKB()); });
    connect(m_sources, &SourceSet::changed, this, &Workbench::onSourcesChanged);
    connect(m_document, &OutputDocument::totalsChanged, this, &Workbench::totalsChanged);
    connect(m_document, &OutputDocument::unsavedChanged, this, &Workbench::unsavedChanged);
    connect(m_document, &OutputDocument::headerChoiceChanged, this,
            &Workbench::headerChoiceChanged);
    connect(this, &Workbench::filled, this, &Workbench::onRomLoaded);
    connect(this, &Workbench::loadFailed, this, &Workbench::onRomNotLoaded);
}

Workbench::~Workbench() = default;

OutputRowModel& Workbench::outputModel() const
{
    return m_document->model();
}

QUndoStack& Workbench::undoStack() const
{
    return m_document->undoStack();
}

void Workbench::setQuestions(std::unique_ptr<UserQuestions> questions)
{
    m_ownQuestions = std::move(questions);
    m_functionQuestions = FunctionQuestions();
    m_functionQuestions.fallback = m_ownQuestions.get();
    m_questions = m_ownQuestions ? m_ownQuestions.get() : &m_functionQuestions;
}

void Workbench::setAskSavePath(AskSavePath ask)
{
    m_functionQuestions.savePath = std::move(ask);
    m_questions = &m_functionQuestions;
}

void Workbench::setAskOpenPath(AskOpenPath ask)
{
    m_functionQuestions.openPath = std::move(ask);
    m_questions = &m_functionQuestions;
}

void Workbench::setAskOpenPaths(AskOpenPaths ask)
{
    m_functionQuestions.openPaths = std::move(ask);
    m_questions = &m_functionQuestions;
}

void Workbench::setShowMessage(ShowMessage show)
{
    m_functionQuestions.show = std::move(show);
    m_questions = &m_functionQuestions;
}

void Workbench::setAskYesNo(AskYesNo ask)
{
    m_functionQuestions.yesNo = std::move(ask);
    m_questions = &m_functionQuestions;
}

void Workbench::setAskChipExport(AskChipExport ask)
{
    m_functionQuestions.chipExport = std::move(ask);
    m_questions = &m_functionQuestions;
}

void Workbench::message(const QString& text, QMessageBox::Icon icon)
{
    if (m_holdMessages)
        QTimer::singleShot(0, this, [this, text, icon] { message(text, icon); });
    else
        m_questions->message(text, icon);
}

const QString& Workbench::sourcePath() const
{
    return m_sources->shown() >= 0 ? m_sources->pathAt(m_sources->shown()) : NoPath;
}

QString Workbench::sourceName() const
{
    return sourcePath().isEmpty() ? QString() : QFileInfo(sourcePath()).fileName();
}

QString Workbench::romStem() const
{
    return QFileInfo(sourcePath()).completeBaseName();
}

QString Workbench::sourcePathFor(std::string_view id) const
{
    const int source = m_sources->indexOf(id);
    return source >= 0 ? m_sources->pathAt(source) : QString();
}

std::optional<HeaderOrigin> Workbench::shownOrigin() const
{
    const int shown = m_sources->shown();
    if (shown < 0)
        return std::nullopt;
    return HeaderOrigin{m_sources->serialAt(shown), sourcePath()};
}

void Workbench::setHeaderChoice(const HeaderChoice& choice)
{
    m_document->setHeaderChoice(choice, shownOrigin());
}

std::unique_ptr<Session> Workbench::loadSession(const QString& path, std::uint32_t blockKB,
                                                std::optional<std::uint32_t> rawPrgKB)
{
    QString error;
    std::unique_ptr<Session> session = SourceSet::read(path, blockKB, rawPrgKB, error);
    if (!session)
        emit loadFailed(path, error);
    return session;
}

void Workbench::fillList(const QString& path, bool recompute)
{
    const std::uint32_t blockKB = m_blockKB != 0 ? m_blockKB : 1;
    if (recompute) {
        // Every source is cut alike, so rows and block maps compare across them.
        m_sources->setBlockKB(blockKB);
        emit filled(QString());
        return;
    }
    // The new file is read before anything changes, so a failure loses nothing.
    std::unique_ptr<Session> session =
        loadSession(path, blockKB, m_sources->shownSession().rawPrgKB);
    if (!session)
        return;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    m_sources->setBlockKB(blockKB);
    const int shown = m_sources->shown();
    if (shown < 0) {
        m_sources->add(absolute, std::move(session));
    } else {
        m_document->rememberClosedSource(m_sources->idAt(shown), m_sources->pathAt(shown));
        m_sources->replace(shown, absolute, std::move(session), false);
    }
    emit filled(absolute);
}

void Workbench::onSourcesChanged()
{
    m_loaded = m_sources->count() > 0;
    updateInputSources();
    m_document->refresh();
    emit sourcesChanged();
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

void Workbench::addRom()
{
    const QString path = m_questions->askOpenPath(text::OpenRomFilter.toString(),
                                                  m_settings.startFolder({Folder::Rom}));
    if (!path.isEmpty())
        addSource(path);
}

bool Workbench::addSource(const QString& path)
{
    if (m_sources->count() == 0) {
        fillList(path, false);
        return m_sources->count() > 0;
    }
    // Cut as the open sources are.
    std::unique_ptr<Session> session = loadSession(path, m_sources->blockKB());
    if (!session)
        return false;
    // From now on rows name their source; the rows so far name the first.
    if (m_sources->count() == 1)
        nameFirstSourceRows();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    onRomLoaded(absolute);
    m_sources->add(absolute, std::move(session));
    return true;
}

bool Workbench::openNewVersion(const std::string& id, const QString& path)
{
    const int source = m_sources->indexOf(id);
    if (source < 0) {
        fillList(path, false);
        return m_sources->count() > 0 && sourcePath() == QFileInfo(path).absoluteFilePath();
    }
    std::unique_ptr<Session> session =
        loadSession(path, m_sources->blockKB(), sessionAt(source).rawPrgKB);
    if (!session)
        return false;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    m_sources->replace(source, absolute, std::move(session), true);
    m_sources->show(source);
    emit filled(absolute);
    return true;
}

void Workbench::showSource(int source)
{
    m_sources->show(source);
}

bool Workbench::closeSource(int source)
{
    if (source < 0 || source >= sourceCount())
        return false;
    const std::string id = sourceIdAt(source);
    const auto rows = m_document->rows();
    const auto fromIt = std::count_if(rows.begin(), rows.end(), [&](const kestrom::BlockRow& row) {
        return row.source == id || (row.source.empty() && source == 0);
    });
    if (fromIt != 0 && !askYesNo(text::CloseSourceWithRows.toString().arg(fromIt).arg(
                           QFileInfo(sourcePathAt(source)).fileName())))
        return false;
    if (source == 0 && sourceCount() > 1)
        nameFirstSourceRows();
    m_document->rememberClosedSource(id, sourcePathAt(source));
    m_sources->close(source);
    return true;
}

std::optional<BlockMap> Workbench::compareShownWith(int against)
{
    const int shownIndex = m_sources->shown();
    if (shownIndex < 0 || against < 0 || against >= sourceCount() || against == shownIndex) {
        endCompare();
        return std::nullopt;
    }
    const Session& other = sessionAt(against);
    const Session& shown = session();
    BlockMap map = kestrom::mapBlocks({other.image, other.prg, other.chr},
                                      {shown.image, shown.prg, shown.chr}, m_sources->blockKB());
    const auto rowCount = static_cast<std::size_t>(m_inModel->rowCount());
    const std::size_t headerRows = rowCount - std::min(rowCount, map.blocks.size());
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
    if (sourceCount() > 0)
        outputModel().nameUnnamedRows(sourceIdAt(0));
}

void Workbench::updateInputSources()
{
    const bool several = sourceCount() > 1;
    const int shownIndex = m_sources->shown();
    m_inModel->setSourceId(several && shownIndex >= 0 ? sourceIdAt(shownIndex) : std::string());
    if (!several || shownIndex < 0) {
        m_inModel->setOtherPlaces({}, {});
        return;
    }
    // Where each block of the shown source lies in every other one, by the block map of the
    // shown source against it (CRC matches confirmed by the bytes).
    const Session& shown = session();
    const auto rowCount = static_cast<std::size_t>(m_inModel->rowCount());
    const std::size_t blockRows = std::size_t(shown.prg.count) + shown.chr.count;
    const std::size_t headerRows = rowCount - std::min(rowCount, blockRows);
    std::vector<QString> texts(rowCount);
    std::vector<QString> tips(rowCount);
    const kestrom::MapSide side{shown.image, shown.prg, shown.chr};
    for (int i = 0; i < sourceCount(); ++i) {
        if (i == shownIndex)
            continue;
        const Session& other = sessionAt(i);
        const kestrom::BlockMap map =
            kestrom::mapBlocks({other.image, other.prg, other.chr}, side, m_sources->blockKB());
        const QString id = fromUtf8(sourceIdAt(i));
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
    m_settings.setFolder(Folder::Rom, QFileInfo(path).absolutePath());
    m_settings.addRecentFile(path);
}

void Workbench::onRomNotLoaded(const QString& path, const QString& text)
{
    m_settings.removeRecentFile(QFileInfo(path).absoluteFilePath());
    message(text);
}

void Workbench::openRom()
{
    const QString path = m_questions->askOpenPath(text::OpenRomFilter.toString(),
                                                  m_settings.startFolder({Folder::Rom}));
    if (!path.isEmpty())
        fillList(path, false);
}

QString Workbench::askOutputPath(QStringView filter, QStringView suffix, const QString& suggested)
{
    if (m_document->rows().empty()) {
        message(fromUtf8(kestrom::msg::ListEmpty));
        return {};
    }
    return m_questions->askSavePath(filter.toString(), suffix.toString(), suggested);
}

bool Workbench::confirmRowsBeforeWrite()
{
    const QString check = m_document->preSaveCheck();
    return check.isEmpty() || askYesNo(check);
}

void Workbench::saveRom()
{
    if (m_document->rows().empty()) {
        message(fromUtf8(kestrom::msg::ListEmpty));
        return;
    }
    if (!confirmRowsBeforeWrite())
        return;
    const QString stem = romStem();
    // Saved ROMs go where the last one went, which is seldom the folder the ROMs come from.
    const QString folder = m_settings.startFolder({Folder::Output, Folder::Rom});
    const QString path =
        askOutputPath(text::RomFilter, text::RomSuffix,
                      stem.isEmpty() ? folder + u'/'
                                     : folder + u'/' + stem + text::SaveFileSuffixName.toString() +
                                           QStringLiteral(".nes"));
    if (path.isEmpty())
        return;
    WorkbenchMessageSink sink(*this);
    if (m_document->write(path, sink)) {
        m_settings.setFolder(Folder::Output, QFileInfo(path).absolutePath());
        m_document->markSaved();
        message(fromUtf8(kestrom::msg::SaveFileOk), QMessageBox::Information);
    } else {
        message(fromUtf8(kestrom::msg::SaveFileFailed));
    }
}

void Workbench::saveList()
{
    const QString stem = romStem();
    const QString folder = m_settings.startFolder({Folder::List, Folder::Rom});
    const QString path = askOutputPath(
        text::ListFilter, text::ListSuffix,
        stem.isEmpty() ? folder + u'/' : folder + u'/' + stem + QStringLiteral(".txt"));
    if (path.isEmpty())
        return;
    // The list records how to make the same ROM again: its sources, block size, raw PRG size
    // and output header. Rows from one source make a version 2 list, from several a version 3.
    std::vector<std::string> used;
    for (const kestrom::BlockRow& row : m_document->rows()) {
        const std::string& id =
            row.source.empty() && sourceCount() > 0 ? sourceIdAt(0) : row.source;
        if (std::find(used.begin(), used.end(), id) == used.end())
            used.push_back(id);
    }
    QStringList closed;
    for (const std::string& id : used)
        if (!id.empty() && m_sources->indexOf(id) < 0)
            closed << fromUtf8(id);
    if (!closed.isEmpty()) {
        message(text::RowsFromClosedSource.toString().arg(closed.join(QStringLiteral(", "))));
        return;
    }
    kestrom::Recipe recipe;
    kestrom::DigestError sha1Error;
    std::vector<kestrom::BlockRow> rows(m_document->rows().begin(), m_document->rows().end());
    std::string name = sourceName().toStdString();
    if (used.size() > 1) {
        name.clear();
        for (int i = 0; i < sourceCount(); ++i) {
            const Session& source = sessionAt(i);
            kestrom::Sha1Result sha1 = kestrom::romSha1(source.image);
            if (sha1.error)
                sha1Error = sha1.error;
            const QString& sourcePath = sourcePathAt(i);
            recipe.sources.push_back({sourceIdAt(i),
                                      sha1.error ? std::nullopt : std::optional(sha1.hex),
                                      source.rawPrgKB, toFsPath(sourcePath)});
            name += (i > 0 ? ", " : "") + QFileInfo(sourcePath).fileName().toStdString();
        }
    } else {
        // One source: its SHA-1 and raw PRG size, and rows that name no source.
        const int source = used.empty() || used.front().empty() ? m_sources->shown()
                                                                : m_sources->indexOf(used.front());
        if (source >= 0) {
            kestrom::Sha1Result sha1 = kestrom::romSha1(sessionAt(source).image);
            sha1Error = sha1.error;
            if (!sha1.error)
                recipe.sourceSha1 = std::move(sha1.hex);
            name = QFileInfo(sourcePathAt(source)).fileName().toStdString();
        }
        for (kestrom::BlockRow& row : rows)
            row.source.clear();
    }
    recipe.blockKB = m_sources->count() > 0 ? m_sources->blockKB() : m_blockKB;
    if (recipe.sources.empty())
        recipe.rawPrgKB = session().rawPrgKB;
    recipe.header = headerChoice();
    const kestrom::FileError error = kestrom::writeRowListFile(toFsPath(path), rows, name, &recipe);
    if (error) {
        message(fromUtf8(error.message(kestrom::msg::SaveListFailed)));
        return;
    }
    m_settings.setFolder(Folder::List, QFileInfo(path).absolutePath());
    m_document->markSaved();
    if (sha1Error)
        message(fromUtf8(kestrom::msg::ListSavedWithoutSource) + QLatin1Char('\n') +
                fromUtf8(sha1Error.message()));
    else
        message(fromUtf8(kestrom::msg::SaveListOk), QMessageBox::Information);
}

void Workbench::loadList()
{
    const QString path = m_questions->askOpenPath(
        text::ListFilter.toString(), m_settings.startFolder({Folder::List, Folder::Rom}));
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
    if (hasUnsavedRows() && !askYesNo(fromUtf8(kestrom::msg::ReplaceUnsaved)))
        return;
    const kestrom::Recipe& recipe = list.recipe;
    if (!recipe.sources.empty()) {
        // A list of several sources opens them in place of the open ones, cut at its block
        // size; the block size changes only once every source was read.
        const std::uint32_t blockKB = recipe.blockKB ? std::max(1u, *recipe.blockKB) : m_blockKB;
        if (!openListSources(recipe, blockKB))
            return;
        if (blockKB != m_blockKB) {
            m_blockKB = blockKB;
            emit blockKBChanged(m_blockKB);
        }
        m_document->applyHeaderChoice(recipe.header.value_or(headerChoice()));
        m_settings.setFolder(Folder::List, QFileInfo(path).absolutePath());
        outputModel().replaceRows(list.rows.toRows(), text::UndoLoad.toString());
        m_document->markSaved();
        return;
    }
    if (recipe.sourceSha1 && !sourcePath().isEmpty()) {
        const kestrom::Sha1Result sha1 = kestrom::romSha1(session().image);
        if (sha1.error) {
            message(fromUtf8(kestrom::msg::ListSourceNotChecked) + QLatin1Char('\n') +
                    fromUtf8(sha1.error.message()));
        } else if (*recipe.sourceSha1 != sha1.hex &&
                   !askYesNo(fromUtf8(kestrom::msg::ListFromOtherRom) +
                             text::LoadAnyway.toString())) {
            return;
        }
    }
    if (recipe.rawPrgKB && session().rawPrgKB != recipe.rawPrgKB &&
        session().image.facts.format() == kestrom::RomFormat::Raw)
        reloadWithRawPrg(*recipe.rawPrgKB);
    if (recipe.blockKB && *recipe.blockKB != m_blockKB) {
        m_blockKB = *recipe.blockKB;
        emit blockKBChanged(m_blockKB);
    }
    if (recipe.blockKB && m_sources->count() > 0 && m_sources->blockKB() != m_blockKB)
        fillList(QString(), true);
    if (recipe.header)
        m_document->applyHeaderChoice(*recipe.header);
    m_settings.setFolder(Folder::List, QFileInfo(path).absolutePath());
    outputModel().replaceRows(list.rows.toRows(), text::UndoLoad.toString());
    // The rows are those of a file on disk now: closing loses nothing.
    m_document->markSaved();
}

bool Workbench::openListSources(const Recipe& recipe, std::uint32_t blockKB)
{
    // Everything is read and checked before anything open changes, so a refusal loses nothing.
    std::vector<std::unique_ptr<Session>> sessions;
    std::vector<std::string> ids;
    QStringList paths;
    for (const kestrom::ListSource& source : recipe.sources) {
        QString path = QString::fromStdString(source.path.string());
        if (!QFileInfo(path).isFile()) {
            message(text::FindListSource.toString().arg(fromUtf8(source.id), path),
                    QMessageBox::Information);
            path = m_questions->askOpenPath(text::OpenRomFilter.toString(),
                                            QFileInfo(path).absolutePath());
            if (path.isEmpty())
                return false;
        }
        std::unique_ptr<Session> session = loadSession(path, blockKB, source.rawPrgKB);
        if (!session)
            return false;
        if (source.sha1) {
            const kestrom::Sha1Result sha1 = kestrom::romSha1(session->image);
            if (sha1.error) {
                message(fromUtf8(kestrom::msg::ListSourceNotChecked) + QLatin1Char('\n') +
                        fromUtf8(sha1.error.message()));
            } else if (*source.sha1 != sha1.hex &&
                       !askYesNo(fromUtf8(kestrom::msg::listSourceDiffers(
                                     source.id, toFsPath(path).string())) +
                                 text::LoadAnyway.toString())) {
                return false;
            }
        }
        sessions.push_back(std::move(session));
        ids.push_back(source.id);
        paths << QFileInfo(path).absoluteFilePath();
    }
    m_sources->reset(blockKB, std::move(sessions), ids, paths);
    return true;
}

void Workbench::reloadWithRawPrg(std::uint32_t rawPrgKB)
{
    const int shown = m_sources->shown();
    if (shown < 0)
        return;
    // The same file read with another PRG size: the same source.
    std::unique_ptr<Session> session =
        loadSession(sourcePath(), m_sources->blockKB(),
                    rawPrgKB != 0 ? std::optional<std::uint32_t>(rawPrgKB) : std::nullopt);
    if (!session)
        return;
    m_sources->replace(shown, sourcePath(), std::move(session), true);
    emit filled(sourcePath());
}

void Workbench::exportChips()
{
    const auto settings = m_questions->askChipExport(m_chipSettings);
    if (!settings)
        return;
    m_chipSettings = *settings;
    const QString name =
        sourceName().isEmpty() ? QStringLiteral("rom") : QFileInfo(sourceName()).completeBaseName();
    const auto confirm = [this](std::span<const std::filesystem::path> existing) {
        QString list;
        for (const auto& path : existing)
            list += QLatin1Char('\n') + QString::fromStdString(path.filename().string());
        return askYesNo(text::OverwriteFiles.toString() + list);
    };
    // Output rows come from whichever open source they name; areas are the shown source's.
    const kestrom::ChipExportResult result = kestrom::exportChips(
        settings->source == kestrom::ChipSource::Rows ? m_document->rowSources()
                                                      : RowSources(session().image),
        settings->source, m_document->rows(),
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
    const int shown = m_sources->shown();
    if (shown < 0) {
        message(text::PatchNeedsRom.toString());
        return;
    }
    const QStringList patches = m_questions->askOpenPaths(
        text::PatchFilter.toString(), m_settings.startFolder({Folder::Patch, Folder::Rom}));
    if (patches.isEmpty())
        return;
    m_settings.setFolder(Folder::Patch, QFileInfo(patches.front()).absolutePath());
    // The source the patches apply to, even if another is shown before they are saved.
    const std::string id = sourceIdAt(shown);
    const QString romPath = sourcePath();

    // The ROM file as it is on disk, patched in memory; nothing is written until every patch
    // applied.
    kestrom::ByteVector rom;
    if (const kestrom::FileError error = kestrom::readWholeFile(toFsPath(romPath), rom)) {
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

    QString folder = m_settings.folder(Folder::Output);
    if (folder.isEmpty())
        folder = QFileInfo(romPath).absolutePath();
    const QString out =
        m_questions->askSavePath(text::RomFilter.toString(), text::RomSuffix.toString(),
                                 folder + u'/' + QFileInfo(romPath).completeBaseName() +
                                     text::PatchedSuffixName.toString() + QStringLiteral(".nes"));
    if (out.isEmpty())
        return;
    WorkbenchMessageSink sink(*this);
    if (!kestrom::writeWholeFile(toFsPath(out), rom, sink))
        return;
    m_settings.setFolder(Folder::Output, QFileInfo(out).absolutePath());
    notes << text::PatchedRomWritten.toString()
                 .arg(QDir::toNativeSeparators(out))
                 .arg(rom.size())
                 .arg(fromUtf8(kestrom::crc32Hex(kestrom::Crc32(rom.data(), rom.size()))));
    message(notes.join(u'\n'), QMessageBox::Information);
    // The patched ROM is a new version of its source: rows of unchanged blocks stay valid.
    openNewVersion(id, out);
}

void Workbench::createPatch()
{
    if (sourcePath().isEmpty()) {
        message(text::PatchNeedsRom.toString());
        return;
    }
    if (m_document->rows().empty()) {
        message(fromUtf8(kestrom::msg::ListEmpty));
        return;
    }
    if (!confirmRowsBeforeWrite())
        return;
    // The target is what 保存文件 would write, rendered in memory: its refusals and size messages
    // are the writer's own.
    kestrom::ByteVector target;
    WorkbenchMessageSink sink(*this);
    if (!m_document->render(target, sink))
        return;
    kestrom::ByteVector source;
    if (const kestrom::FileError error = kestrom::readWholeFile(toFsPath(sourcePath()), source)) {
        message(fromUtf8(error.message(kestrom::msg::ReadRomFailed)));
        return;
    }

    QString folder = m_settings.folder(Folder::Patch);
    if (folder.isEmpty())
        folder = QFileInfo(sourcePath()).absolutePath();
    const QString path =
        m_questions->askSavePath(text::PatchSaveFilter.toString(), text::PatchSuffix.toString(),
                                 folder + u'/' + romStem() + u'.' + text::PatchSuffix.toString());
    if (path.isEmpty())
        return;
    m_settings.setFolder(Folder::Patch, QFileInfo(path).absolutePath());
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
