// SPDX-License-Identifier: MIT
// The stand-in's status file. Every change rewrites the whole file through a temporary and a
// rename, so the launcher never reads half a status.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <initializer_list>

namespace standin {

class StatusFile
{
public:
    explicit StatusFile(QString path) : m_path(std::move(path)) {}

    /// Sets one line ("state", "winner" ...); an empty value removes it. "disconnected" is a
    /// flag: any value writes the bare line.
    void set(const QString& key, const QString& value);
    /// Several lines in one write, so the launcher never sees half of a change.
    void set(std::initializer_list<QPair<QString, QString>> lines);
    void remove(const QString& key) { set(key, QString()); }
    QString value(const QString& key) const;
    QString state() const { return value(QStringLiteral("state")); }
    /// Told of every change (key and new value, empty when removed).
    void setObserver(std::function<void(const QString&, const QString&)> observer)
    {
        m_observer = std::move(observer);
    }

private:
    /// Changes one line in memory; true when its value changed.
    bool apply(const QString& key, const QString& value);
    void write() const;

    QString m_path;
    QList<QPair<QString, QString>> m_lines;
    std::function<void(const QString&, const QString&)> m_observer;
};

} // namespace standin
