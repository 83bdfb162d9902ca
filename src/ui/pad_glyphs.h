// SPDX-License-Identifier: MIT
// Pad-button glyphs: one letter names a button ("A", "B", "X", "Y", "L"/"R" triggers, "T"/"S"
// stick clicks); the glyph style (Xbox letters or PlayStation symbols) is the "pad_icons" setting.
#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QAbstractButton;
class QPainter;

namespace kq {

/// 1 = PlayStation symbols, anything else = Xbox letters.
void setPadIconStyle(int style);
int padIconStyle();

QString padGlyphName(QChar letter);
QColor padGlyphColour(QChar letter);
void drawPadGlyph(QPainter& painter, const QRectF& rect, QChar letter);
QIcon padGlyphIcon(QChar letter);
void setGlyphIcon(QAbstractButton* button, QChar letter);

} // namespace kq
