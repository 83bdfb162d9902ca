// SPDX-License-Identifier: MIT
// The account database: unique names, sessions with idle expiry, bans and one-time codes. Runs on
// SQLite; with KQ_TEST_STORE set to a postgres:// address (tests/server/pg_account_store.py starts
// a throw-away PostgreSQL and sets it) the same cases run on PostgreSQL.
#include "account_store.h"
#include "match_history.h"
#include "postgres_account_store.h"
#include "secrets.h"
#include "sqlite_account_store.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace kq::server;

// Test fixture for the account store; init gives every case a freshly emptied store in m_store,
// and cleanup closes it so the next init can wipe the storage.
class TestAccountStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void namesAreUniqueWhateverTheCase();
    void settingsRoundTrip();
    void sessionsExpireWhenIdle();
    void renameAndEmail();
    void machineBans();
    void codesAreUsedUpOrTriedOut();
    void survivesReopen();
    void writeFailureIsNotATakenName();
    void codesAreStoredKeyed();
    void filesArePrivate();
    void ratingsAndHistoryOnAnOlderDatabase();
    void postgresAddresses_data();
    void postgresAddresses();
    void serverSwitchPicksTheStore();
    void reconnectsAfterALostConnection();

private:
    /// Opens the store of this run again (the data stays).
    std::unique_ptr<AccountStore> reopen(QString* error);
    // An empty KQ_TEST_STORE selects SQLite; any other value is parsed as a PostgreSQL address by
    // reopen and init.
    static QString postgresUrl() { return qEnvironmentVariable("KQ_TEST_STORE"); }
    static bool onPostgres() { return !postgresUrl().isEmpty(); }

    // Holds the SQLite file a.sqlite for the whole object, so reopen inside one case finds the
    // same data, while init removes the file between cases.
    QTemporaryDir m_dir;
    std::unique_ptr<AccountStore> m_store;
};

// Builds a store on the backend chosen by the environment and opens it; on any failure it returns
// nullptr and leaves the callee's message in error.
std::unique_ptr<AccountStore> TestAccountStore::reopen(QString* error)
{
    if (onPostgres()) {
        auto store = std::make_unique<PostgresAccountStore>();
        const std::optional<PostgresAddress> address = PostgresAddress::parse(postgresUrl(), error);
        // The short-circuit means open is never tried when the address did not parse.
        if (!address || !store->open(*address, QString(), error))
            return nullptr;
        return store;
    }
    auto store = std::make_unique<SqliteAccountStore>();
    if (!store->open(m_dir.filePath("a.sqlite"), error))
        return nullptr;
    return store;
}

void TestAccountStore::init()
{
    QVERIFY(m_dir.isValid());
    // The main SQLite file is deleted before opening, so the SQLite store starts empty for each
    // case; remove simply returns false when no file is there yet.
    QFile::remove(m_dir.filePath("a.sqlite"));
    QString error;
    m_store = reopen(&error);
    QVERIFY2(m_store, qPrintable(error));
    // PostgreSQL tables outlive the process, so they are dropped and the store is reopened; the
    // cases that follow then rely on the reopened store having created its tables again.
    if (onPostgres()) {
        // Every case starts on empty tables.
        m_store.reset();
        // A separately named connection keeps the wipe apart from the store's own connection,
        // which storeConnection finds by its kq_accounts_ prefix.
        QSqlDatabase wipe = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("wipe"));
        // Dereferencing is sound here only because reopen has just parsed the same address
        // successfully.
        const PostgresAddress address = *PostgresAddress::parse(postgresUrl(), &error);
        wipe.setHostName(address.host);
        wipe.setUserName(address.user);
        wipe.setDatabaseName(address.database);
        QVERIFY2(wipe.open(), qPrintable(wipe.lastError().text()));
        QSqlQuery drop(wipe);
        // IF EXISTS lets the first run on an empty database pass, and CASCADE removes objects that
        // depend on these tables.
        QVERIFY2(drop.exec("DROP TABLE IF EXISTS match_history, machine_bans, reset_codes, email_codes,"
                           " sessions, accounts CASCADE"),
                 qPrintable(drop.lastError().text()));
        // The query and every QSqlDatabase handle are released before removeDatabase, because Qt
        // warns that the connection is still in use when removeDatabase is called while handles
        // remain.
        drop = QSqlQuery();
        wipe.close();
        wipe = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("wipe"));
        m_store = reopen(&error);
        QVERIFY2(m_store, qPrintable(error));
    }
}

void TestAccountStore::cleanup()
{
    // Closing the store here releases the file or connection before the next init deletes or drops
    // it.
    m_store.reset();
}

void TestAccountStore::namesAreUniqueWhateverTheCase()
{
    // The arguments are login, password hash, email (empty here) and a time; a new account starts
    // with the elo 500 and rank 15 checked below.
    const std::optional<Account> a = m_store->createAccount("Ann", "hash", QString(), 100);
    QVERIFY(a);
    QCOMPARE(a->login, QStringLiteral("Ann"));
    QCOMPARE(a->name, QStringLiteral("Ann"));
    QCOMPARE(a->elo, 500);
    QCOMPARE(a->rank, 15);
    QVERIFY(m_store->nameTaken("ann"));
    QVERIFY(m_store->nameTaken("ANN"));
    // The second argument excludes that account, so an account's own name does not count as taken
    // against itself.
    QVERIFY(!m_store->nameTaken("ann", a->id));
    // Differs from "Ann" only in case, so it is refused and the count stays at 1.
    QVERIFY(!m_store->createAccount("aNN", "hash", QString(), 100));
    QCOMPARE(m_store->accountCount(), 1);
    QCOMPARE(m_store->accountByLogin("aNn")->id, a->id);
    QVERIFY(!m_store->accountByLogin("Bob"));
}

void TestAccountStore::settingsRoundTrip()
{
    // The optional is dereferenced unchecked, since creation on an empty store is expected to
    // succeed.
    const qint64 id = m_store->createAccount("Ann", "hash", QString(), 100)->id;
    // The nested object checks that settings come back whole and compare deeply equal.
    const QJsonObject settings{{"max_ping", 90}, {"region", "EU"}, {"costumes", QJsonObject{{"3", 1}}}};
    QVERIFY(m_store->setSettings(id, settings));
    QCOMPARE(m_store->accountById(id)->settings, settings);
    QVERIFY(m_store->setPasswordHash(id, "other"));
    QCOMPARE(m_store->accountById(id)->passwordHash, QByteArray("other"));
}

void TestAccountStore::sessionsExpireWhenIdle()
{
    const qint64 id = m_store->createAccount("Ann", "hash", QString(), 100)->id;
    const QString t1 = secretDigest("one");
    const QString t2 = secretDigest("two");
    QVERIFY(m_store->addSession(id, t1, "m", 1000));
    QVERIFY(m_store->addSession(id, t2, "m", 1000));
    // The arguments are token digest, now and the idle limit: 500 ms since the last use at 1000 is
    // within 1000, and this use moves t1's last use to 1500.
    QCOMPARE(m_store->sessionAccount(t1, 1500, 1000), std::optional<qint64>(id));
    // Use refreshed t1 at 1500; t2 idles since 1000.
    QCOMPARE(m_store->sessionAccount(t2, 2100, 1000), std::nullopt);
    // The earlier time would be within the limit, so the null shows the expired t2 was deleted at
    // 2100, not merely judged stale.
    QCOMPARE(m_store->sessionAccount(t2, 1500, 1000), std::nullopt); // gone for good
    // 2400 − 1500 = 900 ≤ 1000, so t1 is still alive because of its refresh at 1500.
    QCOMPARE(m_store->sessionAccount(t1, 2400, 1000), std::optional<qint64>(id));
    QCOMPARE(m_store->sessionAccount(secretDigest("nope"), 2400, 1000), std::nullopt);
    QVERIFY(m_store->addSession(id, t2, "m", 2400));
    // Removes the account's sessions except t2, so t1 goes and t2 stays.
    QVERIFY(m_store->removeSessions(id, t2));
    QCOMPARE(m_store->sessionAccount(t1, 2400, 1000), std::nullopt);
    QCOMPARE(m_store->sessionAccount(t2, 2400, 1000), std::optional<qint64>(id));
    // Without a token to keep, every session of the account is removed.
    QVERIFY(m_store->removeSessions(id));
    QCOMPARE(m_store->sessionAccount(t2, 2400, 1000), std::nullopt);
    QVERIFY(m_store->addSession(id, t2, "m", 2400));
    // Removes just the one session by its digest.
    QVERIFY(m_store->removeSession(t2));
    QCOMPARE(m_store->sessionAccount(t2, 2400, 1000), std::nullopt);
}

void TestAccountStore::renameAndEmail()
{
    const qint64 ann = m_store->createAccount("Ann", "hash", "ann@example.org", 100)->id;
    const qint64 bob = m_store->createAccount("Bob", "hash", QString(), 100)->id;
    // Email comparison ignores case, and the second argument excludes the owner as with nameTaken.
    QVERIFY(m_store->emailTaken("ANN@example.org"));
    QVERIFY(!m_store->emailTaken("ann@example.org", ann));
    // The second argument allows an email address in place of the login; with false the same
    // address finds nothing.
    QCOMPARE(m_store->accountByLogin("ann@example.org", true)->id, ann);
    QVERIFY(!m_store->accountByLogin("ann@example.org", false));
    // A rename is checked against other accounts' logins and display names, both
    // case-insensitively.
    QVERIFY(!m_store->rename(bob, "ann", 200)); // someone's login
    QVERIFY(m_store->rename(ann, "Annie", 200));
    QVERIFY(!m_store->rename(bob, "ANNIE", 200)); // someone's name
    QVERIFY(m_store->rename(bob, "Robert", 300));
    const Account a = *m_store->accountById(ann);
    QCOMPARE(a.name, QStringLiteral("Annie"));
    // Renaming changes the display name only; the login stays and renamedAt records the time
    // passed to rename.
    QCOMPARE(a.login, QStringLiteral("Ann"));
    QCOMPARE(a.renamedAt, 200);
    QVERIFY(m_store->setEmail(bob, "bob@example.org"));
    QCOMPARE(m_store->accountById(bob)->email, QStringLiteral("bob@example.org"));
    // An empty string clears the email.
    QVERIFY(m_store->setEmail(bob, QString()));
    QCOMPARE(m_store->accountById(bob)->email, QString());
    QVERIFY(m_store->setBanned(bob, true));
    QVERIFY(m_store->accountById(bob)->banned);
}

void TestAccountStore::machineBans()
{
    QVERIFY(!m_store->machineBanned("m1"));
    QVERIFY(m_store->setMachineBanned("m1", true, 10));
    // Banning a machine that is already banned still succeeds.
    QVERIFY(m_store->setMachineBanned("m1", true, 11));
    QVERIFY(m_store->machineBanned("m1"));
    // An empty machine id is reported as not banned.
    QVERIFY(!m_store->machineBanned(""));
    QVERIFY(m_store->setMachineBanned("m1", false, 12));
    QVERIFY(!m_store->machineBanned("m1"));
}

void TestAccountStore::codesAreUsedUpOrTriedOut()
{
    const qint64 id = m_store->createAccount("Ann", "hash", "ann@example.org", 100)->id;
    const QString good = secretDigest("123456");
    const QString bad = secretDigest("000000");

    // The code expires at 1000, and the address is matched case-insensitively, as the lowercase
    // takes show.
    QVERIFY(m_store->putEmailCode("X@example.org", "register", 0, good, 1000));
    // Codes are also keyed by purpose, so a matching code for another purpose is refused.
    QVERIFY(!m_store->takeEmailCode("x@example.org", "change", good, 500)); // other purpose
    QVERIFY(m_store->takeEmailCode("x@example.org", "register", good, 500));
    QVERIFY(!m_store->takeEmailCode("x@example.org", "register", good, 500)); // used up

    QVERIFY(m_store->putEmailCode("x@example.org", "register", 0, good, 1000));
    // 1001 is past the expiry of 1000, so even the right code fails.
    QVERIFY(!m_store->takeEmailCode("x@example.org", "register", good, 1001)); // expired

    QVERIFY(m_store->putResetCode(id, good, 1000));
    // Four wrong tries leave the code usable, and the right one still works on the fifth call.
    for (int i = 0; i < 4; ++i)
        QVERIFY(!m_store->takeResetCode(id, bad, 500));
    QVERIFY(m_store->takeResetCode(id, good, 500));
    // A fresh code after the one just used up.
    QVERIFY(m_store->putResetCode(id, good, 1000));
    for (int i = 0; i < 5; ++i)
        QVERIFY(!m_store->takeResetCode(id, bad, 500));
    QVERIFY(!m_store->takeResetCode(id, good, 500)); // five wrong tries end the code
}

void TestAccountStore::survivesReopen()
{
    // Data written before closing must be found after reopening the same storage.
    const qint64 id = m_store->createAccount("Ann", "hash", QString(), 100)->id;
    QVERIFY(m_store->addSession(id, secretDigest("t"), "m", 100));
    m_store.reset();
    QString error;
    m_store = reopen(&error);
    QVERIFY2(m_store, qPrintable(error));
    QCOMPARE(m_store->accountByLogin("ann")->id, id);
    // The session last used at 100 is checked at 200: 100 ms idle against a 1000 ms limit.
    QCOMPARE(m_store->sessionAccount(secretDigest("t"), 200, 1000), std::optional<qint64>(id));
}

namespace {
/// The store's own database connection (there is one store in these tests).
QSqlDatabase storeConnection()
{
    for (const QString& name : QSqlDatabase::connectionNames()) {
        if (name.startsWith(QLatin1String("kq_accounts_")))
            return QSqlDatabase::database(name);
    }
    return {};
}

// Returns the permission bits of a file, or -1 when stat fails; the 0777 mask drops the type bits,
// so a regular file with mode 0100600 gives 0600.
int modeOf(const QString& path)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 0777);
}
} // namespace

void TestAccountStore::writeFailureIsNotATakenName()
{
    // Starts true so the check below proves createAccount sets it to false on success.
    bool taken = true;
    QVERIFY(m_store->createAccount("Ann", "hash", QString(), 100, &taken));
    QVERIFY(!taken);
    QVERIFY(!m_store->createAccount("ANN", "hash", QString(), 100, &taken));
    QVERIFY(taken);
    QVERIFY(m_store->setEmail(m_store->accountByLogin("Ann")->id, "a@example.org"));
    // The email collides case-insensitively with Ann's, which also reports taken.
    QVERIFY(!m_store->createAccount("Bob", "hash", "A@example.org", 100, &taken));
    QVERIFY(taken);
    // A database that cannot write (as with a full disk) fails without blaming the name.
    QSqlQuery pragma(storeConnection());
    // Puts the store's own connection into read-only mode, so its next insert fails for a reason
    // unrelated to names.
    QVERIFY(pragma.exec(onPostgres() ? "SET default_transaction_read_only = on" : "PRAGMA query_only = ON"));
    QVERIFY(!m_store->createAccount("Cid", "hash", QString(), 100, &taken));
    // A failed write leaves taken false, so callers can tell "name in use" from a storage error.
    QVERIFY(!taken);
}

void TestAccountStore::codesAreStoredKeyed()
{
    const qint64 id = m_store->createAccount("Ann", "hash", "ann@example.org", 100)->id;
    // With a code key set, raw codes are passed in rather than secretDigest values.
    m_store->setCodeKey(QByteArray(32, 'k'));
    QVERIFY(m_store->putResetCode(id, "123456", 1000));
    QVERIFY(m_store->putEmailCode("x@example.org", "register", 0, "654321", 1000));
    QSqlQuery q(storeConnection());
    // UNION ALL keeps both rows even if their values matched, so exactly two are expected.
    QVERIFY(q.exec("SELECT code_digest FROM reset_codes UNION ALL SELECT code_digest FROM email_codes"));
    QStringList stored;
    while (q.next())
        stored << q.value(0).toString();
    QCOMPARE(stored.size(), 2);
    // Nothing a local reader could try all six-digit codes against.
    for (const QString& digest : stored) {
        QVERIFY(!digest.contains("123456") && !digest.contains("654321"));
        // The stored value is neither the plain code nor its unkeyed digest.
        QVERIFY(digest != secretDigest("123456") && digest != secretDigest("654321"));
    }
    // Another key does not take the code; the right one does.
    m_store->setCodeKey(QByteArray(32, 'x'));
    QVERIFY(!m_store->takeResetCode(id, "123456", 500));
    m_store->setCodeKey(QByteArray(32, 'k'));
    // The take under the wrong key did not use the code up, so the right key still takes it.
    QVERIFY(m_store->takeResetCode(id, "123456", 500));
    QVERIFY(m_store->takeEmailCode("x@example.org", "register", "654321", 500));
}

void TestAccountStore::filesArePrivate()
{
    if (onPostgres())
        QSKIP("PostgreSQL keeps its own files");
    m_store->createAccount("Ann", "hash", QString(), 100);
    const QString path = m_dir.filePath("a.sqlite");
    // While the store is open, the main file and its -wal and -shm companions must be readable and
    // writable by the owner only.
    QCOMPARE(modeOf(path), 0600);
    QCOMPARE(modeOf(path + "-wal"), 0600);
    QCOMPARE(modeOf(path + "-shm"), 0600);
    // A database an older version left readable by others is closed to them on the next start.
    m_store.reset();
    // The empty suffix is the main file; each file is set to 0644.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::setPermissions(path + suffix, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QString error;
    m_store = reopen(&error);
    QVERIFY2(m_store, qPrintable(error));
    QVERIFY(m_store->accountByLogin("Ann"));
    for (const char* suffix : {"", "-wal", "-shm"}) {
        // Companion files may be gone after closing, so only the files that exist are checked.
        if (QFileInfo::exists(path + suffix))
            QCOMPARE(modeOf(path + suffix), 0600);
    }
}

void TestAccountStore::ratingsAndHistoryOnAnOlderDatabase()
{
    // A database written before the match history existed: its accounts stay, and the history
    // table is added when the server opens it.
    const qint64 id = m_store->createAccount("Ann", "hash", QString(), 100)->id;
    // QSqlDatabase::exec returns the query, whose lastError tells whether the drop worked.
    QVERIFY(storeConnection().exec(QStringLiteral("DROP TABLE match_history")).lastError().type() ==
            QSqlError::NoError);
    m_store.reset();
    QString error;
    // Reopening must add the missing history table while keeping the accounts.
    m_store = reopen(&error);
    QVERIFY2(m_store, qPrintable(error));
    QCOMPARE(m_store->accountByLogin("ann")->id, id);

    // The arguments after the id are elo, rank, games and wins, in the order the comparisons read
    // them back.
    QVERIFY(m_store->setRating(id, 612, 9, 7, 5));
    const Account ann = *m_store->accountById(id);
    QCOMPARE(ann.elo, 612);
    QCOMPARE(ann.rank, 9);
    QCOMPARE(ann.games, 7);
    QCOMPARE(ann.wins, 5);

    MatchHistory history(*m_store);
    HistoryEntry e;
    e.matchId = "m1";
    e.p1 = "Ann";
    e.p2 = "Bob";
    e.p1Account = id;
    e.winner = 1;
    e.ranked = true;
    e.p1Delta = 12;
    e.p2Delta = -12;
    e.reason = "result";
    QVERIFY(history.add(e));
    e.matchId = "m2";
    // With p1Account 0, this entry is not counted in Ann's filtered history below.
    e.p1Account = 0;
    e.reason = "quit";
    QVERIFY(history.add(e));
    QCOMPARE(history.last(10).size(), 2);
    // Entries come newest first, so m2 leads.
    QCOMPARE(history.last(10).first().toObject().value("match_id").toString(), QStringLiteral("m2"));
    // Only Ann's games, and a quote-laden name is only data.
    QCOMPARE(history.last(10, id).size(), 1);
    e.p1 = "x'); DROP TABLE accounts; --";
    QVERIFY(history.add(e));
    // The newest entry keeps the quote-laden name unchanged, and the account count below shows the
    // text was never run as SQL.
    QCOMPARE(history.last(1).first().toObject().value("p1").toString(), e.p1);
    QCOMPARE(m_store->accountCount(), 1);
}

void TestAccountStore::postgresAddresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("options");
    QTest::newRow("socket folder") << "postgres:///kq?host=/run/pg&user=lobby" << true
                                   << "postgres://lobby@/kq?host=/run/pg" << "";
    QTest::newRow("host and port") << "postgresql://lobby@db.example:6543/kq?sslmode=verify-full" << true
                                   << "postgres://lobby@db.example:6543/kq" << "sslmode='verify-full'";
    // %5C decodes to a backslash, so a'b\c is quoted with both the quote and the backslash escaped
    // by backslashes.
    QTest::newRow("quoted value") << "postgres://h/kq?application_name=a'b%5Cc" << true << "postgres://h/kq"
                                  << "application_name='a\\'b\\\\c'";
    // A password on the command line is refused, and the refusal does not repeat it.
    QTest::newRow("password in user info") << "postgres://lobby:hunter2@h/kq" << false << "" << "";
    QTest::newRow("password keyword") << "postgres://h/kq?password=hunter2" << false << "" << "";
    QTest::newRow("other scheme") << "mysql://h/kq" << false << "" << "";
    QTest::newRow("odd keyword") << "postgres://h/kq?Host%3D=x" << false << "" << "";
    QTest::newRow("semicolon") << "postgres://h/kq?options=a;b" << false << "" << "";
    // 99999 is above the largest TCP port, 65535.
    QTest::newRow("bad port") << "postgres:///kq?port=99999" << false << "" << "";
}

void TestAccountStore::postgresAddresses()
{
    QFETCH(QString, url);
    QFETCH(bool, ok);
    QFETCH(QString, shown);
    QFETCH(QString, options);
    QString error;
    const std::optional<PostgresAddress> address = PostgresAddress::parse(url, &error);
    // Every refused address must leave a non-empty error that does not contain the password.
    QCOMPARE(address.has_value(), ok);
    if (!ok) {
        QVERIFY(!error.isEmpty());
        QVERIFY(!error.contains("hunter2"));
        return;
    }
    QCOMPARE(address->text(), shown);
    QCOMPARE(address->options.join(' '), options);
}

void TestAccountStore::serverSwitchPicksTheStore()
{
    // SQLite without an address; a refused address never opens anything.
    QString error;
    // The fields are read here as an address, a password file path and an SQLite path; with no
    // address the SQLite file is opened and location reports its path.
    std::unique_ptr<AccountStore> store = openAccountStore(StoreConfig{{}, {}, m_dir.filePath("b.sqlite")}, &error);
    QVERIFY2(store, qPrintable(error));
    QCOMPARE(store->location(), m_dir.filePath("b.sqlite"));
    QVERIFY(!openAccountStore(StoreConfig{"postgres://u:hunter2@h/kq", {}, {}}, &error));
    QVERIFY(!error.contains("hunter2"));
    // The socket folder does not exist and the password file path is missing; the test expects the
    // error to name the password file.
    QVERIFY(!openAccountStore(StoreConfig{"postgres:///kq?host=/nonexistent", m_dir.filePath("missing"), {}},
                              &error));
    QVERIFY(error.contains("password file"));
    if (!onPostgres())
        return;
    store = openAccountStore(StoreConfig{postgresUrl(), {}, {}}, &error);
    QVERIFY2(store, qPrintable(error));
    QVERIFY(store->isOpen());
    QVERIFY(store->location().startsWith("postgres://"));
}

void TestAccountStore::reconnectsAfterALostConnection()
{
    if (!onPostgres())
        QSKIP("only a database server can go away");
    const qint64 id = m_store->createAccount("Ann", "hash", QString(), 100)->id;
    // The database server ends this connection (as on its restart); the next query fails, and
    // the one after it runs on a new connection.
    QSqlQuery end(storeConnection());
    // The server ends the store's own backend; the result is ignored because this query dies with
    // the connection.
    end.exec("SELECT pg_terminate_backend(pg_backend_pid())");
    // Releases the dead query before the store uses the connection again.
    end = QSqlQuery();
    // This first call may fail on the lost connection, so its result is discarded.
    m_store->accountById(id);
    QCOMPARE(m_store->accountById(id)->login, QStringLiteral("Ann"));
    QVERIFY(m_store->createAccount("Bob", "hash", QString(), 100));
}

// Builds main on a console application, since the tests need no GUI.
QTEST_GUILESS_MAIN(TestAccountStore)
#include "tst_account_store.moc"
