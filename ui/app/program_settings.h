#pragma once

#include <QSettings>
#include <QString>

namespace kestrom::ui {

// The program's one settings file per user, whatever the executable is called; the main window and
// the tile window keep their groups in it.
inline QSettings programSettings()
{
    return QSettings(QStringLiteral("Kestrom"), QStringLiteral("kestrom"));
}

} // namespace kestrom::ui
