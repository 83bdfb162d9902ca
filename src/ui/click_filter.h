// SPDX-License-Identifier: MIT
// Runs a callback on a left-button release over the watched widget; the event passes on.
#pragma once

#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <functional>

namespace kq {

class ClickFilter : public QObject
{
    Q_OBJECT
public:
    ClickFilter(std::function<void()> action, QObject* parent) : QObject(parent), m_action(std::move(action))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && m_action)
            m_action();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

} // namespace kq
