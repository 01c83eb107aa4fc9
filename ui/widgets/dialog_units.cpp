#include "ui/widgets/dialog_units.h"

#include <QApplication>
#include <QFontMetrics>

namespace kestrom::ui {

DialogUnits::DialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    // The average width of the 52 Latin letters, rounded to the nearest pixel.
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_charWidth = (letters / 26 + 1) / 2;
    m_charHeight = metrics.height();
}

QRect DialogUnits::rect(int left, int top, int width, int height) const
{
    // Converting both corners, not the size, keeps adjoining controls flush.
    const QPoint topLeft(x(left), y(top));
    const QPoint bottomRight(x(left + width), y(top + height));
    return {topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y())};
}

QFont dialogFont()
{
    // A Chinese UI font first: its glyphs match the Chinese captions, and its narrow digits fit
    // the fixed column widths the way the lists' eight-digit CRCs need.
    QFont font = QApplication::font();
    font.setFamilies(
        {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"), font.family()});
    font.setPointSize(9);
    return font;
}

} // namespace kestrom::ui
