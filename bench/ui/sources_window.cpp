// The window with eight 4 MiB ROMs open side by side: its resident memory once they are all open
// and catalogued at 1 KiB blocks (4,096 rows each), and the time to show another source in the
// input list, painted, as the median of switches through all eight. Prints both; the ROM files are
// made by bench/window_sources.sh and named on the command line.
#include "ui/app/kestrom_app.h"
#include "ui/main/kestrom_dlg.h"
#include "ui/main/workbench.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The process's resident memory in MiB, from /proc/self/status.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    CKestromApp app(argc, argv);
    QStringList roms = CKestromApp::arguments().mid(1);
    if (roms.isEmpty()) {
        std::fprintf(stderr, "usage: sources_window ROM...\n");
        return 2;
    }
    CKestromDlg dialog;
    kestrom::ui::Workbench& bench = dialog.workbench();
    dialog.show();
    QTimer::singleShot(0, &dialog, [&] {
        QCoreApplication::processEvents();
        bench.setBlockKB(1);
        for (const QString& rom : roms)
            bench.addSource(rom);
        QCoreApplication::processEvents();
        const double resident = residentMiB();

        std::vector<double> switches;
        for (int round = 0; round < 3; ++round) {
            for (int source = 0; source < bench.sourceCount(); ++source) {
                QElapsedTimer timer;
                timer.start();
                bench.showSource(source);
                dialog.repaint();
                QCoreApplication::processEvents();
                switches.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
        }
        std::sort(switches.begin(), switches.end());
        const auto at = [&](double q) { return switches[std::size_t(q * (switches.size() - 1))]; };
        std::printf("sources open: %d\nresident: %.1f MiB\n", bench.sourceCount(), resident);
        std::printf("switch: median %.1f ms (IQR %.1f–%.1f ms, %zu switches)\n", at(0.5), at(0.25),
                    at(0.75), switches.size());
        bench.setAskYesNo([](const QString&) { return true; });
        dialog.done(0);
    });
    return dialog.exec();
}
