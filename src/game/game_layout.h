// SPDX-License-Identifier: MIT
// Where the game and its data lie in the installation tree, whether the build is current, and
// the fingerprint that names the exact installation to the server and in replays. Everything
// here is a stateless query, cheap enough to run on every status refresh.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kq {

enum class GameBuildState { Ready = 0, NeedsRelink = 1, NeedsUpdate = 2, NeedsFullBuild = 3 };

/// The installation tree below one root. The free functions below use the process's root.
class GameLayout
{
public:
    explicit GameLayout(QString root);

    const QString& root() const { return m_root; }
    /// An absolute path for a relative one written with forward slashes.
    QString path(const QString& relative) const;

    /// The first of "native/torvak.exe", "build/torvak.exe", "torvak.exe" that exists, else
    /// "native/torvak.exe".
    QString gameExePath() const;
    bool gameExeExists() const;
    /// "native/game" when it exists, else "game".
    QString gameDataDir() const;
    /// "profile" when it exists, else "user".
    QString profileDir() const;
    /// First line of a file, UTF-8, trimmed; empty when unreadable.
    QString readFirstLine(const QString& relative) const;
    GameBuildState buildState() const;
    bool gameReady() const;
    /// First 16 lower-case hex digits of the SHA-1 over the game's files and the profile.
    QString buildFingerprint() const;
    /// Names the files the fingerprint reads with their sizes and modification times: while it
    /// stays the same, so does the fingerprint (cheap: no file is read).
    QString fingerprintKey() const;

private:
    /// (label, path) of every file the fingerprint reads, in its order.
    QList<QPair<QString, QString>> fingerprintFiles() const;

    QString m_root;
};

/// The four kinds of game run, each with a run folder of its own per launcher instance.
enum class RunKind { Online, Practice, Offline, Customize };

/// "runs/online_%1", "runs/practice_%1", "runs/offline_%1" or "runs/customize_%1".
QString runFolder(RunKind kind, int instance);

/// Relative paths (forward slashes) of every file below dir, sorted case-sensitively.
QStringList listFilesRecursive(const QString& dir);

/// Replaces userDir by a fresh copy of the profile folder. True when every copy succeeded;
/// a failed copy does not stop the others.
bool prepareUserFolder(const QString& userDir, const QString& profileDir);

QString gameExePath();
QString gameDataDir();
QString profileDir();
QString readFirstLine(const QString& relative);
GameBuildState gameBuildState();
bool gameExeExists();
bool gameReady();
QString buildFingerprint();
bool prepareUserFolder(const QString& userDir);

} // namespace kq
