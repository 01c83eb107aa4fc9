#include "ui/flows/workbench_settings.h"

#include <QDir>

namespace kestrom::ui {

namespace {

const QString RecentKey = QStringLiteral("files/recent");
const QString DatabaseKey = QStringLiteral("files/database");

} // namespace

WorkbenchSettings::WorkbenchSettings()
{
    const QSettings store = programSettings();
    for (const Folder which :
         {Folder::Rom, Folder::List, Folder::Output, Folder::Patch, Folder::TileImage})
        m_folders[int(which)] = store.value(key(which)).toString();
    m_recent = store.value(RecentKey).toStringList().mid(0, MaxRecentFiles);
    m_databasePath = store.value(DatabaseKey).toString();
}

QString WorkbenchSettings::key(Folder which)
{
    switch (which) {
    case Folder::Rom:
        return QStringLiteral("folders/rom");
    case Folder::List:
        return QStringLiteral("folders/list");
    case Folder::Output:
        return QStringLiteral("folders/output");
    case Folder::Patch:
        return QStringLiteral("folders/patch");
    case Folder::TileImage:
        break;
    }
    return QStringLiteral("folders/tileImage");
}

QString WorkbenchSettings::folder(Folder which) const
{
    return m_folders[int(which)];
}

void WorkbenchSettings::setFolder(Folder which, const QString& folder)
{
    if (m_folders[int(which)] == folder)
        return;
    m_folders[int(which)] = folder;
    programSettings().setValue(key(which), folder);
}

QString WorkbenchSettings::startFolder(std::initializer_list<Folder> order) const
{
    for (const Folder which : order)
        if (!folder(which).isEmpty())
            return folder(which);
    return QDir::homePath();
}

void WorkbenchSettings::addRecentFile(const QString& path)
{
    m_recent.removeAll(path);
    m_recent.prepend(path);
    while (m_recent.size() > MaxRecentFiles)
        m_recent.removeLast();
    storeRecent();
}

bool WorkbenchSettings::removeRecentFile(const QString& path)
{
    if (m_recent.removeAll(path) == 0)
        return false;
    storeRecent();
    return true;
}

void WorkbenchSettings::clearRecentFiles()
{
    m_recent.clear();
    storeRecent();
}

void WorkbenchSettings::setDatabasePath(const QString& path)
{
    m_databasePath = path;
    programSettings().setValue(DatabaseKey, path);
}

void WorkbenchSettings::storeRecent() const
{
    programSettings().setValue(RecentKey, m_recent);
}

} // namespace kestrom::ui
