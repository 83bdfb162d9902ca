// SPDX-License-Identifier: MIT
#include "bg_widget.h"

#include <QPainter>
#include <QPixmap>

namespace kq {

BgWidget::BgWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, false);
}

const QPixmap& BgWidget::backgroundPicture()
{
    static const QPixmap picture(QStringLiteral(":/art/bg.jpg"));
    return picture;
}

void BgWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QPixmap& picture = backgroundPicture();
    if (picture.isNull() || width() <= 0 || height() <= 0)
        return;
    // Cover the widget keeping the aspect ratio; the overflow is cut equally on both sides.
    const QSizeF source = picture.size();
    const qreal scale = std::max(width() / source.width(), height() / source.height());
    const QSizeF shown(width() / scale, height() / scale);
    const QRectF cut((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2,
                     shown.width(), shown.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF(rect()), picture, cut);
}

} // namespace kq
