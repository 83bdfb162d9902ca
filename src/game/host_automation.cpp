// SPDX-License-Identifier: MIT
#include "host_automation.h"

#include <QFile>

namespace kq {

// Polls a file on a timer started at construction and hands each new complete line, trimmed and
// non-blank, to the callback. A saved byte offset marks how far lines were already delivered.
HostAutomation::HostAutomation(QString path, int intervalMs, std::function<void(const QString&)> onLine,
                               QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_onLine(std::move(onLine))
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &HostAutomation::poll);
    m_timer.start();
}

void HostAutomation::poll()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    if (file.size() < m_offset)
        m_offset = 0; // the file was replaced
    if (!file.seek(m_offset))
        return;
    const QByteArray data = file.readAll();
    const qsizetype end = data.lastIndexOf('\n');
    if (end < 0)
        return;
    // The offset moves only past the last newline, so a half-written final line stays in the file
    // and is read whole on a later poll.
    m_offset += end + 1;
    for (const QByteArray& line : data.left(end).split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty())
            m_onLine(text);
    }
}

} // namespace kq
