// SPDX-License-Identifier: MIT
#include "status_watch.h"

#include <QFileInfo>
#include <QTimer>

namespace kq {

StatusWatch::StatusWatch(QObject* parent) : QObject(parent)
{
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &StatusWatch::onChange);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &StatusWatch::onChange);
}

void StatusWatch::watch(const QString& statusFile)
{
    stop();
    m_file = statusFile;
    m_dir = QFileInfo(statusFile).absolutePath();
    m_watcher.addPath(m_dir);
    if (QFileInfo::exists(m_file))
        m_watcher.addPath(m_file);
}

void StatusWatch::stop()
{
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);
    m_file.clear();
    m_dir.clear();
}

bool StatusWatch::active() const
{
    return !m_watcher.directories().isEmpty();
}

void StatusWatch::onChange()
{
    if (m_file.isEmpty())
        return;
    // A file replaced by a rename is a new file: it is watched again.
    if (!m_watcher.files().contains(m_file) && QFileInfo::exists(m_file))
        m_watcher.addPath(m_file);
    if (m_pending)
        return;
    // Several changes of one write (made, written, closed) give one read.
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        m_pending = false;
        if (!m_file.isEmpty())
            emit changed();
    });
}

} // namespace kq
