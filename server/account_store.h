// SPDX-License-Identifier: MIT
// What the server keeps: accounts, sessions, bans, one-time codes, ranked standings and the match
// history, behind one interface. Two back ends: SQLite in the data folder (the default, embedded)
// and PostgreSQL ("--store postgres://..."), shared by every node of a deployment. Used on the
// server's main thread only. Every method reports failure through its return value.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

namespace kq::server {

struct HistoryEntry;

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
    AccountStore() = default;
    virtual ~AccountStore() = default;
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    virtual bool isOpen() const = 0;
    /// Where the data lives, for messages (never with a password).
    virtual QString location() const = 0;

    /// Whether a login or in-game name is already used by any account (other than exceptId).
    virtual bool nameTaken(const QString& name, qint64 exceptId = 0) = 0;
    virtual bool emailTaken(const QString& email, qint64 exceptId = 0) = 0;
    /// A new account whose login and in-game name are both name; nullopt on failure. nameTaken
    /// (when given) then tells whether the name (or the address) was taken meanwhile, as opposed
    /// to a database that cannot write.
    virtual std::optional<Account> createAccount(const QString& name, const QByteArray& passwordHash,
                                                 const QString& email, qint64 now, bool* nameTaken = nullptr) = 0;
    virtual std::optional<Account> accountById(qint64 id) = 0;
    /// By login name, or by e-mail address when withEmail.
    virtual std::optional<Account> accountByLogin(const QString& login, bool withEmail = false) = 0;
    virtual std::optional<Account> accountByName(const QString& name) = 0;
    virtual int accountCount() = 0;

    virtual bool setSettings(qint64 id, const QJsonObject& settings) = 0;
    virtual bool setPasswordHash(qint64 id, const QByteArray& hash) = 0;
    virtual bool rename(qint64 id, const QString& name, qint64 now) = 0;
    virtual bool setEmail(qint64 id, const QString& email) = 0;
    virtual bool setBanned(qint64 id, bool banned) = 0;
    virtual bool touchLogin(qint64 id, qint64 now) = 0;
    /// The ranked standing of an account after a rated game.
    virtual bool setRating(qint64 id, int elo, int rank, int games, int wins) = 0;

    /// A new session; stores the token's digest.
    virtual bool addSession(qint64 accountId, const QString& tokenDigest, const QString& machine, qint64 now) = 0;
    /// The account of a session that was used within maxIdleSeconds; refreshes its last use.
    virtual std::optional<qint64> sessionAccount(const QString& tokenDigest, qint64 now, qint64 maxIdleSeconds) = 0;
    virtual bool removeSession(const QString& tokenDigest) = 0;
    /// Ends every session of an account but the one given (may be empty: all).
    virtual bool removeSessions(qint64 accountId, const QString& keepDigest = {}) = 0;

    virtual bool setMachineBanned(const QString& machine, bool banned, qint64 now) = 0;
    virtual bool machineBanned(const QString& machine) = 0;

    /// The server's secret that one-time codes are keyed with (at least 32 bytes). Without one
    /// the store makes up its own, which lasts as long as the process.
    virtual void setCodeKey(const QByteArray& key) = 0;

    /// One-time codes: e-mail confirmation (by address and purpose) and password reset (by account).
    /// Only a keyed digest of the code is stored: six digits are too few to survive a plain hash.
    virtual bool putEmailCode(const QString& email, const QString& purpose, qint64 accountId, const QString& code,
                              qint64 expiresAt) = 0;
    /// True when the code matches and has not expired; a match uses the code up. Wrong tries count,
    /// and after five the code is gone.
    virtual bool takeEmailCode(const QString& email, const QString& purpose, const QString& code, qint64 now) = 0;
    virtual bool putResetCode(qint64 accountId, const QString& code, qint64 expiresAt) = 0;
    virtual bool takeResetCode(qint64 accountId, const QString& code, qint64 now) = 0;

    /// One settled game of a set (see MatchHistory).
    virtual bool addHistory(const HistoryEntry& entry) = 0;
    /// The newest n rows (1 to MatchHistory::kMaxRows), newest first, as JSON objects with the
    /// column names; only rows of the account when accountId is not 0.
    virtual QJsonArray history(int n, qint64 accountId) = 0;
};

/// Where the store lives: a PostgreSQL address ("postgres://" or "postgresql://"), or else the
/// SQLite file sqlitePath (":memory:" for none). A PostgreSQL password comes from passwordFile
/// (first line) or libpq's own ~/.pgpass and PGPASSWORD, never from the address.
struct StoreConfig
{
    QString url;
    QString passwordFile;
    QString sqlitePath = QStringLiteral(":memory:");
};

/// Opens the store the configuration names; null with error on failure.
std::unique_ptr<AccountStore> openAccountStore(const StoreConfig& config, QString* error);

/// A player's ranked standing as matches and lobbies show it: the account's, or the defaults
/// for a guest (no account id) or an account that cannot be read.
struct Standing
{
    int elo = Account{}.elo;
    int rank = Account{}.rank;
    int tag = Account{}.tag;
};
Standing standingOf(AccountStore& store, std::optional<qint64> accountId);

} // namespace kq::server
