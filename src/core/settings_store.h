// SPDX-License-Identifier: MIT
// The per-instance settings file. It is never kept open: a read checks the file's size, time and
// inode and parses it again only when it changed, so two parts of the launcher (or a player
// editing it) never see stale values; a write that changes nothing leaves the file alone.
#pragma once

#include <QDateTime>
#include <QSettings>
#include <QString>
#include <memory>
#include <optional>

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

/// A settings file holds a few kilobytes; a larger one is not the launcher's and is never read
/// (every read parses the whole file, so a huge one would stall and bloat the start).
inline constexpr qint64 kSettingsFileLimit = 1024 * 1024;

/// What was done with a settings file that could not be used.
struct SetAsideSettings
{
    QString path;
    qint64 size = 0;
    bool regular = true; ///< false: a pipe, a device, a folder ... in the file's place
    QString keptAs;      ///< where the file now is; empty when it could not be moved
};

/// When the settings file at path is larger than kSettingsFileLimit or is not a regular file,
/// renames it to path + ".set-aside-yyyyMMdd-HHmmss" so the launcher starts from defaults with
/// the old file kept. Nothing (and nothing done) when the file is fine or absent.
std::optional<SetAsideSettings> setAsideUnusableSettings(const QString& path, const QDateTime& now);

/// The player's text for a set-aside file (a dialog titled "Note"), or for one that could not
/// be moved (the launcher then does not start).
QString setAsideText(const SetAsideSettings& done);

} // namespace kq
