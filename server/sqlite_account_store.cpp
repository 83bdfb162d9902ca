// SPDX-License-Identifier: MIT
#include "sqlite_account_store.h"

#include "file_modes.h"

#include <QFileInfo>
#include <QSqlError>
#include <iterator>

namespace kq::server {

namespace {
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

bool SqliteAccountStore::open(const QString& path, QString* error)
{
    // The path is kept before any check, so location() reports it even when opening fails.
    m_path = path;
    // The database holds password hashes and session digests: only the server's user may read
    // it. SQLite gives its journal files the mode of the database file.
    if (path != QLatin1String(":memory:")) {
        QString detail;
        // On failure the helper's detail becomes the caller's error, and no Qt connection is
        // added.
        if (!createPrivateFile(path, &detail)) {
            if (error)
                *error = detail;
            return false;
        }
        // Journal files left by an earlier run keep their old mode, so each one that exists is
        // made private here.
        for (const char* suffix : {"-wal", "-shm", "-journal"}) {
            if (QFileInfo::exists(path + QLatin1String(suffix)))
                makePrivate(path + QLatin1String(suffix));
        }
    }
    // A named connection stays apart from Qt's default connection and from other stores.
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName());
    m_db.setDatabaseName(path);
    // std::size gives the number of statements, so a statement added to kSchema is run without
    // further changes.
    return openWith(kSchema, std::size(kSchema), error);
}

bool SqliteAccountStore::uniqueViolation(const QSqlError& error) const
{
    // SQLITE_CONSTRAINT and its extended codes.
    bool numeric = false;
    // The native code arrives as text. An empty or non-numeric string leaves numeric false, and
    // the answer is then false.
    const int code = error.nativeErrorCode().toInt(&numeric);
    // The low byte of an extended code is the primary code. For example, SQLITE_CONSTRAINT_UNIQUE
    // is 2067 (0x813), and 2067 & 0xff = 19.
    return numeric && (code & 0xff) == 19;
}

} // namespace kq::server
