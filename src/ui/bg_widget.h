// SPDX-License-Identifier: MIT
// The window's root: black, with the background picture scaled to cover it (decoded once per
// size on a pool thread, not on every paint; black until it is ready).
#pragma once

#include <QPixmap>
#include <QWidget>

namespace kq {

class BgWidget : public QWidget
{
    Q_OBJECT
public:
    explicit BgWidget(QWidget* parent = nullptr);

    /// The picture, loaded once per process (null when the art is missing).
    static const QPixmap& backgroundPicture();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    /// The picture cut and decoded to cover target (device pixels); safe on any thread.
    static QImage fittedPicture(const QSize& target);
    /// Decodes the picture for target on a pool thread; the widget repaints when it is ready.
    void prepare(const QSize& target);

    /// The picture cut and scaled to cover this size (device pixels), made once per size.
    QPixmap m_fitted;
    QSize m_fittedFor;
    QSize m_pendingFor; ///< the size being decoded, empty when none
};

} // namespace kq
