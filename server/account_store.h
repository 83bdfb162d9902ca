// SPDX-License-Identifier: MIT
// Accounts, sessions, bans and one-time codes in an SQLite database. Used on the server's main
// thread only. Every method reports failure through its return value.
#pragma once

#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace kq::server {

struct Account
{
    qint64 id = 0;
    QString login;
    QString name;
    QString email;
    QByteArray passwordHash;
    bool admin = false;
    bool banned = false;
    int elo = 500;
    int games = 0;
    int wins = 0;
    int rank = 15;
    int tag = 0;
    QJsonObject chars;
    QJsonObject settings;
    qint64 createdAt = 0;
    qint64 renamedAt = 0; ///< seconds since the epoch of the last rename (0 never)
};

class AccountStore
{
public:
    AccountStore();
    ~AccountStore();
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    /// Opens (and creates) the database file; false with error on failure.
    bool open(const QString& path, QString* error);
    bool isOpen() const;

    /// Whether a login or in-game name is already used by any account (other than exceptId).
    bool nameTaken(const QString& name, qint64 exceptId = 0);
    bool emailTaken(const QString& email, qint64 exceptId = 0);
    /// A new account whose login and in-game name are both name; nullopt on failure. nameTaken
    /// (when given) then tells whether the name (or the address) was taken meanwhile, as opposed
    /// to a database that cannot write.
    std::optional<Account> createAccount(const QString& name, const QByteArray& passwordHash,
                                         const QString& email, qint64 now, bool* nameTaken = nullptr);
    std::optional<Account> accountById(qint64 id);
    /// By login name, or by e-mail address when withEmail.
    std::optional<Account> accountByLogin(const QString& login, bool withEmail = false);
    std::optional<Account> accountByName(const QString& name);
    int accountCount();

    bool setSettings(qint64 id, const QJsonObject& settings);
    bool setPasswordHash(qint64 id, const QByteArray& hash);
    bool rename(qint64 id, const QString& name, qint64 now);
    bool setEmail(qint64 id, const QString& email);
    bool setBanned(qint64 id, bool banned);
    bool touchLogin(qint64 id, qint64 now);
    /// The ranked standing of an account after a rated game.
    bool setRating(qint64 id, int elo, int rank, int games, int wins);

    /// The open database, for the tables kept beside the accounts (match history).
    QSqlDatabase database() const { return m_db; }

    /// A new session; stores the token's digest.
    bool addSession(qint64 accountId, const QString& tokenDigest, const QString& machine, qint64 now);
    /// The account of a session that was used within maxIdleSeconds; refreshes its last use.
    std::optional<qint64> sessionAccount(const QString& tokenDigest, qint64 now, qint64 maxIdleSeconds);
    bool removeSession(const QString& tokenDigest);
    /// Ends every session of an account but the one given (may be empty: all).
    bool removeSessions(qint64 accountId, const QString& keepDigest = {});

    bool setMachineBanned(const QString& machine, bool banned, qint64 now);
    bool machineBanned(const QString& machine);

    /// The server's secret that one-time codes are keyed with (at least 32 bytes). Without one
    /// the store makes up its own, which lasts as long as the process.
    void setCodeKey(const QByteArray& key);

    /// One-time codes: e-mail confirmation (by address and purpose) and password reset (by account).
    /// Only a keyed digest of the code is stored: six digits are too few to survive a plain hash.
    bool putEmailCode(const QString& email, const QString& purpose, qint64 accountId, const QString& code,
                      qint64 expiresAt);
    /// True when the code matches and has not expired; a match uses the code up. Wrong tries count,
    /// and after five the code is gone.
    bool takeEmailCode(const QString& email, const QString& purpose, const QString& code, qint64 now);
    bool putResetCode(qint64 accountId, const QString& code, qint64 expiresAt);
    bool takeResetCode(qint64 accountId, const QString& code, qint64 now);

private:
    bool exec(const QString& sql);
    std::optional<Account> accountWhere(const QString& condition, const QVariant& value);

    QString codeDigest(const QString& scope, const QString& code) const;

    QString m_connection;
    QSqlDatabase m_db;
    QByteArray m_codeKey;
};

} // namespace kq::server
