// SPDX-License-Identifier: MIT
// Reads the launcher's command file: the launcher appends a command that follows quickly on
// the last one and replaces the file otherwise. Only complete lines are taken.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace standin {

class CommandFeed : public QObject
{
    Q_OBJECT
public:
    CommandFeed(QString path, int intervalMs, std::function<void(const QString&)> onCommand,
                QObject* parent = nullptr);
    void poll();

private:
    QString m_path;
    QByteArray m_seen; ///< the complete lines taken so far from the current file
    QDateTime m_seenModified;
    std::function<void(const QString&)> m_onCommand;
    QTimer m_timer;
};

/// The search flag file: calls back with the new value whenever it changes.
class SearchFlagWatch : public QObject
{
    Q_OBJECT
public:
    SearchFlagWatch(QString path, int intervalMs, std::function<void(bool)> onChange,
                    QObject* parent = nullptr);

private:
    void poll();

    QString m_path;
    bool m_on = false;
    std::function<void(bool)> m_onChange;
    QTimer m_timer;
};

} // namespace standin
