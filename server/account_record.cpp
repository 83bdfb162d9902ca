// SPDX-License-Identifier: MIT
#include "account_record.h"

#include <algorithm>

namespace kq::server {

QJsonArray rankNames()
{
    return QJsonArray{
        QStringLiteral("Legend"),      QStringLiteral("Grandmaster"), QStringLiteral("Master"),
        QStringLiteral("Diamond I"),   QStringLiteral("Diamond II"),  QStringLiteral("Platinum I"),
        QStringLiteral("Platinum II"), QStringLiteral("Gold I"),      QStringLiteral("Gold II"),
        QStringLiteral("Silver I"),    QStringLiteral("Silver II"),   QStringLiteral("Bronze I"),
        QStringLiteral("Bronze II"),   QStringLiteral("Iron I"),      QStringLiteral("Iron II"),
        QStringLiteral("Unranked")};
}

qint64 renameWaitSeconds(const Account& account, qint64 now)
{
    if (account.renamedAt <= 0)
        return 0;
    return std::max<qint64>(0, account.renamedAt + kRenameIntervalSeconds - now);
}

QJsonObject accountRecord(const Account& a, int online, const QString& newSession, qint64 now)
{
    QJsonObject record{
        {QStringLiteral("t"), QStringLiteral("account")},
        {QStringLiteral("guest"), false},
        {QStringLiteral("admin"), a.admin},
        {QStringLiteral("name"), a.name},
        {QStringLiteral("login"), a.login},
        {QStringLiteral("email"), a.email},
        {QStringLiteral("rename_in"), renameWaitSeconds(a, now)},
        {QStringLiteral("elo"), a.elo},
        {QStringLiteral("games"), a.games},
        {QStringLiteral("wins"), a.wins},
        {QStringLiteral("rank"), a.rank},
        {QStringLiteral("tag"), a.tag},
        {QStringLiteral("chars"), a.chars},
        {QStringLiteral("rank_names"), rankNames()},
        {QStringLiteral("online"), online},
        {QStringLiteral("settings"), a.settings},
    };
    if (!newSession.isEmpty())
        record.insert(QStringLiteral("session"), newSession);
    return record;
}

QJsonObject guestRecord(const QString& name, int online)
{
    return QJsonObject{
        {QStringLiteral("t"), QStringLiteral("account")},
        {QStringLiteral("guest"), true},
        {QStringLiteral("name"), name},
        {QStringLiteral("login"), name},
        {QStringLiteral("elo"), 500},
        {QStringLiteral("games"), 0},
        {QStringLiteral("wins"), 0},
        {QStringLiteral("rank"), 15},
        {QStringLiteral("rank_names"), rankNames()},
        {QStringLiteral("online"), online},
    };
}

} // namespace kq::server
