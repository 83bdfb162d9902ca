// SPDX-License-Identifier: MIT
#include "replay_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kq {

QStringList ReplayStore::listFolder(const QString& folder)
{
    const QDir dir(folder);
    QStringList names = dir.entryList({QStringLiteral("*.kqr")}, QDir::Files | QDir::NoDotAndDotDot);
    // Names begin with the save time "yyyy-MM-dd_HH-mm-ss", so a descending string sort puts the
    // newest save first; saves within the same second are then ordered by the player names that
    // follow.
    std::sort(names.begin(), names.end(), std::greater<>());
    QStringList paths;
    paths.reserve(names.size());
    for (const QString& name : names)
        paths.append(dir.filePath(name));
    return paths;
}

QString ReplayStore::newest() const
{
    const QStringList all = listFolder(dir());
    return all.isEmpty() ? QString() : all.first();
}

int ReplayStore::prune(int keep) const
{
    const QStringList all = listFolder(dir());
    int deleted = 0;
    // Starting at index keep leaves the first keep paths, the newest, in place; a keep at or above
    // the file count deletes nothing, and a removal that fails is not counted.
    for (qsizetype i = keep; i < all.size(); ++i) {
        if (QFile::remove(all.at(i)))
            ++deleted;
    }
    return deleted;
}

bool ReplayStore::isStarred(const QString& path) const
{
    // The file's folder is compared as an absolute path with keptDir, so a replay counts as
    // starred only when it sits directly in "kept".
    return QFileInfo(path).absolutePath() == QFileInfo(keptDir()).absoluteFilePath();
}

QString ReplayStore::toggleStar(const QString& path) const
{
    const QString target = (isStarred(path) ? dir() : keptDir()) + QLatin1Char('/') + QFileInfo(path).fileName();
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return {};
    // An existing file of the same name is never overwritten: the move is refused and the result
    // is empty, as it is when the rename itself fails.
    if (QFileInfo::exists(target) || !QFile::rename(path, target))
        return {};
    return target;
}

QString fileNamePart(const QString& playerName)
{
    QString part;
    part.reserve(playerName.size());
    for (const QChar c : playerName)
        part += c.isLetterOrNumber() ? c : QLatin1Char('_');
    // Each character that is not a letter or digit becomes '_', then the first 15 are kept; e.g.
    // "Ann Lee!" gives "Ann_Lee_".
    return part.left(15);
}

QString replayFileName(const QDateTime& localTime, const QString& name1, const QString& name2, int matchNumber)
{
    return QStringLiteral("%1_%2_vs_%3%4.kqr")
        .arg(localTime.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")), fileNamePart(name1), fileNamePart(name2),
             matchNumber >= 2 ? QStringLiteral("_m%1").arg(matchNumber) : QString());
}

} // namespace kq
