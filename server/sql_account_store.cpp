// SPDX-License-Identifier: MIT
#include "sql_account_store.h"

#include "account_rules.h"
#include "match_history.h"
#include "secrets.h"

#include <QAtomicInteger>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cstdio>

namespace kq::server {

namespace {
// Each store takes the next number for its Qt SQL connection name. Qt keeps connections by name
// for the whole process, so two stores must never share one. The counter is atomic so stores built
// on different threads still get distinct numbers.
QAtomicInteger<quint64> g_connectionCounter;

// Up to this many tries at one code. The attempts column counts earlier wrong tries, so a row
// holding 4 is deleted on the next try, whether that try matches or not.
constexpr int kMaxCodeAttempts = 5;

// Stores a JSON object as single-line UTF-8 text in a text column. objectFrom reads it back.
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Anything that is not a JSON object yields an empty object: a NULL column, malformed text or an
// array. A bad chars or settings value therefore never stops an account from loading.
QJsonObject objectFrom(const QVariant& value)
{
    const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

QString emailScope(const QString& email, const QString& purpose)
{
    return QStringLiteral("email\n%1\n%2").arg(email.toLower(), purpose);
}

// Account 42 gives "reset\n42". The "reset" and "email" prefixes keep the two kinds of code digest
// apart even under one key.
QString resetScope(qint64 accountId)
{
    return QStringLiteral("reset\n%1").arg(accountId);
}

// Only prints the driver's error text to stderr. The caller still decides what a failure means.
void report(const QSqlQuery& query)
{
    std::fprintf(stderr, "database: %s\n", qPrintable(query.lastError().text()));
}
} // namespace

// Connection names run "kq_accounts_0", "kq_accounts_1", and so on. m_codeKey starts as
// randomKey()'s value until setCodeKey replaces it.
SqlAccountStore::SqlAccountStore()
    : m_connection(QStringLiteral("kq_accounts_%1").arg(g_connectionCounter.fetchAndAddRelaxed(1))),
      m_codeKey(randomKey())
{
}

// An empty key is ignored and the current key stays. Codes stored under the old key no longer
// match afterwards, because the digest depends on the key.
void SqlAccountStore::setCodeKey(const QByteArray& key)
{
    if (!key.isEmpty())
        m_codeKey = key;
}

QString SqlAccountStore::codeDigest(const QString& scope, const QString& code) const
{
    // The scope (address and purpose, or account) ties the digest to its row.
    return keyedDigest(m_codeKey, scope + QLatin1Char('\n') + code);
}

// The store drops its own QSqlDatabase handle before removeDatabase, since Qt will not cleanly
// remove a connection that a live handle still refers to. isValid is false for a store whose
// connection never got a driver, and then nothing is removed.
SqlAccountStore::~SqlAccountStore()
{
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

// Runs the schema statements in order on every open. Each one must therefore succeed on a database
// that is already up to date, or every later open fails. The first failing statement closes m_db
// and stops the rest. error may be null.
bool SqlAccountStore::openWith(const char* const* schema, std::size_t statements, QString* error)
{
    if (!m_db.open()) {
        if (error)
            *error = m_db.lastError().text();
        return false;
    }
    for (std::size_t i = 0; i < statements; ++i) {
        // exec, not run: a failed schema statement does not call afterFailure.
        if (!exec(QLatin1String(schema[i]))) {
            if (error)
                *error = m_db.lastError().text();
            m_db.close();
            return false;
        }
    }
    return true;
}

bool SqlAccountStore::isOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

void SqlAccountStore::afterFailure(const QSqlError&)
{
}

// The runtime path for prepared statements. A failure is printed, then handed to afterFailure so a
// back end can reconnect before the next query. The result is false either way.
bool SqlAccountStore::run(QSqlQuery& query)
{
    if (query.exec())
        return true;
    report(query);
    afterFailure(query.lastError());
    return false;
}

bool SqlAccountStore::exec(const QString& sql)
{
    QSqlQuery query(m_db);
    if (!query.exec(sql)) {
        report(query);
        return false;
    }
    return true;
}

// Both keys are checked because createAccount sets login and name to the same text, and rename
// changes only the name. A new name must clash with no login and no display name. rename passes
// the account's own id so its current row is not counted against it.
bool SqlAccountStore::nameTaken(const QString& name, qint64 exceptId)
{
    QSqlQuery q(m_db);
    q.prepare(
        QStringLiteral("SELECT COUNT(*) FROM accounts WHERE (login_key = ? OR name_key = ?) AND id <> ?"));
    q.addBindValue(nameKey(name));
    q.addBindValue(nameKey(name));
    q.addBindValue(exceptId);
    // A failing query counts as taken: better to refuse a name than to hand it out twice.
    if (!run(q) || !q.next())
        return true;
    return q.value(0).toInt() > 0;
}

// The address is lowercased to match email_key. An empty address binds as NULL, "= NULL" matches
// nothing, and the result is false.
bool SqlAccountStore::emailTaken(const QString& email, qint64 exceptId)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM accounts WHERE email_key = ? AND id <> ?"));
    q.addBindValue(email.toLower());
    q.addBindValue(exceptId);
    if (!run(q) || !q.next())
        return true;
    return q.value(0).toInt() > 0;
}

// The name is checked first so the usual clash gets a clear answer. Another insert can still take
// the name between the check and the INSERT, which is why the unique-key case is handled below.
std::optional<Account> SqlAccountStore::createAccount(const QString& name, const QByteArray& passwordHash,
                                                   const QString& email, qint64 now, bool* nameTaken)
{
    if (nameTaken)
        *nameTaken = false;
    // this-> is needed because the parameter nameTaken hides the member function of the same name.
    if (this->nameTaken(name)) {
        if (nameTaken)
            *nameTaken = true;
        return std::nullopt;
    }
    QSqlQuery q(m_db);
    // An empty address binds as NULL. COALESCE then stores '' in email, while email_key stays
    // NULL, which emailTaken's "=" never matches.
    q.prepare(QStringLiteral("INSERT INTO accounts (login, login_key, name, name_key, email, email_key,"
                             " password_hash, created_at) VALUES (?, ?, ?, ?, COALESCE(?, ''), ?, ?, ?)"
                             " RETURNING id"));
    q.addBindValue(name);
    q.addBindValue(nameKey(name));
    q.addBindValue(name);
    q.addBindValue(nameKey(name));
    q.addBindValue(email);
    q.addBindValue(email.isEmpty() ? QVariant() : QVariant(email.toLower()));
    // Each byte becomes one Latin-1 character. accountWhere turns it back with toLatin1, so the
    // hash bytes come back unchanged.
    q.addBindValue(QString::fromLatin1(passwordHash));
    q.addBindValue(now);
    // run's steps are written out here so the error can be checked for a unique key before
    // afterFailure sees it.
    if (!q.exec()) {
        report(q);
        // A unique key that is already there is a name or address taken meanwhile; anything else
        // (a full disk, a read-only file, a lost database server) is not.
        if (nameTaken && uniqueViolation(q.lastError()))
            *nameTaken = true;
        afterFailure(q.lastError());
        return std::nullopt;
    }
    // A successful insert that yields no id row still returns nullopt, with *nameTaken left false.
    if (!q.next())
        return std::nullopt;
    const qint64 id = q.value(0).toLongLong();
    // Releases this result before accountById runs another query on the same connection. Reading
    // the row back fills in every column the INSERT left to the schema, such as elo and admin.
    q.finish();
    return accountById(id);
}

// condition is pasted into the SQL text and must hold exactly one "?" for value. Callers here pass
// fixed strings only. Only the first row is read. The value() indexes follow the SELECT list, so
// both must change together.
std::optional<Account> SqlAccountStore::accountWhere(const QString& condition, const QVariant& value)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT id, login, name, email, password_hash, admin, banned, elo, games, wins,"
                             " rank, tag, chars, settings, created_at, renamed_at FROM accounts WHERE ") +
              condition);
    q.addBindValue(value);
    if (!run(q))
        return std::nullopt;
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

std::optional<Account> SqlAccountStore::accountById(qint64 id)
{
    return accountWhere(QStringLiteral("id = ?"), id);
}

std::optional<Account> SqlAccountStore::accountByLogin(const QString& login, bool withEmail)
{
    // The login key is tried first, so a login that contains "@" wins over an address match. The
    // address lookup runs only when withEmail is set and the text has an "@".
    if (std::optional<Account> a = accountWhere(QStringLiteral("login_key = ?"), nameKey(login)))
        return a;
    if (withEmail && login.contains(QLatin1Char('@')))
        return accountWhere(QStringLiteral("email_key = ?"), login.toLower());
    return std::nullopt;
}

std::optional<Account> SqlAccountStore::accountByName(const QString& name)
{
    return accountWhere(QStringLiteral("name_key = ?"), nameKey(name));
}

// Uses exec directly rather than run, so a failure is neither printed nor passed to afterFailure.
// It also returns 0, the same as an empty table.
int SqlAccountStore::accountCount()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM accounts")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

bool SqlAccountStore::setSettings(qint64 id, const QJsonObject& settings)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE accounts SET settings = ? WHERE id = ?"));
    q.addBindValue(compact(settings));
    q.addBindValue(id);
    return run(q);
}

bool SqlAccountStore::setPasswordHash(qint64 id, const QByteArray& hash)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE accounts SET password_hash = ? WHERE id = ?"));
    q.addBindValue(QString::fromLatin1(hash));
    q.addBindValue(id);
    return run(q);
}

// The check and the UPDATE are separate statements. If another rename takes the name in between,
// the UPDATE fails and run returns false. login and login_key are never changed here.
bool SqlAccountStore::rename(qint64 id, const QString& name, qint64 now)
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

// An empty address clears the account: email becomes '' and email_key becomes NULL. No emailTaken
// check is made here.
bool SqlAccountStore::setEmail(qint64 id, const QString& email)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE accounts SET email = COALESCE(?, ''), email_key = ? WHERE id = ?"));
    q.addBindValue(email);
    q.addBindValue(email.isEmpty() ? QVariant() : QVariant(email.toLower()));
    q.addBindValue(id);
    return run(q);
}

bool SqlAccountStore::setBanned(qint64 id, bool banned)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE accounts SET banned = ? WHERE id = ?"));
    q.addBindValue(banned ? 1 : 0);
    q.addBindValue(id);
    return run(q);
}

bool SqlAccountStore::setRating(qint64 id, int elo, int rank, int games, int wins)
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

bool SqlAccountStore::touchLogin(qint64 id, qint64 now)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE accounts SET last_login_at = ? WHERE id = ?"));
    q.addBindValue(now);
    q.addBindValue(id);
    return run(q);
}

bool SqlAccountStore::addSession(qint64 accountId, const QString& tokenDigest, const QString& machine,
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

// The idle limit slides: each valid lookup moves last_used_at to now. With a limit of 3600 and a
// last use at 1000, now 4600 is still valid, but now 4601 gives 3601 > 3600 and deletes the
// session. A failed touch is ignored and the account is still returned.
std::optional<qint64> SqlAccountStore::sessionAccount(const QString& tokenDigest, qint64 now,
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

bool SqlAccountStore::removeSession(const QString& tokenDigest)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM sessions WHERE token_digest = ?"));
    q.addBindValue(tokenDigest);
    return run(q);
}

// A non-empty keepDigest spares that one session of the account.
bool SqlAccountStore::removeSessions(qint64 accountId, const QString& keepDigest)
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

// Banning an already banned machine only refreshes banned_at. Unbanning one that was never banned
// deletes nothing and still returns true.
bool SqlAccountStore::setMachineBanned(const QString& machine, bool banned, qint64 now)
{
    QSqlQuery q(m_db);
    if (banned) {
        q.prepare(QStringLiteral("INSERT INTO machine_bans (machine, banned_at) VALUES (?, ?)"
                                 " ON CONFLICT (machine) DO UPDATE SET banned_at = excluded.banned_at"));
        q.addBindValue(machine);
        q.addBindValue(now);
    } else {
        q.prepare(QStringLiteral("DELETE FROM machine_bans WHERE machine = ?"));
        q.addBindValue(machine);
    }
    return run(q);
}

// An empty machine text is never banned, and no query is made. A failed query also reads as not
// banned, unlike nameTaken and emailTaken.
bool SqlAccountStore::machineBanned(const QString& machine)
{
    if (machine.isEmpty())
        return false;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM machine_bans WHERE machine = ?"));
    q.addBindValue(machine);
    return run(q) && q.next() && q.value(0).toInt() > 0;
}

// There is one row per lowercased address and purpose. A new code replaces the old one and resets
// attempts to 0. Only the digest is stored, never the code.
bool SqlAccountStore::putEmailCode(const QString& email, const QString& purpose, qint64 accountId,
                                const QString& code, qint64 expiresAt)
{
    QSqlQuery q(m_db);
    q.prepare(
        QStringLiteral("INSERT INTO email_codes (email_key, purpose, account_id, code_digest, expires_at, attempts)"
                       " VALUES (?, ?, ?, ?, ?, 0) ON CONFLICT (email_key, purpose) DO UPDATE SET"
                       " account_id = excluded.account_id, code_digest = excluded.code_digest,"
                       " expires_at = excluded.expires_at, attempts = 0"));
    q.addBindValue(email.toLower());
    q.addBindValue(purpose);
    q.addBindValue(accountId);
    q.addBindValue(codeDigest(emailScope(email, purpose), code));
    q.addBindValue(expiresAt);
    return run(q);
}

// Returns true only for a matching, unexpired code, and a match is used up at once. A row with
// attempts 3 and a wrong code goes to 4. The next wrong try gives 4 + 1 >= 5 and deletes the row.
// The result of the cleanup statement is ignored.
bool SqlAccountStore::takeEmailCode(const QString& email, const QString& purpose, const QString& code,
                                 qint64 now)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT code_digest, expires_at, attempts FROM email_codes"
                             " WHERE email_key = ? AND purpose = ?"));
    q.addBindValue(email.toLower());
    q.addBindValue(purpose);
    if (!run(q) || !q.next())
        return false;
    // expires_at equal to now still counts as valid. An expired row is deleted without comparing
    // its digest.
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

// Same rules as putEmailCode, but one row per account, with the digest scoped to the account id.
bool SqlAccountStore::putResetCode(qint64 accountId, const QString& code, qint64 expiresAt)
{
    QSqlQuery q(m_db);
    q.prepare(
        QStringLiteral("INSERT INTO reset_codes (account_id, code_digest, expires_at, attempts)"
                       " VALUES (?, ?, ?, 0) ON CONFLICT (account_id) DO UPDATE SET"
                       " code_digest = excluded.code_digest, expires_at = excluded.expires_at, attempts = 0"));
    q.addBindValue(accountId);
    q.addBindValue(codeDigest(resetScope(accountId), code));
    q.addBindValue(expiresAt);
    return run(q);
}

// Same decision as takeEmailCode: delete on a match, on expiry or on the fifth try, otherwise
// count one more attempt.
bool SqlAccountStore::takeResetCode(qint64 accountId, const QString& code, qint64 now)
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

// ranked is stored as 0 or 1, and history turns it back into a bool.
bool SqlAccountStore::addHistory(const HistoryEntry& e)
{
    QSqlQuery q(m_db);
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
    return run(q);
}

// n is clamped to between 1 and MatchHistory::kMaxRows. An accountId of 0 returns every player's
// rows, otherwise only rows where that account was either side. Rows come newest first by id, and
// a failed query gives an empty array.
QJsonArray SqlAccountStore::history(int n, qint64 accountId)
{
    QSqlQuery q(m_db);
    QString sql = QStringLiteral("SELECT match_id, played_at, p1, p2, p1_account, p2_account, winner, ranked,"
                                 " p1_delta, p2_delta, reason FROM match_history");
    if (accountId)
        sql += QStringLiteral(" WHERE p1_account = ? OR p2_account = ?");
    sql += QStringLiteral(" ORDER BY id DESC LIMIT ?");
    q.prepare(sql);
    // The binds follow the placeholders in text order: both account ids first, then the LIMIT.
    if (accountId) {
        q.addBindValue(accountId);
        q.addBindValue(accountId);
    }
    q.addBindValue(std::clamp(n, 1, MatchHistory::kMaxRows));
    QJsonArray rows;
    if (!run(q))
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
