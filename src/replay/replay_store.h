// SPDX-License-Identifier: MIT
// The store of saved replays: "replays" under the installation root, "replays/kept" for the
// starred ones (never pruned). Only "*.kqr" files count; names start with the save time, so
// sorting by name descending lists the newest first.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kq {

inline constexpr int kReplaysKept = 200;

struct ReplayStore
{
    QString root; ///< installation root

    QString dir() const { return root + QStringLiteral("/replays"); }
    QString keptDir() const { return dir() + QStringLiteral("/kept"); }

    /// "*.kqr" files of a folder, full paths, sorted by name descending (newest first).
    static QStringList listFolder(const QString& folder);
    /// The newest file of "replays" (not "kept"), or empty.
    QString newest() const;
    /// Deletes every file of "replays" after the first `keep`; "kept" is never touched.
    /// Returns the number deleted.
    int prune(int keep = kReplaysKept) const;
    /// Moves a replay between "replays" and "replays/kept" (creating the folder); the new path,
    /// or empty when it could not be moved.
    QString toggleStar(const QString& path) const;
    bool isStarred(const QString& path) const;
};

/// "%1_%2_vs_%3%4.kqr": save time, the two names (letters and digits kept, others "_", cut to
/// 15 characters), "_m%1" with the match number for later matches of a set (matchNumber >= 2).
QString replayFileName(const QDateTime& localTime, const QString& name1, const QString& name2,
                       int matchNumber);
QString fileNamePart(const QString& playerName);

} // namespace kq
