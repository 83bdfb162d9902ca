// SPDX-License-Identifier: MIT
#include "pad_glyphs.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace kq {

namespace {
// The style set by setPadIconStyle. It starts at -1, and like every value other than 1 it selects
// Xbox letters.
int g_padIconStyle = -1;

bool playStation()
{
    return g_padIconStyle == 1;
}
} // namespace

void setPadIconStyle(int style)
{
    g_padIconStyle = style;
}

int padIconStyle()
{
    return g_padIconStyle;
}

// Face buttons become symbols in the PlayStation style. Triggers and stick clicks become
// two-letter names, for example 'L' gives "LT" or "L2" and 'T' gives "LS" or "L3". Any other
// character is returned as itself.
QString padGlyphName(QChar letter)
{
    const bool ps = playStation();
    switch (letter.unicode()) {
    case 'A':
        return ps ? QStringLiteral("✕") : QStringLiteral("A");
    case 'B':
        return ps ? QStringLiteral("○") : QStringLiteral("B");
    case 'X':
        return ps ? QStringLiteral("□") : QStringLiteral("X");
    case 'Y':
        return ps ? QStringLiteral("△") : QStringLiteral("Y");
    case 'L':
        return ps ? QStringLiteral("L2") : QStringLiteral("LT");
    case 'R':
        return ps ? QStringLiteral("R2") : QStringLiteral("RT");
    case 'T':
        return ps ? QStringLiteral("L3") : QStringLiteral("LS");
    case 'S':
        return ps ? QStringLiteral("R3") : QStringLiteral("RS");
    default:
        return QString(letter);
    }
}

// Face-button colours change with the style: 'A' is green for Xbox and blue for PlayStation, and
// 'X' is blue or pink. 'B' is red in both styles and the triggers and sticks are gold. 'Y' and any
// unknown letter take the default colour.
QColor padGlyphColour(QChar letter)
{
    const bool ps = playStation();
    switch (letter.unicode()) {
    case 'A':
        return QColor(ps ? "#59A6FF" : "#5FD35F");
    case 'B':
        return QColor("#FF5A4F");
    case 'X':
        return QColor(ps ? "#F08BD0" : "#59A6FF");
    case 'L':
    case 'R':
    case 'T':
    case 'S':
        return QColor("#FFC832");
    case 'Y':
    default:
        return QColor(ps ? "#5FD35F" : "#FFD23F");
    }
}

void drawPadGlyph(QPainter& painter, const QRectF& rect, QChar letter)
{
    // save() and restore() leave the caller's pen, brush, font and render hints unchanged after
    // the glyph is drawn.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(rect);
    const QColor colour = padGlyphColour(letter);
    const char code = static_cast<char>(letter.unicode());
    // PlayStation face buttons are stroked as shapes in the glyph colour; every other case draws
    // the name from padGlyphName as text.
    if (playStation() && (code == 'A' || code == 'B' || code == 'X' || code == 'Y')) {
        // w is a quarter of the width, so each shape spans about half the circle. For a 96 px
        // rect, w is 24 and the cross runs from 24 to 72 px on both axes.
        const qreal w = 0.25 * rect.width();
        const qreal cx = rect.center().x();
        const qreal cy = rect.center().y();
        // The stroke scales with the size but never goes below 2 px: 0.085 × 96 gives about 8.2
        // px, while a 20 px rect would give 1.7 px and is held at 2.
        painter.setPen(QPen(colour, std::max(2.0, 0.085 * rect.width())));
        painter.setBrush(Qt::NoBrush);
        if (code == 'A') {
            painter.drawLine(QPointF(cx - w, cy - w), QPointF(cx + w, cy + w));
            painter.drawLine(QPointF(cx - w, cy + w), QPointF(cx + w, cy - w));
        } else if (code == 'B') {
            painter.drawEllipse(QPointF(cx, cy), 1.1 * w, 1.1 * w);
        } else if (code == 'X') {
            painter.drawRect(QRectF(cx - w, cy - w, 2 * w, 2 * w));
        } else {
            QPainterPath triangle;
            triangle.moveTo(cx, cy - 1.15 * w);
            triangle.lineTo(cx + 1.15 * w, cy + 0.85 * w);
            triangle.lineTo(cx - 1.15 * w, cy + 0.85 * w);
            triangle.closeSubpath();
            painter.drawPath(triangle);
        }
    } else {
        const QString name = padGlyphName(letter);
        QFont font(QStringLiteral("Bai Jamjuree"));
        font.setWeight(QFont::ExtraBold);
        // One-character names get 54% of the height and two-letter names get 38%. For a 26 px rect
        // that is 14 px against 9 px after truncation. The floor of 1 stops a tiny rect from
        // asking for a zero pixel size.
        font.setPixelSize(std::max(1, static_cast<int>(rect.height() * (name.size() == 1 ? 0.54 : 0.38))));
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(rect, Qt::AlignCenter, name);
    }
    painter.restore();
}

QIcon padGlyphIcon(QChar letter)
{
    // Drawn once on a fixed transparent 96 × 96 canvas, whatever size the icon is later shown at.
    QPixmap pixmap(96, 96);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    drawPadGlyph(painter, QRectF(0, 0, 96, 96), letter);
    painter.end();
    return QIcon(pixmap);
}

void setGlyphIcon(QAbstractButton* button, QChar letter)
{
    // A null button is ignored.
    if (!button)
        return;
    // The icon is rendered at the button's device pixel ratio. At ratio 1.5 the pixmap is
    // lround(39.0) = 39 px and is tagged with that ratio, so it still shows at 26 logical px.
    const qreal ratio = button->devicePixelRatioF();
    const int pixels = static_cast<int>(std::lround(26 * ratio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    drawPadGlyph(painter, QRectF(0, 0, pixels, pixels), letter);
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    button->setIcon(QIcon(pixmap));
    button->setIconSize(QSize(26, 26));
}

} // namespace kq
