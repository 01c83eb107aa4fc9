#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
template <class T> class QFutureWatcher;

namespace kestrom {
class Emulator;
struct CompareResult;
} // namespace kestrom

namespace kestrom::ui {

class RunScreen;

// 试运行: a window of its own that runs a ROM's bytes live on the NES emulator core at 60 frames a
// second, with the keyboard as controller 1 (the keys are shown in the window), pause, single
// frame, reset and a scale of 1-4×. 与原ROM对比 runs the ROM and an original side by side for a
// number of frames off the GUI thread and shows the first difference as kestrom-cli run-compare
// reports it, with both pictures. Without a core every command is greyed out and says why.
// Frames run on the GUI thread in time slices: a frame takes well under a millisecond.
class RunWindow final : public QWidget {
    Q_OBJECT
  public:
    explicit RunWindow(QWidget* parent = nullptr);
    ~RunWindow() override;

    // The core file chosen in the program's settings (empty for none): it comes after --core and
    // KESTROM_CORE, before the install folder and the system, and is looked up again now.
    void setCoreSetting(const QString& path);
    bool hasCore() const;
    // Where the core was looked for and how to install it; empty when there is a core.
    QString missingCoreText() const { return m_missingCore; }

    // Runs `rom` (the bytes of a ROM file, header included) from power-on; `title` names it in
    // the caption. False (the reason shown in the window) when there is no core or the core
    // refuses the ROM.
    bool start(const QByteArray& rom, const QString& title);
    // The ROM that 与原ROM对比 compares with (A; the running ROM is B); empty turns it off.
    void setOriginal(const QByteArray& rom, const QString& title);
    // Runs both ROMs from power-on for the frames in the box, without input, off the GUI thread;
    // comparisonFinished() follows.
    void compareWithOriginal();

    void setPaused(bool paused);
    bool paused() const { return m_paused; }
    // Runs one frame (while paused, the 单帧 button).
    void stepFrame();
    void reset();
    void setScale(int scale);

    // The running emulator (null when none), frames run since the last start, the picture shown.
    const Emulator* emulator() const { return m_emulator.get(); }
    std::uint64_t frames() const { return m_frames; }
    QImage picture() const { return m_picture; }

    QPushButton* pauseButton() const { return m_pause; }
    QPushButton* stepButton() const { return m_step; }
    QPushButton* resetButton() const { return m_reset; }
    QComboBox* scaleBox() const { return m_scale; }
    QSpinBox* compareFramesBox() const { return m_compareFrames; }
    QPushButton* compareButton() const { return m_compare; }
    QLabel* compareLabel() const { return m_compareText; }
    QLabel* statusLabel() const { return m_status; }
    QWidget* screen() const;

    // Controller 1's buttons (bits as kestrom::pad) while the key of each is held.
    std::uint8_t heldButtons() const { return m_buttons; }
    // A key pressed or released over the window: true when it is one of the controller's.
    bool keyChanged(int key, bool down);

  signals:
    void comparisonFinished();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    bool m_fitted = false; // the first show has chosen a scale that fits the screen
    void createControls();
    void findCoreAgain();
    void updateCommands();
    void tick();
    void runFrame();
    void showFrame();
    void comparisonDone();

    QString m_coreSetting;
    QString m_corePath;
    QString m_missingCore;
    QString m_title;
    QByteArray m_rom;
    QByteArray m_original;
    QString m_originalTitle;
    std::unique_ptr<Emulator> m_emulator;
    std::uint64_t m_frames = 0;
    std::uint8_t m_buttons = 0;
    bool m_paused = false;
    QImage m_picture;
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::uint64_t m_clockFrames = 0;
    std::unique_ptr<QFutureWatcher<std::shared_ptr<CompareResult>>> m_watcher;

    RunScreen* m_screen = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_step = nullptr;
    QPushButton* m_reset = nullptr;
    QComboBox* m_scale = nullptr;
    QLabel* m_frameLabel = nullptr;
    QLabel* m_keys = nullptr;
    QLabel* m_status = nullptr;
    QSpinBox* m_compareFrames = nullptr;
    QPushButton* m_compare = nullptr;
    QLabel* m_compareText = nullptr;
    QLabel* m_pictures[3] = {nullptr, nullptr, nullptr};
};

} // namespace kestrom::ui
