#pragma once

#include "core/nes/nes_palette.h"

#include <QWidget>

#include <array>

class QComboBox;
class QToolButton;

namespace kestrom::ui {

// The 64 NES master colours as a 4 × 16 grid of swatches ($00-$0F in the top row); a click
// picks one.
class MasterPaletteGrid final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int Columns = 16;
    static constexpr int Rows = 4;

    explicit MasterPaletteGrid(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The swatch of colour number `number` (0-63), in widget coordinates.
    QRect swatchRect(int number) const;

  signals:
    void picked(int number);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    int numberAt(QPoint pos) const;
};

// Four colours for indices 0-3: a button per index (the chosen one takes the next pick from the
// master grid) and a list of presets.
class PalettePicker final : public QWidget {
    Q_OBJECT
  public:
    explicit PalettePicker(QWidget* parent = nullptr);

    const TilePalette& tilePalette() const { return m_palette; }
    void setTilePalette(const TilePalette& palette);
    // Which of the four colours the next pick replaces.
    int currentEntry() const { return m_current; }
    void setCurrentEntry(int entry);
    // Sets the current entry to master colour `number` and moves on to the next entry.
    void pickMasterColour(int number);

    // Sets the palette of preset `index` (1 and up, in the order of the presets list).
    void applyPreset(int index);

    MasterPaletteGrid* grid() const { return m_grid; }
    QComboBox* presets() const { return m_presets; }

  signals:
    void paletteChanged(const kestrom::TilePalette& palette);

  private:
    void showPalette();

    TilePalette m_palette = DefaultTilePalette;
    int m_current = 0;
    std::array<QToolButton*, 4> m_entries{};
    MasterPaletteGrid* m_grid;
    QComboBox* m_presets;
};

} // namespace kestrom::ui
