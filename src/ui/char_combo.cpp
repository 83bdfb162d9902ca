// SPDX-License-Identifier: MIT
#include "char_combo.h"

#include "look.h"

#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace kq {

// Each setter only stores its value and schedules a repaint, because all three feed paintEvent
// alone and none changes the size hint.
void CharCombo::setShowRank(bool on)
{
    m_showRank = on;
    update();
}

void CharCombo::setRankBadge(const QPixmap& badge)
{
    m_badge = badge;
    update();
}

void CharCombo::setMmr(int mmr)
{
    m_mmr = mmr;
    update();
}

void CharCombo::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The current text and icon are cleared so the style draws just the frame and drop arrow, and
    // the name and rank are then painted by hand over it.
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const bool console = consoleLook();
    // The text area keeps 14 px from the left edge and 34 px from the right, which leaves the
    // arrow clear.
    QRect inner = rect().adjusted(14, 0, -34, 0);
    if (m_showRank && !m_badge.isNull()) {
        const QSize box = console ? QSize(70, 36) : QSize(58, 28);
        // The badge is fitted into the box keeping its aspect ratio, so a 100x50 badge in the
        // 58x28 box comes out 56x28, vertically centred on the inner area.
        const QSizeF logical = m_badge.deviceIndependentSize().scaled(box, Qt::KeepAspectRatio);
        const QRectF target(inner.left(), inner.center().y() - logical.height() / 2, logical.width(),
                            logical.height());
        painter.drawPixmap(target, m_badge, QRectF(m_badge.rect()));
        inner.setLeft(qRound(target.right()) + 8);
        QFont font(QStringLiteral("Bai Jamjuree"));
        font.setPixelSize(console ? 17 : 14);
        font.setWeight(QFont::Medium);
        painter.setFont(font);
        painter.setPen(QColor(239, 188, 35));
        const QString mmr = QString::number(m_mmr);
        painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, mmr);
        // The name starts 8 px after the MMR digits, and the elision below uses whatever width is
        // left.
        inner.setLeft(inner.left() + painter.fontMetrics().horizontalAdvance(mmr) + 8);
    }
    QFont font(QStringLiteral("Bai Jamjuree"));
    font.setPixelSize(console ? 21 : 17);
    font.setWeight(console ? QFont::Bold : QFont::Medium);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(currentText(), Qt::ElideRight, inner.width()));
}

} // namespace kq
