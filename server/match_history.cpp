// SPDX-License-Identifier: MIT
#include "match_history.h"

#include "account_store.h"

#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cstdio>

namespace kq::server {

bool MatchHistory::add(const HistoryEntry& e)
{
    QSqlQuery q(m_store.database());
    q.prepare(QStringLiteral("INSERT INTO match_history (match_id, played_at, p1, p2, p1_account, p2_account,"
                             " winner, ranked, p1_delta, p2_delta, reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(e.matchId);
    q.addBindValue(e.playedAt);
    q.addBindValue(e.p1);
    q.addBindValue(e.p2);
    q.addBindValue(e.p1Account);
    q.addBindValue(e.p2Account);
    q.addBindValue(e.winner);
    q.addBindValue(e.ranked ? 1 : 0);
    q.addBindValue(e.p1Delta);
    q.addBindValue(e.p2Delta);
    q.addBindValue(e.reason);
    if (q.exec())
        return true;
    std::fprintf(stderr, "database: %s\n", qPrintable(q.lastError().text()));
    return false;
}

QJsonArray MatchHistory::last(int n, qint64 accountId) const
{
    QSqlQuery q(m_store.database());
    QString sql = QStringLiteral("SELECT match_id, played_at, p1, p2, p1_account, p2_account, winner, ranked,"
                                 " p1_delta, p2_delta, reason FROM match_history");
    if (accountId)
        sql += QStringLiteral(" WHERE p1_account = ? OR p2_account = ?");
    sql += QStringLiteral(" ORDER BY id DESC LIMIT ?");
    q.prepare(sql);
    if (accountId) {
        q.addBindValue(accountId);
        q.addBindValue(accountId);
    }
    q.addBindValue(std::clamp(n, 1, kMaxRows));
    QJsonArray rows;
    if (!q.exec())
        return rows;
    while (q.next()) {
        rows.append(QJsonObject{{QStringLiteral("match_id"), q.value(0).toString()},
                                {QStringLiteral("played_at"), q.value(1).toLongLong()},
                                {QStringLiteral("p1"), q.value(2).toString()},
                                {QStringLiteral("p2"), q.value(3).toString()},
                                {QStringLiteral("p1_account"), q.value(4).toLongLong()},
                                {QStringLiteral("p2_account"), q.value(5).toLongLong()},
                                {QStringLiteral("winner"), q.value(6).toInt()},
                                {QStringLiteral("ranked"), q.value(7).toInt() != 0},
                                {QStringLiteral("p1_delta"), q.value(8).toInt()},
                                {QStringLiteral("p2_delta"), q.value(9).toInt()},
                                {QStringLiteral("reason"), q.value(10).toString()}});
    }
    return rows;
}

} // namespace kq::server
