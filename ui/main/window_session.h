#pragma once

#include <QString>
#include <QStringList>

namespace kestrom::ui {

class Workbench;

// What the main window opens again on its next start: the open sources (paths, in order, and the
// PRG size raw files were split at), the shown one and the header choice. The block size is the
// window's own setting. Kept in the program's settings file, written whenever one of them changes,
// so a crash loses nothing either.
class WindowSession {
  public:
    // Whether the next start opens the last session (on unless the user turned it off).
    static bool restoreOnStart();
    static void setRestoreOnStart(bool restore);

    // Records the workbench's sources, shown source and header choice.
    static void save(const Workbench& bench);
    // Opens the recorded sources at the workbench's block size, shows the recorded one and sets
    // the header choice, which counts as saved work. Files that are gone are skipped; their paths
    // are returned, for one message.
    static QStringList restore(Workbench& bench);
};

} // namespace kestrom::ui
