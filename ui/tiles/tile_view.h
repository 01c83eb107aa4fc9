#pragma once

#include "core/nes/nes_palette.h"
#include "core/nes/tile_codec.h"
#include "core/rom/tile_sources.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrom::ui {

// What lies under the mouse: a tile and where its bytes are.
struct TileHover {
    std::size_t tile = 0;
    std::uint64_t offset = 0;     // of the tile's first byte, from the start of the shown bytes
    std::uint64_t fileOffset = 0; // of the tile's first byte in the ROM file
    std::size_t bytes = 16;       // fewer for a trailing partial tile
};

// Shows bytes as NES tiles, scaled 1-8×, with an optional grid. Only the rows of tiles that are
// in sight are decoded and drawn, so any size scrolls at the same speed. The bytes must stay
// valid until the next setSource or clear.
class TileView final : public QAbstractScrollArea {
    Q_OBJECT
  public:
    static constexpr int MinZoom = 1;
    static constexpr int MaxZoom = 8;

    explicit TileView(QWidget* parent = nullptr);

    void setSource(const TileSource& source);
    // Shows no tiles, only `text` in the middle.
    void clear(const QString& text);
    bool hasTiles() const { return m_hasSource; }
    const TileSource& source() const { return m_source; }

    void setTileLayout(TileLayout layout);
    TileLayout tileLayout() const { return m_layout; }
    void setZoom(int zoom);
    int zoom() const { return m_zoom; }
    void setGridShown(bool shown);
    bool gridShown() const { return m_grid; }
    void setTilePalette(const TilePalette& palette);
    const TilePalette& tilePalette() const { return m_palette; }

    // The whole sheet as an indexed image with exactly the four palette colours, each pixel
    // repeated `zoom` × `zoom` times; null when there are no tiles.
    QImage sheetImage(int zoom = 1) const;
    // The tile at a point of the viewport, if any.
    std::optional<TileHover> tileAt(QPoint viewportPos) const;

    // Tiles drawn with a red frame, e.g. those an import changes or the one it refuses.
    void setOutlinedTiles(std::vector<std::size_t> tiles);
    const std::vector<std::size_t>& outlinedTiles() const { return m_outlined; }
    // Scrolls so that `tile` is in sight, in the middle when it was not.
    void scrollToTile(std::size_t tile);

  signals:
    // The tile under the mouse changed; empty when it left the tiles.
    void hovered(std::optional<kestrom::ui::TileHover> tile);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void updateScrollBars();
    TileSheetShape shape() const { return shapeTileSheet(m_source.bytes.size(), m_layout); }
    void emitHover(std::optional<TileHover> tile);

    TileSource m_source;
    bool m_hasSource = false;
    QString m_placeholder;
    TileLayout m_layout;
    int m_zoom = 2;
    bool m_grid = false;
    TilePalette m_palette = DefaultTilePalette;
    std::optional<std::size_t> m_hoveredTile;
    std::vector<std::size_t> m_outlined; // sorted
};

} // namespace kestrom::ui
