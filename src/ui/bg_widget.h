// SPDX-License-Identifier: MIT
// The window's root: black, with the background picture scaled to cover it (scaled once per
// size, not on every paint).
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
    static QPixmap fittedPicture(const QSize& target);

    /// The picture cut and scaled to cover this size (device pixels), made once per size.
    QPixmap m_fitted;
    QSize m_fittedFor;
};

} // namespace kq
