// SPDX-License-Identifier: MIT
// The store on Qt SQL: every statement is written once, in the SQL both back ends speak
// ("RETURNING", "ON CONFLICT ... DO UPDATE"); a back end brings its connection, its schema and
// the way it reports a unique key that is already there.
#pragma once

#include "account_store.h"

#include <QSqlDatabase>

class QSqlError;
class QSqlQuery;
class QVariant;

namespace kq::server {

class SqlAccountStore : public AccountStore
{
public:
    ~SqlAccountStore() override;

    bool isOpen() const override;

    bool nameTaken(const QString& name, qint64 exceptId = 0) override;
    bool emailTaken(const QString& email, qint64 exceptId = 0) override;
    std::optional<Account> createAccount(const QString& name, const QByteArray& passwordHash, const QString& email,
                                         qint64 now, bool* nameTaken = nullptr) override;
    std::optional<Account> accountById(qint64 id) override;
    std::optional<Account> accountByLogin(const QString& login, bool withEmail = false) override;
    std::optional<Account> accountByName(const QString& name) override;
    int accountCount() override;

    bool setSettings(qint64 id, const QJsonObject& settings) override;
    bool setPasswordHash(qint64 id, const QByteArray& hash) override;
    bool rename(qint64 id, const QString& name, qint64 now) override;
    bool setEmail(qint64 id, const QString& email) override;
    bool setBanned(qint64 id, bool banned) override;
    bool touchLogin(qint64 id, qint64 now) override;
    bool setRating(qint64 id, int elo, int rank, int games, int wins) override;

    bool addSession(qint64 accountId, const QString& tokenDigest, const QString& machine, qint64 now) override;
    std::optional<qint64> sessionAccount(const QString& tokenDigest, qint64 now, qint64 maxIdleSeconds) override;
    bool removeSession(const QString& tokenDigest) override;
    bool removeSessions(qint64 accountId, const QString& keepDigest = {}) override;

    bool setMachineBanned(const QString& machine, bool banned, qint64 now) override;
    bool machineBanned(const QString& machine) override;

    void setCodeKey(const QByteArray& key) override;
    bool putEmailCode(const QString& email, const QString& purpose, qint64 accountId, const QString& code,
                      qint64 expiresAt) override;
    bool takeEmailCode(const QString& email, const QString& purpose, const QString& code, qint64 now) override;
    bool putResetCode(qint64 accountId, const QString& code, qint64 expiresAt) override;
    bool takeResetCode(qint64 accountId, const QString& code, qint64 now) override;

    bool addHistory(const HistoryEntry& entry) override;
    QJsonArray history(int n, qint64 accountId) override;

    /// The name of this store's Qt SQL connection ("kq_accounts_" and a number).
    QString connectionName() const { return m_connection; }

protected:
    SqlAccountStore();

    /// Opens m_db (already given its driver and address) and brings the schema up to date.
    bool openWith(const char* const* schema, std::size_t statements, QString* error);
    /// Whether a failed insert hit a unique key (a name or address taken meanwhile).
    virtual bool uniqueViolation(const QSqlError& error) const = 0;
    /// A query failed: a back end whose connection can drop may connect again for the next one.
    virtual void afterFailure(const QSqlError& error);

    QSqlDatabase m_db;

private:
    bool run(QSqlQuery& query);
    bool exec(const QString& sql);
    std::optional<Account> accountWhere(const QString& condition, const QVariant& value);
    QString codeDigest(const QString& scope, const QString& code) const;

    QString m_connection;
    QByteArray m_codeKey;
};

} // namespace kq::server
