#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace kestrom::ui {

// Converts dialog-template units to pixels the way dialog templates scale with their font: a
// horizontal unit is a quarter of the font's average character width, a vertical unit an eighth
// of its height.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);

    int x(int units) const { return units * m_charWidth / 4; }
    int y(int units) const { return units * m_charHeight / 8; }
    QRect rect(int left, int top, int width, int height) const;
    QSize size(int width, int height) const { return {x(width), y(height)}; }

  private:
    int m_charWidth;
    int m_charHeight;
};

// The font the program's dialogs use: a Chinese UI font at 9 points.
QFont dialogFont();

} // namespace kestrom::ui
