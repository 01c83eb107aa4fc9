// Drives the tile window offscreen through the real main dialog: it follows the lists, shows
// exactly the decoder's indices, exports and copies them, and remembers its settings.
#include "core/nes/nes_palette.h"
#include "core/nes/tile_codec.h"
#include "core/text/messages.h"
#include "dialog_parts.h"
#include "ui/block_list_view.h"
#include "ui/kestrom_dlg.h"
#include "ui/list_ctrl_prg_in.h"
#include "ui/output_row_model.h"
#include "ui/palette_picker.h"
#include "ui/tile_view.h"
#include "ui/tile_window.h"
#include "ui/ui_texts.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <span>
#include <vector>

using namespace kestrom::ui;
using namespace Qt::StringLiterals;

namespace {

// `size` bytes that differ from tile to tile, from a seed.
QByteArray bytesOf(int size, unsigned seed)
{
    QByteArray bytes(size, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (char& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::span<const std::uint8_t> span(const QByteArray& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
}

// The image's pixel indices, rows packed, for comparison with the decoder's sheet.
std::vector<std::uint8_t> indices(const QImage& image)
{
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < image.height(); ++y)
        pixels.insert(pixels.end(), image.constScanLine(y), image.constScanLine(y) + image.width());
    return pixels;
}

QSettings settings()
{
    return QSettings(u"Kestrom"_s, u"kestrom"_s);
}

QList<QRgb> rgbTable(const kestrom::TilePalette& palette)
{
    QList<QRgb> table;
    for (std::uint32_t colour : palette)
        table << (0xFF000000u | colour);
    return table;
}

} // namespace

class TestTileWindow : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void followsTheFocusedListsCurrentRow();
    void wholeAreasAndRowsWithoutTiles();
    void hoverNamesTheTileAndItsOffsets();
    void exportAndCopyKeepTheFourColourIndices();
    void failedExportSaysSo();
    void paletteAndLayoutAreRemembered();
    void onlyTheVisibleRowsAreDrawn();

  private:
    TileWindow& openTiles();
    void focusList(QWidget* list);

    QTemporaryDir m_dir;
    QTemporaryDir m_settings;
    QString m_rom;
    QByteArray m_prg;
    QByteArray m_chr;
    std::unique_ptr<CKestromDlg> m_dlg;
    QStringList m_messages;
};

void TestTileWindow::initTestCase()
{
    // The remembered settings go to a folder of the test's own, never the user's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());

    // iNES with a trainer: 16 KiB PRG, 8 KiB CHR, so file offsets have to count both.
    m_prg = bytesOf(16 * 1024, 1);
    m_chr = bytesOf(8 * 1024, 2);
    QByteArray header("NES\x1a\x01\x01\x04\x00", 8);
    header.append(8, '\0');
    m_rom = m_dir.filePath(u"game.nes"_s);
    QFile file(m_rom);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(header + bytesOf(512, 3) + m_prg + m_chr);
}

void TestTileWindow::init()
{
    settings().clear();
    m_messages.clear();
    m_dlg = std::make_unique<CKestromDlg>(m_rom);
    m_dlg->workbench().setShowMessage(
        [this](const QString& text, QMessageBox::Icon) { m_messages << text; });
    editBlock(*m_dlg)->setText(u"4"_s);
    m_dlg->OnRecalc();
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
}

void TestTileWindow::cleanup()
{
    m_dlg.reset();
}

TileWindow& TestTileWindow::openTiles()
{
    dialogAction(*m_dlg, "actTiles")->trigger();
    TileWindow* window = m_dlg->tileWindow();
    window->setShowMessage([this](const QString& text) { m_messages << text; });
    return *window;
}

void TestTileWindow::focusList(QWidget* list)
{
    QApplication::setActiveWindow(m_dlg.get());
    list->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
}

void TestTileWindow::followsTheFocusedListsCurrentRow()
{
    TileWindow& window = openTiles();
    QVERIFY(window.isVisible());
    TileView& view = *window.view();
    QVERIFY(!view.hasTiles());

    // Input rows at 4 KiB: H, P 00-03, C 00-01. C 01 is the second half of the CHR.
    listIn(*m_dlg)->selectRow(6);
    QVERIFY(view.hasTiles());
    QCOMPARE(view.zoom(), 2);
    const QImage shown = view.sheetImage(1);
    QCOMPARE(shown.format(), QImage::Format_Indexed8);
    QCOMPARE(shown.colorTable(), rgbTable(kestrom::DefaultTilePalette));
    const QByteArray secondHalf = m_chr.mid(4096);
    const kestrom::TileLayout layout{16, false};
    QCOMPARE(shown.width(), 128);
    QCOMPARE(shown.height(), 128);
    QVERIFY(indices(shown) == kestrom::decodeTileSheet(span(secondHalf), layout));
    QVERIFY(window.sourceLabel()->text().startsWith(
        u"CHR 块 01 · 4 KiB · 256 个图块 · 文件偏移 0x"_s +
        QString::number(16 + 512 + 16384 + 4096, 16).toUpper()));

    // The output list takes over once it has the focus; its rows name their bytes by their texts.
    m_dlg->workbench().outputModel().addRows(
        m_dlg->workbench().outputModel().rowCount(),
        {{"03", "00000000", "4", "P"}, {"00", "00000000", "8", "C"}}, QString());
    focusList(listOut(*m_dlg));
    listOut(*m_dlg)->selectRow(0);
    QCOMPARE(view.source().kind, kestrom::BlockKind::Prg);
    QVERIFY(indices(view.sheetImage(1)) ==
            kestrom::decodeTileSheet(span(m_prg.mid(3 * 4096, 4096)), layout));
    listOut(*m_dlg)->selectRow(1);
    QVERIFY(indices(view.sheetImage(1)) == kestrom::decodeTileSheet(span(m_chr), layout));

    // 8×16 and 8 per row rearrange the same bytes.
    window.arrangementBox()->setCurrentIndex(1);
    window.columnsBox()->setCurrentIndex(0);
    QVERIFY(indices(view.sheetImage(1)) == kestrom::decodeTileSheet(span(m_chr), {8, true}));

    // Back in the input list, its current row is shown again.
    focusList(listIn(*m_dlg));
    QCOMPARE(view.source().regionOffset, 4096u);
}

void TestTileWindow::wholeAreasAndRowsWithoutTiles()
{
    TileWindow& window = openTiles();
    TileView& view = *window.view();
    listIn(*m_dlg)->selectRow(0);
    QVERIFY(!view.hasTiles());

    window.scopeBox()->setCurrentIndex(TileWindow::ScopePrg);
    QCOMPARE(view.source().bytes.size(), std::size_t(m_prg.size()));
    QCOMPARE(view.source().fileOffset, 16u + 512u);
    window.scopeBox()->setCurrentIndex(TileWindow::ScopeChr);
    QVERIFY(indices(view.sheetImage(1)) == kestrom::decodeTileSheet(span(m_chr), {16, false}));

    // A raw file has no CHR: the view says so instead of drawing nothing.
    const QString raw = m_dir.filePath(u"raw.bin"_s);
    QFile file(raw);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytesOf(1000, 9));
    file.close();
    listIn(*m_dlg)->FillList(raw, false);
    QVERIFY(!view.hasTiles());
    window.scopeBox()->setCurrentIndex(TileWindow::ScopePrg);
    QVERIFY(view.hasTiles());
    QCOMPARE(view.source().fileOffset, 0u);

    // A row whose block lies past the loaded data shows no tiles.
    window.scopeBox()->setCurrentIndex(TileWindow::ScopeRow);
    m_dlg->workbench().outputModel().addRows(m_dlg->workbench().outputModel().rowCount(),
                                             {{"05", "00000000", "8", "C"}}, QString());
    focusList(listOut(*m_dlg));
    listOut(*m_dlg)->selectRow(0);
    QVERIFY(!view.hasTiles());
}

void TestTileWindow::hoverNamesTheTileAndItsOffsets()
{
    TileWindow& window = openTiles();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    TileView& view = *window.view();
    listIn(*m_dlg)->selectRow(5); // C 00
    QCOMPARE(view.zoom(), 2);

    // Tile 0x13 is in row 1, column 3: at 2× its pixels start at (48, 16).
    const QPointF pos(48 + 3, 16 + 3);
    QMouseEvent move(QEvent::MouseMove, pos, view.viewport()->mapToGlobal(pos), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    const auto hover = view.tileAt(pos.toPoint());
    QVERIFY(hover);
    QCOMPARE(hover->tile, 0x13u);
    QCOMPARE(hover->offset, 0x130u);
    QCOMPARE(hover->fileOffset, 16u + 512 + 16384 + 0x130);
    QCOMPARE(window.hoverLabel()->text(), u"图块 0x13 · 块内偏移 0x130 · 文件偏移 0x4340"_s);

    // Below the last tile there is none.
    QVERIFY(!view.tileAt({4, 128 * 2 + 4}));
}

void TestTileWindow::exportAndCopyKeepTheFourColourIndices()
{
    TileWindow& window = openTiles();
    listIn(*m_dlg)->selectRow(5);
    window.palettePicker()->setCurrentEntry(1);
    window.palettePicker()->pickMasterColour(0x16);
    const kestrom::TilePalette palette{0x000000, kestrom::MasterPalette[0x16], 0xAAAAAA, 0xFFFFFF};
    QCOMPARE(window.view()->tilePalette(), palette);
    QCOMPARE(window.palettePicker()->currentEntry(), 2);

    // The picture is offered under the ROM's name and what it shows, beside the ROM.
    const QString path = m_dir.filePath(u"out/tiles.png"_s);
    QVERIFY(QDir(m_dir.path()).mkpath(u"out"_s));
    QStringList suggested;
    window.setAskSavePath([&](const QString& offered) {
        suggested << offered;
        return path;
    });
    window.exportPng();
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(suggested, QStringList{m_dir.filePath(u"game_chr_00.png"_s)});
    QImageReader reader(path);
    const QImage saved = reader.read();
    QCOMPARE(saved.format(), QImage::Format_Indexed8);
    QCOMPARE(saved.colorTable(), rgbTable(palette));
    QVERIFY(indices(saved) == kestrom::decodeTileSheet(span(m_chr.left(4096)), {16, false}));

    // On request, at the current zoom: each pixel becomes a zoom × zoom square.
    window.zoomBox()->setCurrentIndex(2);
    window.zoomedExportBox()->setChecked(true);
    window.exportPng();
    const QImage zoomed(path);
    QCOMPARE(zoomed.size(), QSize(128 * 3, 128 * 3));
    QCOMPARE(zoomed.pixelIndex(3 * 9 + 2, 3 * 17 + 1), saved.pixelIndex(9, 17));

    window.copyImage();
    const QImage copied = QGuiApplication::clipboard()->image();
    QCOMPARE(copied.size(), zoomed.size());
    QCOMPARE(copied.pixel(3 * 9, 3 * 17), saved.pixel(9, 17));

    // A whole area is named after it, in the folder the last picture went to.
    window.scopeBox()->setCurrentIndex(TileWindow::ScopePrg);
    window.exportPng();
    QCOMPARE(suggested.last(), m_dir.filePath(u"out/game_prg.png"_s));
}

void TestTileWindow::failedExportSaysSo()
{
    TileWindow& window = openTiles();
    listIn(*m_dlg)->selectRow(5);
    const QString path = m_rom + u"/tiles.png"_s; // below a file, where nothing can be created
    window.setAskSavePath([&](const QString&) { return path; });
    window.exportPng();
    QCOMPARE(m_messages, QStringList{fromUtf8(kestrom::msg::SaveImageFailed) + u": "_s + path});

    // Cancelling writes nothing and says nothing.
    m_messages.clear();
    window.setAskSavePath([](const QString&) { return QString(); });
    window.exportPng();
    QVERIFY(m_messages.isEmpty());
}

void TestTileWindow::paletteAndLayoutAreRemembered()
{
    {
        TileWindow& window = openTiles();
        window.palettePicker()->applyPreset(2);
        window.zoomBox()->setCurrentIndex(4);
        window.columnsBox()->setCurrentIndex(2);
        window.arrangementBox()->setCurrentIndex(1);
        window.gridBox()->setChecked(true);
    }
    m_dlg = std::make_unique<CKestromDlg>(m_rom);
    TileWindow& window = openTiles();
    const kestrom::TilePalette nesGreys{kestrom::MasterPalette[0x0F], kestrom::MasterPalette[0x00],
                                        kestrom::MasterPalette[0x10], kestrom::MasterPalette[0x30]};
    QCOMPARE(window.view()->tilePalette(), nesGreys);
    QCOMPARE(window.view()->zoom(), 5);
    QCOMPARE(window.view()->tileLayout(), (kestrom::TileLayout{32, true}));
    QVERIFY(window.view()->gridShown());
    QVERIFY(QFile::exists(settings().fileName()));
    QVERIFY(settings().fileName().startsWith(m_settings.path()));
}

void TestTileWindow::onlyTheVisibleRowsAreDrawn()
{
    // The view at 8× over the whole PRG: scrolling to the end draws the last tiles, and a grab of
    // the viewport equals the export at the same zoom at that place.
    TileWindow& window = openTiles();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.scopeBox()->setCurrentIndex(TileWindow::ScopePrg);
    window.zoomBox()->setCurrentIndex(7);
    TileView& view = *window.view();
    QScrollBar* bar = view.verticalScrollBar();
    QCOMPARE(bar->maximum() + bar->pageStep(), 16384 / 16 / 16 * 8 * 8);
    bar->setValue(bar->maximum());
    const QImage grab = view.viewport()->grab().toImage();
    const QImage whole = view.sheetImage(8);
    const int top = bar->value();
    for (int y = 0; y < grab.height(); y += 7)
        for (int x = 0; x < std::min(grab.width(), whole.width()); x += 5)
            QCOMPARE(QColor(grab.pixel(x, y)).rgb(), whole.pixel(x, top + y));
}

QTEST_MAIN(TestTileWindow)
#include "tst_tile_window.moc"
