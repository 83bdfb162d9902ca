// SPDX-License-Identifier: MIT
// The window's root: black, with the background picture scaled to cover it.
#pragma once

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
};

} // namespace kq
