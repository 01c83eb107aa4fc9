#include "ui/tiles/tile_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstring>

namespace kestrom::ui {

namespace {

QList<QRgb> colourTable(const TilePalette& palette)
{
    QList<QRgb> table;
    for (std::uint32_t colour : palette)
        table.push_back(
            qRgb(int(colour >> 16) & 0xFF, int(colour >> 8) & 0xFF, int(colour) & 0xFF));
    return table;
}

// Decodes bands [first, first + count) into a new indexed image of the sheet's width.
QImage decodeBands(const TileSource& source, TileLayout layout, const TileSheetShape& shape,
                   std::size_t first, std::size_t count, const TilePalette& palette)
{
    QImage image(int(shape.width), int(count * shape.bandHeight), QImage::Format_Indexed8);
    if (image.isNull())
        return image;
    image.setColorTable(colourTable(palette));
    decodeTileBands(source.bytes, layout, first, count, image.bits(),
                    std::size_t(image.bytesPerLine()));
    return image;
}

} // namespace

TileView::TileView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // Every paint covers the whole viewport itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setSingleStep(8);
    verticalScrollBar()->setSingleStep(16);
}

void TileView::setSource(const TileSource& source)
{
    const bool sameStart =
        m_hasSource && source.kind == m_source.kind && source.regionOffset == m_source.regionOffset;
    m_source = source;
    m_hasSource = true;
    m_placeholder.clear();
    updateScrollBars();
    // A new block starts at its top; the same block shown again keeps its place.
    if (!sameStart)
        verticalScrollBar()->setValue(0);
    emitHover(std::nullopt);
    viewport()->update();
}

void TileView::clear(const QString& text)
{
    m_source = {};
    m_hasSource = false;
    m_placeholder = text;
    updateScrollBars();
    emitHover(std::nullopt);
    viewport()->update();
}

void TileView::setTileLayout(TileLayout layout)
{
    layout.columns = std::clamp(layout.columns, MinTileColumns, MaxTileColumns);
    if (layout == m_layout)
        return;
    // Keep the tile at the top of the view in sight across the change.
    const auto top = tileAt({0, 0});
    m_layout = layout;
    updateScrollBars();
    if (top)
        verticalScrollBar()->setValue(int(tilePosition(top->tile, m_layout).y) * m_zoom);
    viewport()->update();
}

void TileView::setZoom(int zoom)
{
    zoom = std::clamp(zoom, MinZoom, MaxZoom);
    if (zoom == m_zoom)
        return;
    const double top = double(verticalScrollBar()->value()) / m_zoom;
    m_zoom = zoom;
    updateScrollBars();
    verticalScrollBar()->setValue(int(top * m_zoom));
    viewport()->update();
}

void TileView::setGridShown(bool shown)
{
    m_grid = shown;
    viewport()->update();
}

void TileView::setTilePalette(const TilePalette& palette)
{
    m_palette = palette;
    viewport()->update();
}

QImage TileView::sheetImage(int zoom) const
{
    if (!m_hasSource || m_source.bytes.empty())
        return {};
    zoom = std::clamp(zoom, MinZoom, MaxZoom);
    const TileSheetShape sheet = shape();
    const QImage plain = decodeBands(m_source, m_layout, sheet, 0, sheet.bands, m_palette);
    if (zoom == 1 || plain.isNull())
        return plain;
    // Repeating pixels keeps the image indexed; a general scaler would turn it into RGB.
    QImage scaled(plain.width() * zoom, plain.height() * zoom, QImage::Format_Indexed8);
    if (scaled.isNull())
        return scaled;
    scaled.setColorTable(plain.colorTable());
    for (int y = 0; y < plain.height(); ++y) {
        const uchar* in = plain.constScanLine(y);
        uchar* out = scaled.scanLine(y * zoom);
        for (int x = 0; x < plain.width(); ++x)
            std::memset(out + x * zoom, in[x], std::size_t(zoom));
        for (int r = 1; r < zoom; ++r)
            std::memcpy(scaled.scanLine(y * zoom + r), out, std::size_t(scaled.width()));
    }
    return scaled;
}

std::optional<TileHover> TileView::tileAt(QPoint viewportPos) const
{
    if (!m_hasSource)
        return std::nullopt;
    const int x = viewportPos.x() + horizontalScrollBar()->value();
    const int y = viewportPos.y() + verticalScrollBar()->value();
    if (x < 0 || y < 0)
        return std::nullopt;
    const auto tile = tileAtPixel(std::size_t(x / m_zoom), std::size_t(y / m_zoom),
                                  m_source.bytes.size(), m_layout);
    if (!tile)
        return std::nullopt;
    TileHover hover;
    hover.tile = *tile;
    hover.offset = std::uint64_t(*tile) * TileBytes;
    hover.fileOffset = m_source.fileOffset + hover.offset;
    hover.bytes = std::min<std::size_t>(TileBytes, m_source.bytes.size() - hover.offset);
    return hover;
}

void TileView::setOutlinedTiles(std::vector<std::size_t> tiles)
{
    std::sort(tiles.begin(), tiles.end());
    m_outlined = std::move(tiles);
    viewport()->update();
}

void TileView::scrollToTile(std::size_t tile)
{
    const TileOrigin origin = tilePosition(tile, m_layout);
    const int side = int(TileSide) * m_zoom;
    const auto bring = [side](QScrollBar* bar, int at) {
        if (at < bar->value() || at + side > bar->value() + bar->pageStep())
            bar->setValue(at - (bar->pageStep() - side) / 2);
    };
    bring(horizontalScrollBar(), int(origin.x) * m_zoom);
    bring(verticalScrollBar(), int(origin.y) * m_zoom);
}

void TileView::updateScrollBars()
{
    const TileSheetShape sheet = m_hasSource ? shape() : TileSheetShape{};
    const QSize area = viewport()->size();
    const auto range = [](QScrollBar* bar, std::size_t content, int page) {
        bar->setPageStep(page);
        bar->setRange(0, std::max(0, int(content) - page));
    };
    range(horizontalScrollBar(), sheet.width * std::size_t(m_zoom), area.width());
    range(verticalScrollBar(), sheet.height * std::size_t(m_zoom), area.height());
}

void TileView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void TileView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QColor background = palette().color(QPalette::Window).darker(115);
    painter.fillRect(event->rect(), background);
    if (!m_hasSource) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap, m_placeholder);
        return;
    }

    const TileSheetShape sheet = shape();
    const int bandPixels = int(sheet.bandHeight) * m_zoom;
    const int scrollX = horizontalScrollBar()->value();
    const int scrollY = verticalScrollBar()->value();
    const QRect dirty = event->rect();
    const std::size_t first = std::size_t((scrollY + dirty.top()) / bandPixels);
    const std::size_t last =
        std::min(sheet.bands, std::size_t((scrollY + dirty.bottom()) / bandPixels) + 1);
    if (first >= last)
        return;

    const QImage bands = decodeBands(m_source, m_layout, sheet, first, last - first, m_palette);
    const QRect target(-scrollX, int(first) * bandPixels - scrollY, int(sheet.width) * m_zoom,
                       bands.height() * m_zoom);
    painter.drawImage(target, bands);

    // Cells without a tile (after the last one) show the background, so they are not taken for
    // tiles of colour 0; a partial tile gets a dashed frame.
    const std::size_t lastBand = sheet.bands - 1;
    if (last - 1 == lastBand) {
        const int halves = m_layout.tall ? 2 : 1;
        for (std::size_t column = 0; column < sheet.width / TileSide; ++column) {
            for (int half = 0; half < halves; ++half) {
                const std::size_t x = column * TileSide;
                const std::size_t y = lastBand * sheet.bandHeight + std::size_t(half) * TileSide;
                if (!tileAtPixel(x, y, m_source.bytes.size(), m_layout))
                    painter.fillRect(QRect(int(x) * m_zoom - scrollX, int(y) * m_zoom - scrollY,
                                           int(TileSide) * m_zoom, int(TileSide) * m_zoom),
                                     background);
            }
        }
        if (sheet.partialBytes != 0) {
            const TileOrigin origin = tilePosition(sheet.tiles - 1, m_layout);
            painter.setPen(QPen(Qt::red, 1, Qt::DashLine));
            painter.drawRect(int(origin.x) * m_zoom - scrollX, int(origin.y) * m_zoom - scrollY,
                             int(TileSide) * m_zoom - 1, int(TileSide) * m_zoom - 1);
        }
    }

    if (m_grid) {
        const QColor line(128, 128, 160, 150);
        painter.setPen(line);
        const int step = int(TileSide) * m_zoom;
        const int right = std::min(target.right(), viewport()->width());
        const int top = std::max(target.top(), 0);
        const int bottom = std::min(target.bottom(), viewport()->height());
        for (int x = target.left() + step; x < right; x += step)
            if (x >= 0)
                painter.drawLine(x, top, x, bottom);
        for (int y = target.top() + step; y < bottom; y += step)
            if (y >= 0)
                painter.drawLine(std::max(target.left(), 0), y, right, y);
    }

    // Only the outlined tiles of the bands in sight are looked at.
    const std::size_t tilesPerBand = sheet.width / TileSide * (m_layout.tall ? 2 : 1);
    const auto end = std::lower_bound(m_outlined.begin(), m_outlined.end(), last * tilesPerBand);
    painter.setPen(QPen(QColor(230, 30, 30), 2));
    for (auto tile = std::lower_bound(m_outlined.begin(), end, first * tilesPerBand); tile != end;
         ++tile) {
        const TileOrigin origin = tilePosition(*tile, m_layout);
        painter.drawRect(int(origin.x) * m_zoom - scrollX + 1, int(origin.y) * m_zoom - scrollY + 1,
                         int(TileSide) * m_zoom - 2, int(TileSide) * m_zoom - 2);
    }

    if (m_hoveredTile) {
        const TileOrigin origin = tilePosition(*m_hoveredTile, m_layout);
        painter.setPen(QPen(QColor(255, 220, 0), 1));
        painter.drawRect(int(origin.x) * m_zoom - scrollX, int(origin.y) * m_zoom - scrollY,
                         int(TileSide) * m_zoom - 1, int(TileSide) * m_zoom - 1);
    }
}

void TileView::mouseMoveEvent(QMouseEvent* event)
{
    const auto tile = tileAt(event->position().toPoint());
    emitHover(tile);
    QAbstractScrollArea::mouseMoveEvent(event);
}

void TileView::leaveEvent(QEvent* event)
{
    emitHover(std::nullopt);
    QAbstractScrollArea::leaveEvent(event);
}

void TileView::emitHover(std::optional<TileHover> tile)
{
    const std::optional<std::size_t> number =
        tile ? std::optional<std::size_t>(tile->tile) : std::nullopt;
    if (number == m_hoveredTile)
        return;
    m_hoveredTile = number;
    viewport()->update();
    emit hovered(tile);
}

} // namespace kestrom::ui
