// SPDX-License-Identifier: MIT
// The match history: one row per game of a set as it was settled (won, drawn, forfeited, left or
// without a decision), with the rating changes. The rows live in the account store.
#pragma once

#include <QJsonArray>
#include <QString>
#include <functional>

namespace kq::server {

class AccountStore;

struct HistoryEntry
{
    QString matchId;
    qint64 playedAt = 0; ///< seconds since the epoch
    QString p1, p2;      ///< in-game names
    qint64 p1Account = 0, p2Account = 0; ///< 0 for guests
    int winner = -1;     ///< 0 draw, 1 or 2, -1 no decision
    bool ranked = false;
    int p1Delta = 0, p2Delta = 0;
    QString reason;      ///< "result", "quit", "left", "next_timeout", "result_mismatch", "result_missing"
};

class MatchHistory
{
public:
    /// The longest answer of last().
    static constexpr int kMaxRows = 100;

    explicit MatchHistory(AccountStore& store) : m_store([&store]() -> AccountStore& { return store; }) {}
    /// The store as it is when a row is written or read (the server opens its store on start).
    explicit MatchHistory(std::function<AccountStore&()> store) : m_store(std::move(store)) {}

    bool add(const HistoryEntry& entry);
    /// The newest n rows (1 to kMaxRows), newest first, as JSON objects with the column names;
    /// only rows of the account when accountId is not 0.
    QJsonArray last(int n, qint64 accountId = 0) const;

private:
    std::function<AccountStore&()> m_store;
};

} // namespace kq::server
