// SPDX-License-Identifier: MIT
#include "account_record.h"

#include <algorithm>

namespace kq::server {

// The order is the rank scale: Account::rank defaults to 15, which is the position of "Unranked"
// in this 16-entry list, and "Legend" sits at 0.
QStringList rankNames()
{
    return {QStringLiteral("Legend"),      QStringLiteral("Grandmaster"), QStringLiteral("Master"),
            QStringLiteral("Diamond I"),   QStringLiteral("Diamond II"),  QStringLiteral("Platinum I"),
            QStringLiteral("Platinum II"), QStringLiteral("Gold I"),      QStringLiteral("Gold II"),
            QStringLiteral("Silver I"),    QStringLiteral("Silver II"),   QStringLiteral("Bronze I"),
            QStringLiteral("Bronze II"),   QStringLiteral("Iron I"),      QStringLiteral("Iron II"),
            QStringLiteral("Unranked")};
}

qint64 renameWaitSeconds(const Account& account, qint64 now)
{
    // A renamedAt of 0 or less means the account was never renamed, so there is no wait.
    if (account.renamedAt <= 0)
        return 0;
    // If the rename was at 1000 and now is 4600, the wait is 1000 + 86400 - 4600 = 82800 seconds.
    // Once the day has passed, the difference goes negative and is clamped to 0.
    return std::max<qint64>(0, account.renamedAt + kRenameIntervalSeconds - now);
}

msg::Account accountRecord(const Account& a, int online, const QString& newSession, qint64 now)
{
    msg::Account record;
    record.admin = a.admin;
    record.name = a.name;
    record.login = a.login;
    record.email = a.email;
    // The wait is capped at msg::limits::kSeconds before the narrowing cast to int.
    record.renameIn = static_cast<int>(std::min<qint64>(renameWaitSeconds(a, now), msg::limits::kSeconds));
    record.elo = a.elo;
    record.games = a.games;
    record.wins = a.wins;
    record.rank = a.rank;
    record.tag = a.tag;
    record.chars = msg::fighterStatsFromJson(a.chars);
    record.rankNames = rankNames();
    record.online = online;
    record.settings = msg::OnlineSettingsData::fromJson(a.settings);
    // Otherwise session keeps the default of msg::Account, so only a freshly issued token is sent.
    if (!newSession.isEmpty())
        record.session = newSession;
    return record;
}

// A guest gets only a name, doubling as its login, plus the rank list and the online count; its
// rating, stats and settings keep the msg::Account defaults.
msg::Account guestRecord(const QString& name, int online)
{
    msg::Account record;
    record.guest = true;
    record.name = name;
    record.login = name;
    record.rankNames = rankNames();
    record.online = online;
    return record;
}

} // namespace kq::server
