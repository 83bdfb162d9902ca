// SPDX-License-Identifier: MIT
// The per-instance settings file. It is opened afresh for every read or write and never kept
// open, so two parts of the launcher (or a player editing it) never see stale values.
#pragma once

#include <QSettings>
#include <QString>
#include <memory>

namespace kq {

class SettingsStore
{
public:
    /// The file of this process's instance under the installation root.
    static SettingsStore forInstance(int instance);
    explicit SettingsStore(QString path) : m_path(std::move(path)) {}

    const QString& path() const { return m_path; }

    /// A short-lived store object on the file. The file holds the session token, so it is
    /// created readable by the user only.
    std::unique_ptr<QSettings> open() const;

    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    bool contains(const QString& key) const;
    /// Written through at once. False when the file could not be written (a read-only folder,
    /// a full disk): the change is then lost, and the caller decides whether to tell the player.
    bool setValue(const QString& key, const QVariant& value) const;
    void remove(const QString& key) const;

private:
    QString m_path;
};

} // namespace kq
