// The workbench's ROM database flows: choosing the file, reading it when it changed, and the
// header the database states for the loaded ROM.
#include "core/db/db_match.h"
#include "core/db/rom_database.h"
#include "core/hash/digests.h"
#include "core/rom/session.h"
#include "core/text/messages.h"
#include "ui/database_texts.h"
#include "ui/ui_texts.h"
#include "ui/workbench.h"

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

bool Workbench::chooseDatabase()
{
    const QString folder = databasePath().isEmpty()
                               ? m_settings.startFolder({WorkbenchSettings::Folder::Rom})
                               : QFileInfo(databasePath()).absolutePath();
    const QString path = m_questions->askOpenPath(text::DatabaseFilter.toString(), folder);
    if (path.isEmpty())
        return false;
    const QString stamp = fileStamp(path);
    DbError error;
    std::optional<RomDatabase> db = loadRomDatabase(toFsPath(path), error);
    if (!db) {
        message(fromUtf8(error.message(toFsPath(path))));
        return false;
    }
    m_settings.setDatabasePath(path);
    m_database = std::make_shared<const RomDatabase>(std::move(*db));
    m_databaseStamp = stamp;
    emit databaseChanged();
    return true;
}

std::shared_ptr<const RomDatabase> Workbench::database()
{
    if (databasePath().isEmpty())
        return nullptr;
    const QString stamp = fileStamp(databasePath());
    if (stamp == m_databaseStamp)
        return m_database;
    // Read again after a change; a file that is no longer a database is told once, until it
    // changes again.
    m_databaseStamp = stamp;
    m_database.reset();
    DbError error;
    std::optional<RomDatabase> db = loadRomDatabase(toFsPath(databasePath()), error);
    if (!db)
        message(fromUtf8(error.message(toFsPath(databasePath()))));
    else
        m_database = std::make_shared<const RomDatabase>(std::move(*db));
    return m_database;
}

std::optional<HeaderChoice> Workbench::headerChoiceFromDatabase()
{
    if (sourcePath().isEmpty()) {
        message(text::DatabaseNeedsRom.toString());
        return std::nullopt;
    }
    if (databasePath().isEmpty() && !chooseDatabase())
        return std::nullopt;
    const std::shared_ptr<const RomDatabase> db = database();
    if (!db)
        return std::nullopt;
    RomFileDigests rom;
    if (const DigestFileError error =
            digestRomFile(toFsPath(sourcePath()), rom, session().rawPrgKB)) {
        message(fromUtf8(error.message(msg::ReadRomFailed)));
        return std::nullopt;
    }
    const std::optional<DbMatch> match = matchRom(*db, rom);
    if (!match) {
        message(text::DatabaseNotFound.toString() + u": "_s + sourcePath(),
                QMessageBox::Information);
        return std::nullopt;
    }
    if (match->ambiguous()) {
        QStringList names;
        for (const std::uint32_t index : match->games)
            names << fromUtf8(db->games()[index].name);
        message(text::DatabaseAmbiguous.toString() + u":\n"_s + names.join(u'\n'),
                QMessageBox::Information);
        return std::nullopt;
    }
    // The database states the header's facts; the padding is for the chips and stays.
    return HeaderChoice{HeaderMode::Nes2,
                        dbHeaderEdits(db->games()[match->games.front()], HeaderMode::Nes2),
                        headerChoice().padding};
}

} // namespace kestrom::ui
