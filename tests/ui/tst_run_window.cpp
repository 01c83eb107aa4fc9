// Drives the 试运行 window offscreen on the real emulator core: the keyboard reaches the ROM as
// controller 1, pause, single frame and scale work, 与原ROM对比 reports the first difference as
// the CLI does, and without a core every command is greyed out with the reason as its tooltip.
#include "core/run/core_lookup.h"
#include "core/run/emulator.h"
#include "ui/run/run_window.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrom::ui;

namespace {

QByteArray padRom()
{
    QFile file(QStringLiteral(KESTROM_PAD_ROM));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the test ROM");
    return file.readAll();
}

// The test ROM with the immediate of "lda #$21; sta $20" changed, which shows from a known frame.
QByteArray changedRom()
{
    QByteArray rom = padRom();
    const qsizetype at = rom.indexOf(QByteArray::fromHex("a9218520"));
    if (at < 0)
        qFatal("the test ROM has no lda #$21; sta $20");
    rom[at + 1] = char(0x16);
    return rom;
}

// Tests that run ROMs need the core: skipped on a developer's machine without one, failed in CI.
bool coreAvailable()
{
    const kestrom::CoreSearch search = kestrom::findCore({});
    if (search.core)
        return true;
    if (qgetenv("CI") == "true")
        qFatal("%s", kestrom::missingCoreMessage(search).c_str());
    return false;
}

#define REQUIRE_CORE()                                                                             \
    do {                                                                                           \
        if (!coreAvailable())                                                                      \
            QSKIP("no emulator core (scripts/install-deps.sh run installs one)");                  \
    } while (false)

// Saves what the window shows when KESTROM_TEST_SHOTS names a folder (to look at by eye).
void saveShot(QWidget& window, const char* name)
{
    const QString folder = qEnvironmentVariable("KESTROM_TEST_SHOTS");
    if (folder.isEmpty())
        return;
    // The layout takes in the last texts first.
    QTest::qWait(50);
    window.grab().save(folder + QLatin1Char('/') + QLatin1String(name));
}

} // namespace

class TestRunWindow : public QObject {
    Q_OBJECT
  private slots:
    void withoutACoreEveryCommandIsGreyedWithTheReason()
    {
        QTemporaryDir dir;
        const QByteArray missing = (dir.path() + QStringLiteral("/nestopia_libretro.so")).toUtf8();
        qputenv("KESTROM_CORE", missing);
        RunWindow window;
        QVERIFY(!window.hasCore());
        QVERIFY(!window.start(padRom(), QStringLiteral("pad.nes")));
        window.setOriginal(changedRom(), QStringLiteral("orig.nes"));
        for (QWidget* command : {static_cast<QWidget*>(window.pauseButton()),
                                 static_cast<QWidget*>(window.stepButton()),
                                 static_cast<QWidget*>(window.resetButton()),
                                 static_cast<QWidget*>(window.compareButton())}) {
            QVERIFY(!command->isEnabled());
            QCOMPARE(command->toolTip(), window.missingCoreText());
        }
        QVERIFY(window.missingCoreText().contains(QString::fromUtf8(missing)));
        QVERIFY(
            window.missingCoreText().contains(QStringLiteral("apt-get install libretro-nestopia")));
        QVERIFY(window.statusLabel()->text().contains(QStringLiteral("找不到NES模拟器核心")));
        window.show();
        saveShot(window, "run_window_no_core.png");
        qunsetenv("KESTROM_CORE");
    }

    void theKeyboardIsControllerOneAndTheWindowRunsLive()
    {
        REQUIRE_CORE();
        RunWindow window;
        window.show();
        QVERIFY(window.start(padRom(), QStringLiteral("pad.nes")));
        QCOMPARE(window.windowTitle(), QStringLiteral("试运行 - pad.nes"));
        // Live at 60 frames a second, on the GUI thread's time slices.
        QTRY_VERIFY_WITH_TIMEOUT(window.frames() >= 20, 5000);

        QTest::mouseClick(window.pauseButton(), Qt::LeftButton);
        QVERIFY(window.paused());
        QVERIFY(window.stepButton()->isEnabled());
        const std::uint64_t before = window.frames();
        QTest::qWait(100);
        QCOMPARE(window.frames(), before);
        QTest::mouseClick(window.stepButton(), Qt::LeftButton);
        QCOMPARE(window.frames(), before + 1);

        const auto ram = [&] { return window.emulator()->systemRam(); };
        QCOMPARE(int(ram()[0x11]), 0x00);
        QTest::keyPress(window.screen(), Qt::Key_Return);
        QTest::keyPress(window.screen(), Qt::Key_X);
        QCOMPARE(int(window.heldButtons()), 0x09);
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(window.stepButton(), Qt::LeftButton);
        QCOMPARE(int(ram()[0x10]), 0x09); // Start and A, as the ROM read them
        QCOMPARE(int(ram()[0x11]), 0x42);
        QTest::keyRelease(window.screen(), Qt::Key_Return);
        QTest::keyRelease(window.screen(), Qt::Key_X);
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(window.stepButton(), Qt::LeftButton);
        QCOMPARE(int(ram()[0x10]), 0x00);
        QVERIFY(!window.picture().isNull());

        window.scaleBox()->setCurrentIndex(3);
        QCOMPARE(window.screen()->size(), QSize(1024, 960));
        window.scaleBox()->setCurrentIndex(0);
        QCOMPARE(window.screen()->size(), QSize(256, 240));
        saveShot(window, "run_window.png");
    }

    void comparingWithTheOriginalShowsTheFirstDifference()
    {
        REQUIRE_CORE();
        RunWindow window;
        window.show();
        QVERIFY(!window.compareButton()->isEnabled());
        QVERIFY(window.start(changedRom(), QStringLiteral("changed.nes")));
        window.setPaused(true);
        window.setOriginal(padRom(), QStringLiteral("pad.nes"));
        QVERIFY(window.compareButton()->isEnabled());
        window.compareFramesBox()->setValue(120);
        QSignalSpy finished(&window, &RunWindow::comparisonFinished);
        QTest::mouseClick(window.compareButton(), Qt::LeftButton);
        QVERIFY(!window.compareButton()->isEnabled());
        QVERIFY(finished.wait(30000));
        const QString text = window.compareLabel()->text();
        QVERIFY2(text.contains(QStringLiteral("帧首次不同")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("$0020")), qPrintable(text));
        for (int i = 0; i < 3; ++i) {
            const auto* picture =
                window.findChild<QLabel*>(QStringLiteral("comparePicture%1").arg(i));
            QVERIFY(picture != nullptr);
            QVERIFY(!picture->pixmap().isNull());
        }
        saveShot(window, "run_compare.png");

        window.setOriginal(changedRom(), QStringLiteral("changed.nes"));
        QTest::mouseClick(window.compareButton(), Qt::LeftButton);
        QVERIFY(finished.wait(30000));
        QCOMPARE(window.compareLabel()->text(), QStringLiteral("相同: 120 帧的画面和RAM都相同"));
    }
};

QTEST_MAIN(TestRunWindow)
#include "tst_run_window.moc"
