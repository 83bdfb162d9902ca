// SPDX-License-Identifier: MIT
#include "match_history.h"

#include "account_store.h"

namespace kq::server {

bool MatchHistory::add(const HistoryEntry& entry)
{
    // The store is looked up on every call, so rows go to whichever store the server has open at
    // that moment.
    return m_store().addHistory(entry);
}

QJsonArray MatchHistory::last(int n, qint64 accountId) const
{
    return m_store().history(n, accountId);
}

} // namespace kq::server
