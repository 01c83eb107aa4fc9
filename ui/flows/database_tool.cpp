#include "ui/flows/database_tool.h"
#include "core/db/db_match.h"
#include "core/db/rom_database.h"
#include "core/facts/rom_digests.h"
#include "core/rom/session.h"
#include "core/text/messages.h"
#include "ui/info/database_texts.h"
#include "ui/main/workbench.h"
#include "ui/widgets/ui_texts.h"

#include <QDateTime>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace kestrom::ui {

namespace {

// What tells a changed database file from the one read: its size and time of change.
QString fileStamp(const QString& path)
{
    const QFileInfo info(path);
    return QString::number(info.size()) + u' ' +
           QString::number(info.lastModified().toMSecsSinceEpoch());
}

} // namespace

bool DatabaseTool::choose()
{
    const QString folder = m_bench.databasePath().isEmpty()
                               ? m_bench.settings().startFolder({WorkbenchSettings::Folder::Rom})
                               : QFileInfo(m_bench.databasePath()).absolutePath();
    const QString path = m_bench.questions().askOpenPath(text::DatabaseFilter.toString(), folder);
    if (path.isEmpty())
        return false;
    const QString stamp = fileStamp(path);
    DbError error;
    std::optional<RomDatabase> db = loadRomDatabase(toFsPath(path), error);
    if (!db) {
        m_bench.message(fromUtf8(error.message(toFsPath(path))));
        return false;
    }
    m_bench.settings().setDatabasePath(path);
    m_database = std::make_shared<const RomDatabase>(std::move(*db));
    m_databaseStamp = stamp;
    emit m_bench.databaseChanged();
    return true;
}

std::shared_ptr<const RomDatabase> DatabaseTool::database()
{
    if (m_bench.databasePath().isEmpty())
        return nullptr;
    const QString stamp = fileStamp(m_bench.databasePath());
    if (stamp == m_databaseStamp)
        return m_database;
    // Read again after a change; a file that is no longer a database is told once, until it
    // changes again.
    m_databaseStamp = stamp;
    m_database.reset();
    DbError error;
    std::optional<RomDatabase> db = loadRomDatabase(toFsPath(m_bench.databasePath()), error);
    if (!db)
        m_bench.message(fromUtf8(error.message(toFsPath(m_bench.databasePath()))));
    else
        m_database = std::make_shared<const RomDatabase>(std::move(*db));
    return m_database;
}

std::optional<HeaderChoice> DatabaseTool::headerChoice()
{
    if (m_bench.sourcePath().isEmpty()) {
        m_bench.message(text::DatabaseNeedsRom.toString());
        return std::nullopt;
    }
    if (m_bench.databasePath().isEmpty() && !choose())
        return std::nullopt;
    const std::shared_ptr<const RomDatabase> db = database();
    if (!db)
        return std::nullopt;
    RomFileDigests rom;
    if (const DigestFileError error =
            digestRomFile(toFsPath(m_bench.sourcePath()), rom, m_bench.session().rawPrgKB)) {
        m_bench.message(fromUtf8(error.message(msg::ReadRomFailed)));
        return std::nullopt;
    }
    const std::optional<DbMatch> match = matchRom(*db, rom);
    if (!match) {
        m_bench.message(text::DatabaseNotFound.toString() + u": "_s + m_bench.sourcePath(),
                        QMessageBox::Information);
        return std::nullopt;
    }
    if (match->ambiguous()) {
        QStringList names;
        for (const std::uint32_t index : match->games)
            names << fromUtf8(db->games()[index].name);
        m_bench.message(text::DatabaseAmbiguous.toString() + u":\n"_s + names.join(u'\n'),
                        QMessageBox::Information);
        return std::nullopt;
    }
    // The database states the header's facts; the padding is for the chips and stays.
    return HeaderChoice{HeaderMode::Nes2,
                        dbHeaderEdits(db->games()[match->games.front()], HeaderMode::Nes2),
                        m_bench.headerChoice().padding};
}

} // namespace kestrom::ui
