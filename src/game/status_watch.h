// SPDX-License-Identifier: MIT
// Tells when the parked game's status file may have changed: the run folder (the file made,
// replaced or removed) and the file itself (written in place) are watched by the system, so a
// new status is read at once instead of at the next poll. The poll stays as the fallback.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

namespace kq {

class StatusWatch : public QObject
{
    Q_OBJECT
public:
    explicit StatusWatch(QObject* parent = nullptr);

    /// Watches this status file and its folder from now on (the previous pair is dropped).
    void watch(const QString& statusFile);
    void stop();
    /// Whether the system watches the folder (false: the poll alone notices changes).
    bool active() const;

signals:
    /// The status file or its folder changed; one signal per turn of the event loop at most.
    void changed();

private:
    void onChange();

    QFileSystemWatcher m_watcher;
    QString m_file;
    QString m_dir;
    bool m_pending = false;
};

} // namespace kq
