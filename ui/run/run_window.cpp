#include "ui/run/run_window.h"

#include "core/run/core_lookup.h"
#include "core/run/emulator.h"
#include "core/run/movie.h"
#include "core/run/playback.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <span>
#include <vector>

namespace kestrom::ui {

namespace {

// The NES (NTSC) frame rate.
constexpr double FramesPerSecond = 60.0988;
// After a stall (the window was busy or hidden) the emulation skips ahead rather than racing.
constexpr std::uint64_t MostFramesPerTick = 4;

std::span<const std::uint8_t> bytesOf(const QByteArray& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

QImage frameImage(std::span<const std::uint32_t> pixels)
{
    QImage image(FrameWidth, FrameHeight, QImage::Format_RGB32);
    for (int y = 0; y < FrameHeight; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < FrameWidth; ++x)
            line[x] = pixels[std::size_t(y) * FrameWidth + x] | 0xFF000000u;
    }
    return image;
}

} // namespace

// The emulator's picture at the chosen scale; it takes the keyboard for controller 1.
class RunScreen final : public QWidget {
  public:
    explicit RunScreen(RunWindow& window) : QWidget(&window), m_window(window)
    {
        setObjectName(QStringLiteral("runScreen"));
        setFocusPolicy(Qt::StrongFocus);
        setScale(2);
    }
    void setScale(int scale)
    {
        setFixedSize(FrameWidth * scale, FrameHeight * scale);
        update();
    }
    void setPicture(const QImage& picture)
    {
        m_picture = picture;
        update();
    }
    void setMessage(const QString& message)
    {
        m_message = message;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (!m_picture.isNull())
            painter.drawImage(rect(), m_picture);
        if (!m_message.isEmpty()) {
            painter.setPen(Qt::white);
            painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                             m_message);
        }
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->isAutoRepeat() || !m_window.keyChanged(event->key(), true))
            QWidget::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override
    {
        if (event->isAutoRepeat() || !m_window.keyChanged(event->key(), false))
            QWidget::keyReleaseEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        // Keys released elsewhere never reach the screen: let go of every button.
        for (const int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_X,
                              Qt::Key_Z, Qt::Key_Return, Qt::Key_Shift})
            m_window.keyChanged(key, false);
        QWidget::focusOutEvent(event);
    }

  private:
    RunWindow& m_window;
    QImage m_picture;
    QString m_message;
};

RunWindow::RunWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("runWindow"));
    setWindowTitle(QStringLiteral("试运行"));
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &RunWindow::tick);
    createControls();
    findCoreAgain();
}

RunWindow::~RunWindow()
{
    m_timer.stop();
    if (m_watcher)
        m_watcher->waitForFinished();
}

QWidget* RunWindow::screen() const
{
    return m_screen;
}

void RunWindow::createControls()
{
    auto* layout = new QVBoxLayout(this);
    // The window never squeezes the screen under its own size.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    auto* commands = new QHBoxLayout;
    m_pause = new QPushButton(QStringLiteral("暂停"), this);
    m_pause->setObjectName(QStringLiteral("pauseButton"));
    m_pause->setCheckable(true);
    m_step = new QPushButton(QStringLiteral("单帧"), this);
    m_step->setObjectName(QStringLiteral("stepButton"));
    m_reset = new QPushButton(QStringLiteral("复位"), this);
    m_reset->setObjectName(QStringLiteral("resetButton"));
    m_scale = new QComboBox(this);
    m_scale->setObjectName(QStringLiteral("scaleBox"));
    for (int scale = 1; scale <= 4; ++scale)
        m_scale->addItem(QStringLiteral("%1×").arg(scale), scale);
    m_scale->setCurrentIndex(1);
    m_frameLabel = new QLabel(this);
    m_frameLabel->setObjectName(QStringLiteral("frameLabel"));
    // The keyboard stays with the screen: the commands take no focus.
    for (QWidget* widget : {static_cast<QWidget*>(m_pause), static_cast<QWidget*>(m_step),
                            static_cast<QWidget*>(m_reset), static_cast<QWidget*>(m_scale)})
        widget->setFocusPolicy(Qt::NoFocus);
    commands->addWidget(m_pause);
    commands->addWidget(m_step);
    commands->addWidget(m_reset);
    commands->addWidget(new QLabel(QStringLiteral("缩放"), this));
    commands->addWidget(m_scale);
    commands->addStretch();
    commands->addWidget(m_frameLabel);
    layout->addLayout(commands);

    m_screen = new RunScreen(*this);
    layout->addWidget(m_screen, 0, Qt::AlignHCenter);
    m_keys = new QLabel(QStringLiteral("手柄1: 方向键 = 十字键    X = A    Z = B    "
                                       "Enter = Start    Shift = Select    (没有声音)"),
                        this);
    m_keys->setObjectName(QStringLiteral("keysLabel"));
    layout->addWidget(m_keys);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_status);

    auto* compareBox = new QGroupBox(QStringLiteral("与原ROM对比"), this);
    auto* compareLayout = new QVBoxLayout(compareBox);
    auto* compareLine = new QHBoxLayout;
    m_compareFrames = new QSpinBox(compareBox);
    m_compareFrames->setObjectName(QStringLiteral("compareFramesBox"));
    m_compareFrames->setRange(1, 100000);
    m_compareFrames->setValue(1800);
    m_compare = new QPushButton(QStringLiteral("与原ROM对比"), compareBox);
    m_compare->setObjectName(QStringLiteral("compareButton"));
    compareLine->addWidget(new QLabel(QStringLiteral("帧数"), compareBox));
    compareLine->addWidget(m_compareFrames);
    compareLine->addWidget(m_compare);
    compareLine->addStretch();
    compareLayout->addLayout(compareLine);
    m_compareText = new QLabel(compareBox);
    m_compareText->setObjectName(QStringLiteral("compareLabel"));
    m_compareText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_compareText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    compareLayout->addWidget(m_compareText);
    auto* pictures = new QHBoxLayout;
    const QString captions[3] = {QStringLiteral("原ROM (A)"), QStringLiteral("试运行的ROM (B)"),
                                 QStringLiteral("差异 (红色)")};
    for (int i = 0; i < 3; ++i) {
        auto* column = new QVBoxLayout;
        column->addWidget(new QLabel(captions[i], compareBox));
        m_pictures[i] = new QLabel(compareBox);
        m_pictures[i]->setObjectName(QStringLiteral("comparePicture%1").arg(i));
        m_pictures[i]->setFixedSize(FrameWidth, FrameHeight);
        m_pictures[i]->setStyleSheet(QStringLiteral("background: black"));
        column->addWidget(m_pictures[i]);
        pictures->addLayout(column);
    }
    compareLayout->addLayout(pictures);
    layout->addWidget(compareBox);

    connect(m_pause, &QPushButton::toggled, this, &RunWindow::setPaused);
    connect(m_step, &QPushButton::clicked, this, &RunWindow::stepFrame);
    connect(m_reset, &QPushButton::clicked, this, &RunWindow::reset);
    connect(m_scale, &QComboBox::currentIndexChanged, this,
            [this](int index) { setScale(m_scale->itemData(index).toInt()); });
    connect(m_compare, &QPushButton::clicked, this, &RunWindow::compareWithOriginal);
}

void RunWindow::setCoreSetting(const QString& path)
{
    m_coreSetting = path;
    findCoreAgain();
}

bool RunWindow::hasCore() const
{
    return !m_corePath.isEmpty();
}

void RunWindow::findCoreAgain()
{
    CoreChoice choice;
    if (!m_coreSetting.isEmpty())
        choice.setting = std::filesystem::path(m_coreSetting.toStdString());
    const CoreSearch search = findCore(choice);
    m_corePath = search.core ? QString::fromStdString(search.core->string()) : QString();
    m_missingCore = search.core ? QString() : QString::fromStdString(missingCoreMessage(search));
    if (!hasCore()) {
        m_timer.stop();
        m_emulator.reset();
        // The whole text, selectable, goes below the screen; the screen says it in short.
        m_screen->setMessage(QStringLiteral("没有NES模拟器核心，无法试运行"));
        m_status->setText(m_missingCore);
    }
    updateCommands();
}

void RunWindow::updateCommands()
{
    const bool running = hasCore() && m_emulator != nullptr;
    const bool comparing = m_watcher != nullptr;
    for (QWidget* widget : {static_cast<QWidget*>(m_pause), static_cast<QWidget*>(m_reset)})
        widget->setEnabled(running);
    m_step->setEnabled(running && m_paused);
    m_compare->setEnabled(hasCore() && !m_rom.isEmpty() && !m_original.isEmpty() && !comparing);
    m_compareFrames->setEnabled(hasCore());
    // Without a core every command says why it is greyed out.
    for (QWidget* widget : {static_cast<QWidget*>(m_pause), static_cast<QWidget*>(m_step),
                            static_cast<QWidget*>(m_reset), static_cast<QWidget*>(m_compare),
                            static_cast<QWidget*>(m_compareFrames)})
        widget->setToolTip(m_missingCore);
    if (hasCore()) {
        m_compare->setToolTip(m_original.isEmpty()
                                  ? QStringLiteral("没有可对比的原ROM")
                                  : QStringLiteral("从开机起同时运行原ROM和这个ROM, "
                                                   "每帧比较画面和内存"));
    }
    m_frameLabel->setText(QStringLiteral("帧: %1").arg(m_frames));
}

bool RunWindow::start(const QByteArray& rom, const QString& title)
{
    m_timer.stop();
    m_rom = rom;
    m_title = title;
    setWindowTitle(title.isEmpty() ? QStringLiteral("试运行")
                                   : QStringLiteral("试运行 - ") + title);
    m_frames = 0;
    m_picture = QImage();
    m_screen->setPicture(m_picture);
    if (!hasCore()) {
        updateCommands();
        return false;
    }
    std::string error;
    if (m_emulator == nullptr)
        m_emulator = Emulator::open(m_corePath.toStdString(), error);
    if (m_emulator == nullptr || !m_emulator->load(bytesOf(rom), error)) {
        m_emulator.reset();
        const QString text = QString::fromStdString(error);
        m_screen->setMessage(text);
        m_status->setText(text);
        updateCommands();
        return false;
    }
    m_screen->setMessage(QString());
    m_status->setText(QString());
    m_clock.start();
    m_clockFrames = 0;
    if (!m_paused)
        m_timer.start();
    updateCommands();
    return true;
}

void RunWindow::setOriginal(const QByteArray& rom, const QString& title)
{
    m_original = rom;
    m_originalTitle = title;
    updateCommands();
}

void RunWindow::setPaused(bool paused)
{
    m_paused = paused;
    if (m_pause->isChecked() != paused)
        m_pause->setChecked(paused);
    m_pause->setText(paused ? QStringLiteral("继续") : QStringLiteral("暂停"));
    if (paused) {
        m_timer.stop();
    } else if (m_emulator != nullptr) {
        m_clock.start();
        m_clockFrames = 0;
        m_timer.start();
    }
    updateCommands();
}

void RunWindow::stepFrame()
{
    if (m_emulator == nullptr)
        return;
    runFrame();
    showFrame();
}

void RunWindow::reset()
{
    if (m_emulator == nullptr)
        return;
    m_emulator->reset();
}

void RunWindow::setScale(int scale)
{
    scale = std::clamp(scale, 1, 4);
    if (m_scale->currentData().toInt() != scale)
        m_scale->setCurrentIndex(scale - 1);
    m_screen->setScale(scale);
    adjustSize();
}

bool RunWindow::keyChanged(int key, bool down)
{
    std::uint8_t bit = 0;
    switch (key) {
    case Qt::Key_X:
        bit = pad::A;
        break;
    case Qt::Key_Z:
        bit = pad::B;
        break;
    case Qt::Key_Shift:
        bit = pad::Select;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        bit = pad::Start;
        break;
    case Qt::Key_Up:
        bit = pad::Up;
        break;
    case Qt::Key_Down:
        bit = pad::Down;
        break;
    case Qt::Key_Left:
        bit = pad::Left;
        break;
    case Qt::Key_Right:
        bit = pad::Right;
        break;
    default:
        return false;
    }
    m_buttons = down ? std::uint8_t(m_buttons | bit) : std::uint8_t(m_buttons & ~bit);
    return true;
}

void RunWindow::tick()
{
    if (m_emulator == nullptr || m_paused)
        return;
    const auto due = std::uint64_t(double(m_clock.nsecsElapsed()) * FramesPerSecond / 1e9);
    if (due <= m_clockFrames)
        return;
    std::uint64_t count = due - m_clockFrames;
    if (count > MostFramesPerTick) {
        m_clockFrames = due - MostFramesPerTick;
        count = MostFramesPerTick;
    }
    for (std::uint64_t i = 0; i < count; ++i)
        runFrame();
    m_clockFrames += count;
    showFrame();
}

void RunWindow::runFrame()
{
    m_emulator->setPads(m_buttons, 0);
    m_emulator->runFrame();
    ++m_frames;
}

void RunWindow::showFrame()
{
    m_picture = frameImage(m_emulator->frame());
    m_screen->setPicture(m_picture);
    m_frameLabel->setText(QStringLiteral("帧: %1").arg(m_frames));
}

void RunWindow::compareWithOriginal()
{
    if (!hasCore() || m_rom.isEmpty() || m_original.isEmpty() || m_watcher != nullptr)
        return;
    m_compareText->setText(QStringLiteral("正在对比…"));
    m_watcher = std::make_unique<QFutureWatcher<std::shared_ptr<CompareResult>>>();
    connect(m_watcher.get(), &QFutureWatcherBase::finished, this, &RunWindow::comparisonDone);
    const std::string core = m_corePath.toStdString();
    const QByteArray a = m_original;
    const QByteArray b = m_rom;
    const auto frames = std::uint64_t(m_compareFrames->value());
    m_watcher->setFuture(QtConcurrent::run([core, a, b, frames] {
        return std::make_shared<CompareResult>(
            compareRoms(core, bytesOf(a), bytesOf(b), nullptr, frames));
    }));
    updateCommands();
}

void RunWindow::comparisonDone()
{
    const std::shared_ptr<CompareResult> result = m_watcher->result();
    m_watcher.reset();
    if (!result->ran()) {
        QString text;
        const QString names[2] = {m_originalTitle, m_title};
        for (int i = 0; i < 2; ++i)
            if (!result->sides[i].error.empty())
                text += QString::fromStdString(result->sides[i].error) + QStringLiteral(": ") +
                        names[i] + QLatin1Char('\n');
        m_compareText->setText(text.trimmed());
    } else {
        m_compareText->setText(
            QString::fromStdString(describeComparison(result->difference, result->frames))
                .trimmed());
        const std::vector<std::uint32_t>& a = result->sides[0].picture;
        const std::vector<std::uint32_t>& b = result->sides[1].picture;
        m_pictures[0]->setPixmap(QPixmap::fromImage(frameImage(a)));
        m_pictures[1]->setPixmap(QPixmap::fromImage(frameImage(b)));
        const std::vector<std::uint32_t> marks = differencePicture(a, b);
        m_pictures[2]->setPixmap(QPixmap::fromImage(frameImage(marks)));
    }
    updateCommands();
    emit comparisonFinished();
}

void RunWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The first time it shows, the window takes a scale at which it fits on its screen.
    if (!m_fitted) {
        m_fitted = true;
        if (const QScreen* on = QWidget::screen()) {
            const int room = on->availableGeometry().height();
            for (int scale = m_scale->currentData().toInt();
                 scale > 1 && sizeHint().height() > room; --scale)
                setScale(scale - 1);
        }
    }
    m_screen->setFocus();
    if (m_emulator != nullptr && !m_paused && !m_timer.isActive()) {
        m_clock.start();
        m_clockFrames = 0;
        m_timer.start();
    }
}

void RunWindow::closeEvent(QCloseEvent* event)
{
    // A closed window runs nothing; showing it again goes on where it stopped.
    m_timer.stop();
    QWidget::closeEvent(event);
}

} // namespace kestrom::ui
