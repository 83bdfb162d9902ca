// SPDX-License-Identifier: MIT
// Unattended runs drive the game host through a file: every new complete line is one action.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace kq {

/// Follows a file as it grows and hands over each new complete line once.
class HostAutomation : public QObject
{
    Q_OBJECT
public:
    HostAutomation(QString path, int intervalMs, std::function<void(const QString&)> onLine,
                   QObject* parent = nullptr);

    /// Reads what was added since the last call.
    void poll();

private:
    QString m_path;
    qint64 m_offset = 0;
    std::function<void(const QString&)> m_onLine;
    QTimer m_timer;
};

} // namespace kq
