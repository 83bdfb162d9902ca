// SPDX-License-Identifier: MIT
#include "account_store.h"

#include "account_rules.h"

#include "file_modes.h"
#include "secrets.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cstdio>

namespace kq::server {

namespace {
QAtomicInteger<quint64> g_connectionCounter;

constexpr int kMaxCodeAttempts = 5;

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject objectFrom(const QVariant& value)
{
    const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

QString emailScope(const QString& email, const QString& purpose)
{
    return QStringLiteral("email\n%1\n%2").arg(email.toLower(), purpose);
}

QString resetScope(qint64 accountId)
{
    return QStringLiteral("reset\n%1").arg(accountId);
}

void report(const QSqlQuery& query)
{
    std::fprintf(stderr, "database: %s\n", qPrintable(query.lastError().text()));
}

const char* const kSchema[] = {
    "PRAGMA foreign_keys = ON",
    "PRAGMA journal_mode = WAL",
    "CREATE TABLE IF NOT EXISTS accounts ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " login TEXT NOT NULL, login_key TEXT NOT NULL UNIQUE,"
    " name TEXT NOT NULL, name_key TEXT NOT NULL UNIQUE,"
    " email TEXT NOT NULL DEFAULT '', email_key TEXT UNIQUE,"
    " password_hash TEXT NOT NULL,"
    " admin INTEGER NOT NULL DEFAULT 0, banned INTEGER NOT NULL DEFAULT 0,"
    " elo INTEGER NOT NULL DEFAULT 500, games INTEGER NOT NULL DEFAULT 0, wins INTEGER NOT NULL DEFAULT 0,"
    " rank INTEGER NOT NULL DEFAULT 15, tag INTEGER NOT NULL DEFAULT 0,"
    " chars TEXT NOT NULL DEFAULT '{}', settings TEXT NOT NULL DEFAULT '{}',"
    " created_at INTEGER NOT NULL, renamed_at INTEGER NOT NULL DEFAULT 0,"
    " last_login_at INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS sessions ("
    " token_digest TEXT PRIMARY KEY,"
    " account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
    " machine TEXT NOT NULL DEFAULT '',"
    " created_at INTEGER NOT NULL, last_used_at INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS sessions_by_account ON sessions(account_id)",
    "CREATE TABLE IF NOT EXISTS email_codes ("
    " email_key TEXT NOT NULL, purpose TEXT NOT NULL,"
    " account_id INTEGER NOT NULL DEFAULT 0,"
    " code_digest TEXT NOT NULL, expires_at INTEGER NOT NULL, attempts INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (email_key, purpose))",
    "CREATE TABLE IF NOT EXISTS reset_codes ("
    " account_id INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,"
    " code_digest TEXT NOT NULL, expires_at INTEGER NOT NULL, attempts INTEGER NOT NULL DEFAULT 0)",
    ("CREATE TABLE IF NOT EXISTS machine_bans ("
     " machine TEXT PRIMARY KEY, banned_at INTEGER NOT NULL)"),
    // One row per decided (or undecided) game of a set; added beside older databases as is.
    "CREATE TABLE IF NOT EXISTS match_history ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " match_id TEXT NOT NULL, played_at INTEGER NOT NULL,"
    " p1 TEXT NOT NULL, p2 TEXT NOT NULL,"
    " p1_account INTEGER NOT NULL DEFAULT 0, p2_account INTEGER NOT NULL DEFAULT 0,"
    " winner INTEGER NOT NULL, ranked INTEGER NOT NULL DEFAULT 0,"
    " p1_delta INTEGER NOT NULL DEFAULT 0, p2_delta INTEGER NOT NULL DEFAULT 0,"
    " reason TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS match_history_by_p1 ON match_history(p1_account)",
    "CREATE INDEX IF NOT EXISTS match_history_by_p2 ON match_history(p2_account)",
};
} // namespace

AccountStore::AccountStore()
    : m_connection(QStringLiteral("kq_accounts_%1").arg(g_connectionCounter.fetchAndAddRelaxed(1))),
      m_codeKey(randomKey())
{
}

void AccountStore::setCodeKey(const QByteArray& key)
{
    if (!key.isEmpty())
        m_codeKey = key;
}

QString AccountStore::codeDigest(const QString& scope, const QString& code) const
{
    // The scope (address and purpose, or account) ties the digest to its row.
    return keyedDigest(m_codeKey, scope + QLatin1Char('\n') + code);
}

AccountStore::~AccountStore()
{
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool AccountStore::open(const QString& path, QString* error)
{
    // The database holds password hashes and session digests: only the server's user may read
    // it. SQLite gives its journal files the mode of the database file.
    if (path != QLatin1String(":memory:")) {
        QString detail;
        if (!createPrivateFile(path, &detail)) {
            if (error)
                *error = detail;
            return false;
        }
        for (const char* suffix : {"-wal", "-shm", "-journal"}) {
            if (QFileInfo::exists(path + QLatin1String(suffix)))
                makePrivate(path + QLatin1String(suffix));
        }
    }
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(path);
    if (!m_db.open()) {
        if (error)
            *error = m_db.lastError().text();
        return false;
    }
    for (const char* statement : kSchema) {
        if (!exec(QLatin1String(statement))) {
            if (error)
                *error = m_db.lastError().text();
            return false;
        }
    }
    return true;
}

bool AccountStore::isOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

bool AccountStore::exec(const QString& sql)
{
    QSqlQuery query(m_db);
    if (!query.exec(sql)) {
        report(query);
        return false;
    }
    return true;
}

bool AccountStore::nameTaken(const QString& name, qint64 exceptId)
{
    QSqlQuery q(m_db);
    q.prepare(
        QStringLiteral("SELECT COUNT(*) FROM accounts WHERE (login_key = ? OR name_key = ?) AND id <> ?"));
    q.addBindValue(nameKey(name));
    q.addBindValue(nameKey(name));
    q.addBindValue(exceptId);
    // A failing query counts as taken: better to refuse a name than to hand it out twice.
    if (!q.exec() || !q.next()) {
        report(q);
        return true;
    }
    return q.value(0).toInt() > 0;
}

bool AccountStore::emailTaken(const QString& email, qint64 exceptId)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM accounts WHERE email_key = ? AND id <> ?"));
    q.addBindValue(email.toLower());
    q.addBindValue(exceptId);
    if (!q.exec() || !q.next()) {
        report(q);
        return true;
    }
    return q.value(0).toInt() > 0;
}

std::optional<Account> AccountStore::createAccount(const QString& name, const QByteArray& passwordHash,
                                                   const QString& email, qint64 now, bool* nameTaken)
{
    if (nameTaken)
        *nameTaken = false;
    if (this->nameTaken(name)) {
        if (nameTaken)
            *nameTaken = true;
        return std::nullopt;
    }
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO accounts (login, login_key, name, name_key, email, email_key,"
                             " password_hash, created_at) VALUES (?, ?, ?, ?, COALESCE(?, ''), ?, ?, ?)"));
    q.addBindValue(name);
    q.addBindValue(nameKey(name));
    q.addBindValue(name);
    q.addBindValue(nameKey(name));
    q.addBindValue(email);
    q.addBindValue(email.isEmpty() ? QVariant() : QVariant(email.toLower()));
    q.addBindValue(QString::fromLatin1(passwordHash));
    q.addBindValue(now);
    if (!q.exec()) {
        report(q);
        // A unique key that is already there (SQLITE_CONSTRAINT and its extended codes) is a name
        // or address taken meanwhile; anything else (a full disk, a read-only file) is not.
        bool numeric = false;
        const int code = q.lastError().nativeErrorCode().toInt(&numeric);
        if (nameTaken && numeric && (code & 0xff) == 19)
            *nameTaken = true;
        return std::nullopt;
    }
    return accountById(q.lastInsertId().toLongLong());
}

std::optional<Account> AccountStore::accountWhere(const QString& condition, const QVariant& value)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT id, login, name, email, password_hash, admin, banned, elo, games, wins,"
                             " rank, tag, chars, settings, created_at, renamed_at FROM accounts WHERE ") +
              condition);
    q.addBindValue(value);
    if (!q.exec()) {
        report(q);
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    Account a;
    a.id = q.value(0).toLongLong();
    a.login = q.value(1).toString();
    a.name = q.value(2).toString();
    a.email = q.value(3).toString();
    a.passwordHash = q.value(4).toString().toLatin1();
    a.admin = q.value(5).toInt() != 0;
    a.banned = q.value(6).toInt() != 0;
    a.elo = q.value(7).toInt();
    a.games = q.value(8).toInt();
    a.wins = q.value(9).toInt();
    a.rank = q.value(10).toInt();
    a.tag = q.value(11).toInt();
    a.chars = objectFrom(q.value(12));
    a.settings = objectFrom(q.value(13));
    a.createdAt = q.value(14).toLongLong();
    a.renamedAt = q.value(15).toLongLong();
    return a;
}

std::optional<Account> AccountStore::accountById(qint64 id)
{
    return accountWhere(QStringLiteral("id = ?"), id);
}

std::optional<Account> AccountStore::accountByLogin(const QString& login, bool withEmail)
{
    if (std::optional<Account> a = accountWhere(QStringLiteral("login_key = ?"), nameKey(login)))
        return a;
    if (withEmail && login.contains(QLatin1Char('@')))
        return accountWhere(QStringLiteral("email_key = ?"), login.toLower());
    return std::nullopt;
}

std::optional<Account> AccountStore::accountByName(const QString& name)
{
    return accountWhere(QStringLiteral("name_key = ?"), nameKey(name));
}

int AccountStore::accountCount()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM accounts")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

namespace {
bool run(QSqlQuery& q)
{
    if (q.exec())
        return true;
    report(q);
    return false;
}
} // namespace

bool AccountStore::setSettings(qint64 id, const QJsonObject& settings)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE accounts SET settings = ? WHERE id = ?"));
    q.addBindValue(compact(settings));
    q.addBindValue(id);
    return run(q);
}

bool AccountStore::setPasswordHash(qint64 id, const QByteArray& hash)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE accounts SET password_hash = ? WHERE id = ?"));
    q.addBindValue(QString::fromLatin1(hash));
    q.addBindValue(id);
    return run(q);
}

bool AccountStore::rename(qint64 id, const QString& name, qint64 now)
{
    if (nameTaken(name, id))
        return false;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE accounts SET name = ?, name_key = ?, renamed_at = ? WHERE id = ?"));
    q.addBindValue(name);
    q.addBindValue(nameKey(name));
    q.addBindValue(now);
    q.addBindValue(id);
    return run(q);
}

bool AccountStore::setEmail(qint64 id, const QString& email)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE accounts SET email = COALESCE(?, ''), email_key = ? WHERE id = ?"));
    q.addBindValue(email);
    q.addBindValue(email.isEmpty() ? QVariant() : QVariant(email.toLower()));
    q.addBindValue(id);
    return run(q);
}

bool AccountStore::setBanned(qint64 id, bool banned)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE accounts SET banned = ? WHERE id = ?"));
    q.addBindValue(banned ? 1 : 0);
    q.addBindValue(id);
    return run(q);
}

bool AccountStore::setRating(qint64 id, int elo, int rank, int games, int wins)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE accounts SET elo = ?, rank = ?, games = ?, wins = ? WHERE id = ?"));
    q.addBindValue(elo);
    q.addBindValue(rank);
    q.addBindValue(games);
    q.addBindValue(wins);
    q.addBindValue(id);
    return run(q);
}

bool AccountStore::touchLogin(qint64 id, qint64 now)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE accounts SET last_login_at = ? WHERE id = ?"));
    q.addBindValue(now);
    q.addBindValue(id);
    return run(q);
}

bool AccountStore::addSession(qint64 accountId, const QString& tokenDigest, const QString& machine,
                              qint64 now)
{
    QSqlQuery q(m_db);
    q.prepare(
        QStringLiteral("INSERT INTO sessions (token_digest, account_id, machine, created_at, last_used_at)"
                       " VALUES (?, ?, ?, ?, ?)"));
    q.addBindValue(tokenDigest);
    q.addBindValue(accountId);
    q.addBindValue(machine);
    q.addBindValue(now);
    q.addBindValue(now);
    return run(q);
}

std::optional<qint64> AccountStore::sessionAccount(const QString& tokenDigest, qint64 now,
                                                   qint64 maxIdleSeconds)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT account_id, last_used_at FROM sessions WHERE token_digest = ?"));
    q.addBindValue(tokenDigest);
    if (!run(q) || !q.next())
        return std::nullopt;
    const qint64 account = q.value(0).toLongLong();
    if (now - q.value(1).toLongLong() > maxIdleSeconds) {
        removeSession(tokenDigest);
        return std::nullopt;
    }
    QSqlQuery touch(m_db);
    touch.prepare(QStringLiteral("UPDATE sessions SET last_used_at = ? WHERE token_digest = ?"));
    touch.addBindValue(now);
    touch.addBindValue(tokenDigest);
    run(touch);
    return account;
}

bool AccountStore::removeSession(const QString& tokenDigest)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM sessions WHERE token_digest = ?"));
    q.addBindValue(tokenDigest);
    return run(q);
}

bool AccountStore::removeSessions(qint64 accountId, const QString& keepDigest)
{
    QSqlQuery q(m_db);
    // An empty text binds as NULL, and "<> NULL" matches nothing: spell out both cases.
    if (keepDigest.isEmpty()) {
        q.prepare(QStringLiteral("DELETE FROM sessions WHERE account_id = ?"));
        q.addBindValue(accountId);
    } else {
        q.prepare(QStringLiteral("DELETE FROM sessions WHERE account_id = ? AND token_digest <> ?"));
        q.addBindValue(accountId);
        q.addBindValue(keepDigest);
    }
    return run(q);
}

bool AccountStore::setMachineBanned(const QString& machine, bool banned, qint64 now)
{
    QSqlQuery q(m_db);
    if (banned) {
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO machine_bans (machine, banned_at) VALUES (?, ?)"));
        q.addBindValue(machine);
        q.addBindValue(now);
    } else {
        q.prepare(QStringLiteral("DELETE FROM machine_bans WHERE machine = ?"));
        q.addBindValue(machine);
    }
    return run(q);
}

bool AccountStore::machineBanned(const QString& machine)
{
    if (machine.isEmpty())
        return false;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM machine_bans WHERE machine = ?"));
    q.addBindValue(machine);
    return run(q) && q.next() && q.value(0).toInt() > 0;
}

bool AccountStore::putEmailCode(const QString& email, const QString& purpose, qint64 accountId,
                                const QString& code, qint64 expiresAt)
{
    QSqlQuery q(m_db);
    q.prepare(
        QStringLiteral("INSERT OR REPLACE INTO email_codes (email_key, purpose, account_id, code_digest,"
                       " expires_at, attempts) VALUES (?, ?, ?, ?, ?, 0)"));
    q.addBindValue(email.toLower());
    q.addBindValue(purpose);
    q.addBindValue(accountId);
    q.addBindValue(codeDigest(emailScope(email, purpose), code));
    q.addBindValue(expiresAt);
    return run(q);
}

bool AccountStore::takeEmailCode(const QString& email, const QString& purpose, const QString& code,
                                 qint64 now)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT code_digest, expires_at, attempts FROM email_codes"
                             " WHERE email_key = ? AND purpose = ?"));
    q.addBindValue(email.toLower());
    q.addBindValue(purpose);
    if (!run(q) || !q.next())
        return false;
    const bool expired = q.value(1).toLongLong() < now;
    const bool match =
        !expired && sameDigest(q.value(0).toString(), codeDigest(emailScope(email, purpose), code));
    const bool usedUp = q.value(2).toInt() + 1 >= kMaxCodeAttempts;
    QSqlQuery update(m_db);
    if (match || expired || usedUp)
        update.prepare(QStringLiteral("DELETE FROM email_codes WHERE email_key = ? AND purpose = ?"));
    else
        update.prepare(QStringLiteral("UPDATE email_codes SET attempts = attempts + 1"
                                      " WHERE email_key = ? AND purpose = ?"));
    update.addBindValue(email.toLower());
    update.addBindValue(purpose);
    run(update);
    return match;
}

bool AccountStore::putResetCode(qint64 accountId, const QString& code, qint64 expiresAt)
{
    QSqlQuery q(m_db);
    q.prepare(
        QStringLiteral("INSERT OR REPLACE INTO reset_codes (account_id, code_digest, expires_at, attempts)"
                       " VALUES (?, ?, ?, 0)"));
    q.addBindValue(accountId);
    q.addBindValue(codeDigest(resetScope(accountId), code));
    q.addBindValue(expiresAt);
    return run(q);
}

bool AccountStore::takeResetCode(qint64 accountId, const QString& code, qint64 now)
{
    QSqlQuery q(m_db);
    q.prepare(
        QStringLiteral("SELECT code_digest, expires_at, attempts FROM reset_codes WHERE account_id = ?"));
    q.addBindValue(accountId);
    if (!run(q) || !q.next())
        return false;
    const bool expired = q.value(1).toLongLong() < now;
    const bool match = !expired && sameDigest(q.value(0).toString(), codeDigest(resetScope(accountId), code));
    const bool usedUp = q.value(2).toInt() + 1 >= kMaxCodeAttempts;
    QSqlQuery update(m_db);
    if (match || expired || usedUp)
        update.prepare(QStringLiteral("DELETE FROM reset_codes WHERE account_id = ?"));
    else
        update.prepare(QStringLiteral("UPDATE reset_codes SET attempts = attempts + 1 WHERE account_id = ?"));
    update.addBindValue(accountId);
    run(update);
    return match;
}

} // namespace kq::server
