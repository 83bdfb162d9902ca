// SPDX-License-Identifier: MIT
#include "bg_widget.h"

#include <QFutureWatcher>
#include <QImageReader>
#include <QPromise>
#include <QThreadPool>
#include <memory>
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
    const QRect exposed = event->rect();
    if (target.isEmpty()) {
        painter.fillRect(exposed, Qt::black);
        return;
    }
    if (m_fittedFor != target && m_pendingFor != target)
        prepare(target);
    if (m_fitted.isNull()) {
        // Black until the picture is decoded (on a pool thread; it follows within a frame or two).
        painter.fillRect(exposed, Qt::black);
        return;
    }
    if (m_fittedFor != target) {
        // The picture of the old size, stretched, until the new size is ready.
        painter.drawPixmap(rect(), m_fitted);
        return;
    }
    // Only the exposed part is drawn; the picture covers all of it.
    painter.drawPixmap(exposed, m_fitted,
                       QRectF(QPointF(exposed.topLeft()) * ratio, QSizeF(exposed.size()) * ratio).toRect());
}

void BgWidget::prepare(const QSize& target)
{
    m_pendingFor = target;
    const qreal ratio = devicePixelRatioF();
    auto promise = std::make_shared<QPromise<QImage>>();
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, target, ratio] {
        watcher->deleteLater();
        if (m_pendingFor != target)
            return; // resized meanwhile: a newer decode is on its way
        m_pendingFor = QSize();
        const QFuture<QImage> future = watcher->future();
        QImage image = future.resultCount() > 0 ? future.result() : QImage();
        m_fitted = QPixmap::fromImage(std::move(image));
        m_fitted.setDevicePixelRatio(ratio);
        m_fittedFor = target;
        update();
    });
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, target] {
        promise->addResult(fittedPicture(target));
        promise->finish();
    });
}

QImage BgWidget::fittedPicture(const QSize& target)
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
    if (!image.isNull() && image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace kq
