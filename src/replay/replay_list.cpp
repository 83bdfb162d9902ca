// SPDX-License-Identifier: MIT
#include "replay_list.h"

#include "replay_file.h"
#include "replay_watch.h"

#include <QDateTime>
#include <QJsonObject>
#include <cmath>

namespace kq {

// Builds one list row from a replay's header. The result text comes from replayResultText, and its
// colour is chosen by exact text, so only "WIN" and "LOSS" get their own colours and everything
// else is grey. The header's "t" becomes the shown time, "side" picks which player is the viewer's
// own, and "build" is compared with currentBuild to decide whether a version chip appears.
ReplayRow replayRow(const QString& path, bool starred, const QJsonObject& header, const QString& currentBuild)
{
    ReplayRow row;
    row.path = path;
    row.starred = starred;
    row.result = replayResultText(header);
    row.resultColour = row.result == QLatin1String("WIN")    ? QStringLiteral("#3FB950")
                       : row.result == QLatin1String("LOSS") ? QStringLiteral("#D33030")
                                                             : QStringLiteral("#8C8DA0");
    const QJsonValue t = header.value(QLatin1String("t"));
    // Any number may stand there: only a time within years 0..9999 or so is turned into one.
    if (t.isDouble() && std::isfinite(t.toDouble()) && std::fabs(t.toDouble()) < 2.5e11)
        row.time = QDateTime::fromSecsSinceEpoch(qint64(t.toDouble())).toString(QStringLiteral("dd.MM. HH:mm"));
    // Only a "side" of 2 makes p2 the viewer's own player. A missing or non-numeric side reads as
    // 0, so p1 is treated as own; a header with side 1 or side 0 gives the same row.
    const bool side2 = header.value(QLatin1String("side")).toInt() == 2;
    const QJsonObject own = header.value(QLatin1String(side2 ? "p2" : "p1")).toObject();
    const QJsonObject other = header.value(QLatin1String(side2 ? "p1" : "p2")).toObject();
    row.fighters = QStringLiteral("%1  vs  %2")
                       .arg(fighterDisplayName(own.value(QLatin1String("char"))),
                            fighterDisplayName(other.value(QLatin1String("char"))));
    row.opponent = QStringLiteral("vs %1").arg(headerText(other.value(QLatin1String("name")), 32));
    // A header without "build" reads as an empty string, so it gets a chip unless currentBuild is
    // empty too.
    if (header.value(QLatin1String("build")).toString() != currentBuild)
        row.versionChip = QStringLiteral("v%1").arg(headerText(header.value(QLatin1String("version")), 16));
    row.ranked = header.value(QLatin1String("ranked")).toBool();
    return row;
}

// Walks the kept folder and then the saved folder as one sequence. Rows from the kept folder are
// starred. Unreadable files are skipped and do not count toward the limit. Example: kept 3, saved
// 10, limit 5, all readable: at i = 5 the fifth row exists, so leftOver = 13 - 5 = 8. With a limit
// of 0 or less, no rows are made and leftOver is the whole total.
ReplayListing listReplays(const ReplayStore& store, int limit, const QString& currentBuild)
{
    ReplayListing listing;
    const QStringList kept = ReplayStore::listFolder(store.keptDir());
    const QStringList saved = ReplayStore::listFolder(store.dir());
    const qsizetype total = kept.size() + saved.size();
    for (qsizetype i = 0; i < total; ++i) {
        if (listing.rows.size() >= limit) {
            listing.leftOver = int(total - i);
            break;
        }
        const bool starred = i < kept.size();
        // Index i runs over the two lists end to end: with 3 kept files, i = 4 maps to
        // saved.at(1).
        const QString& path = starred ? kept.at(i) : saved.at(i - kept.size());
        ReplayContent head;
        // Only head.header is used here; the false argument is the header-only read the list
        // relies on.
        if (!readReplay(path, false, head))
            continue;
        listing.rows.append(replayRow(path, starred, head.header, currentBuild));
    }
    return listing;
}

} // namespace kq
