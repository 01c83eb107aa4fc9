// Starts as the program does, with the ROM named by argv[1], and prints how many milliseconds
// passed from the moment in KESTROM_LAUNCH_US (microseconds since the epoch, taken by the caller
// just before starting this process) to the window's first paint; then quits. With --bare in place
// of the ROM it shows an empty Qt dialog of the same size instead: the floor that Qt itself sets on
// this machine. bench/window_start.sh runs both several times.
#include "ui/app/kestrom_app.h"
#include "ui/main/kestrom_dlg.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class FirstPaint final : public QObject {
  public:
    explicit FirstPaint(QDialog& dialog) : m_dialog(dialog) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_dialog && event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            const char* launch = std::getenv("KESTROM_LAUNCH_US");
            const long long start = launch != nullptr ? std::atoll(launch) : now;
            std::printf("%.1f\n", double(now - start) / 1000.0);
            std::fflush(stdout);
            QTimer::singleShot(0, &m_dialog, [this] { m_dialog.done(0); });
        }
        return false;
    }

  private:
    QDialog& m_dialog;
    bool m_seen = false;
};

// Shows `dialog` until its first paint has been timed.
int runToFirstPaint(QDialog& dialog)
{
    FirstPaint probe(dialog);
    dialog.installEventFilter(&probe);
    dialog.exec();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) {
        QApplication app(argc, argv);
        QDialog dialog;
        dialog.resize(700, 480);
        return runToFirstPaint(dialog);
    }
    CKestromApp app(argc, argv);
    const QStringList args = CKestromApp::arguments();
    CKestromDlg dialog(args.size() > 1 ? args.at(1) : QString());
    return runToFirstPaint(dialog);
}
