// SPDX-License-Identifier: MIT
// The replay list's content: one row per readable replay, starred ones first, each folder
// newest first, up to a limit, with the number of files left over. Only headers are read.
// Every text of a row that comes from a file is plain text with control characters removed.
#pragma once

#include "replay_store.h"

#include <QList>
#include <QString>

namespace kq {

struct ReplayRow
{
    QString path;
    bool starred = false;
    QString result;       ///< "WIN", "LOSS", "DRAW" or "–"
    QString resultColour; ///< "#3FB950" win, "#D33030" loss, "#8C8DA0" otherwise
    QString time;         ///< "dd.MM. HH:mm"
    QString fighters;     ///< "%1  vs  %2": own fighter, then the opponent's
    QString opponent;     ///< "vs %1"
    QString versionChip;  ///< "v%1" when recorded with another build, else empty
    bool ranked = false;
};

struct ReplayListing
{
    QList<ReplayRow> rows;
    int leftOver = 0; ///< files not looked at because the limit was reached
};

ReplayRow replayRow(const QString& path, bool starred, const QJsonObject& header, const QString& currentBuild);
ReplayListing listReplays(const ReplayStore& store, int limit, const QString& currentBuild);

} // namespace kq
