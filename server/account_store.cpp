// SPDX-License-Identifier: MIT
#include "account_store.h"

#include "postgres_account_store.h"
#include "sqlite_account_store.h"

#include <QFile>

namespace kq::server {

namespace {
bool isPostgres(const QString& url)
{
    return url.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive) ||
           url.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive);
}
} // namespace

std::unique_ptr<AccountStore> openAccountStore(const StoreConfig& config, QString* error)
{
    // Every failure path returns through this helper: the text is written only when the caller
    // passed an error pointer, and the result is always null.
    auto fail = [&](const QString& text) -> std::unique_ptr<AccountStore> {
        if (error)
            *error = text;
        return nullptr;
    };
    QString detail;
    // An empty url selects SQLite at sqlitePath, which is ":memory:" unless configured.
    if (config.url.isEmpty()) {
        auto store = std::make_unique<SqliteAccountStore>();
        if (!store->open(config.sqlitePath, &detail))
            return fail(QStringLiteral("cannot open the account database %1: %2").arg(config.sqlitePath, detail));
        return store;
    }
    // A non-empty address that is not PostgreSQL is an error; it never falls back to SQLite.
    if (!isPostgres(config.url))
        return fail(QStringLiteral("--store: not a postgres:// address"));
    const std::optional<PostgresAddress> address = PostgresAddress::parse(config.url, &detail);
    if (!address)
        return fail(QStringLiteral("--store: %1").arg(detail));
    QString password;
    // Without a password file the password stays empty, leaving libpq to its own sources.
    if (!config.passwordFile.isEmpty()) {
        QFile file(config.passwordFile);
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read the database password file %1").arg(config.passwordFile));
        // The first line is the password; the line break an editor adds is not part of it.
        password = QString::fromUtf8(file.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    }
    auto store = std::make_unique<PostgresAccountStore>();
    if (!store->open(*address, password, &detail))
        return fail(QStringLiteral("cannot open the account database %1: %2").arg(address->text(), detail));
    return store;
}

Standing standingOf(AccountStore& store, std::optional<qint64> accountId)
{
    Standing standing;
    // When there is no id, or the account cannot be read, the Standing defaults remain; these copy
    // the Account defaults (elo 500, rank 15, tag 0).
    if (const std::optional<Account> account = accountId ? store.accountById(*accountId) : std::nullopt) {
        standing.elo = account->elo;
        standing.rank = account->rank;
        standing.tag = account->tag;
    }
    return standing;
}

} // namespace kq::server
