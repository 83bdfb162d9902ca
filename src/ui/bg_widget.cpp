// SPDX-License-Identifier: MIT
#include "bg_widget.h"

#include <QImageReader>
#include <QPaintEvent>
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

void BgWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    const QSize target = (QSizeF(size()) * ratio).toSize();
    if (target.isEmpty()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    if (m_fittedFor != target) {
        m_fitted = fittedPicture(target);
        m_fitted.setDevicePixelRatio(ratio);
        m_fittedFor = target;
    }
    if (m_fitted.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Only the exposed part is drawn; the picture covers all of it.
    const QRect exposed = event->rect();
    painter.drawPixmap(exposed, m_fitted,
                       QRectF(QPointF(exposed.topLeft()) * ratio, QSizeF(exposed.size()) * ratio).toRect());
}

QPixmap BgWidget::fittedPicture(const QSize& target)
{
    // Cover the target keeping the aspect ratio; the overflow is cut equally on both sides.
    // The picture is decoded straight at the size it is shown at (the decoder scales while it
    // reads), and the full-size picture is never kept.
    QImageReader reader(QStringLiteral(":/art/bg.jpg"));
    const QSizeF source = reader.size();
    if (source.isEmpty())
        return {};
    const qreal scale = std::max(target.width() / source.width(), target.height() / source.height());
    const QSizeF shown(target.width() / scale, target.height() / scale);
    const QRect cut(qRound((source.width() - shown.width()) / 2), qRound((source.height() - shown.height()) / 2),
                    qRound(shown.width()), qRound(shown.height()));
    reader.setClipRect(cut);
    reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return QPixmap::fromImage(std::move(image));
}

} // namespace kq
