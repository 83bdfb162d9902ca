// SPDX-License-Identifier: MIT
#include "command_feed.h"

#include <QFile>
#include <QFileInfo>

namespace standin {

CommandFeed::CommandFeed(QString path, int intervalMs, std::function<void(const QString&)> onCommand,
                         QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_onCommand(std::move(onCommand))
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &CommandFeed::poll);
    m_timer.start();
}

void CommandFeed::poll()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QDateTime modified = QFileInfo(file).lastModified();
    const QByteArray content = file.readAll();
    file.close();
    const qsizetype end = content.lastIndexOf('\n');
    const QByteArray complete = end < 0 ? QByteArray() : content.left(end + 1);
    // Content not ending in a newline leaves m_seen untouched, so the unfinished tail is looked at
    // again next poll; a file with no newline yet yields nothing.
    if (complete.size() < content.size())
        return; // a line is being written; take it when it is complete
    if (complete == m_seen && modified == m_seenModified)
        return;
    QByteArray fresh;
    // Old lines kept as a prefix: only the tail runs, e.g. seen "a\n", now "a\nb\n" gives "b\n".
    if (complete.size() > m_seen.size() && complete.startsWith(m_seen))
        fresh = complete.mid(m_seen.size()); // appended
    else if (complete != m_seen || modified != m_seenModified)
        fresh = complete; // replaced, possibly by the same command again
    m_seen = complete;
    m_seenModified = modified;
    // Splitting after the final newline leaves an empty last piece, which the emptiness check
    // skips along with blank lines.
    for (const QByteArray& line : fresh.split('\n')) {
        const QString command = QString::fromUtf8(line).trimmed();
        if (!command.isEmpty())
            m_onCommand(command);
    }
}

SearchFlagWatch::SearchFlagWatch(QString path, int intervalMs, std::function<void(bool)> onChange,
                                 QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_onChange(std::move(onChange))
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &SearchFlagWatch::poll);
    m_timer.start();
}

void SearchFlagWatch::poll()
{
    QFile file(m_path);
    // A missing or unreadable file counts as off; only "1", ignoring surrounding whitespace, is
    // on.
    const bool on = file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == "1";
    // Starting from off, a flag absent or off at start reports nothing.
    if (on == m_on)
        return;
    m_on = on;
    m_onChange(on);
}

} // namespace standin
