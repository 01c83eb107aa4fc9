// Repainting the tile view at 8× after a scroll, over 2 MiB of CHR (131,072 tiles), in a window of
// the size the tile window takes on a 1280×800 screen. Run offscreen:
//   QT_QPA_PLATFORM=offscreen tile_view_bench [-iterations N | -median N]
#include "core/rom/tile_sources.h"
#include "ui/tiles/tile_view.h"

#include <QScrollBar>
#include <QTest>

#include <cstdint>
#include <vector>

using kestrom::ui::TileView;

class TileViewBench : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void repaintAfterScroll_data();
    void repaintAfterScroll();

  private:
    std::vector<std::uint8_t> m_chr;
};

void TileViewBench::initTestCase()
{
    m_chr.resize(2 * 1024 * 1024);
    std::uint32_t state = 8;
    for (auto& b : m_chr) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
}

void TileViewBench::repaintAfterScroll_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<bool>("grid");
    QTest::newRow("8x") << 8 << false;
    QTest::newRow("8x, grid") << 8 << true;
    QTest::newRow("1x") << 1 << false;
}

void TileViewBench::repaintAfterScroll()
{
    QFETCH(int, zoom);
    QFETCH(bool, grid);
    TileView view;
    view.resize(440, 560);
    view.setTileLayout({16, false});
    view.setZoom(zoom);
    view.setGridShown(grid);
    kestrom::TileSource source;
    source.bytes = m_chr;
    view.setSource(source);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar* bar = view.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);

    // Each round scrolls by a page somewhere in the sheet and paints the whole viewport at once.
    int step = 0;
    QBENCHMARK
    {
        step = (step + 7919) % (bar->maximum() / bar->pageStep());
        bar->setValue(step * bar->pageStep());
        view.viewport()->repaint();
    }
}

QTEST_MAIN(TileViewBench)
#include "tile_view_bench.moc"
