// SPDX-License-Identifier: MIT
// The account database: unique names, sessions with idle expiry, bans and one-time codes.
#include "account_store.h"
#include "secrets.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kq::server;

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

private:
    QTemporaryDir m_dir;
    std::unique_ptr<AccountStore> m_store;
};

void TestAccountStore::init()
{
    QVERIFY(m_dir.isValid());
    QFile::remove(m_dir.filePath("a.sqlite"));
    m_store = std::make_unique<AccountStore>();
    QString error;
    QVERIFY2(m_store->open(m_dir.filePath("a.sqlite"), &error), qPrintable(error));
}

void TestAccountStore::cleanup()
{
    m_store.reset();
}

void TestAccountStore::namesAreUniqueWhateverTheCase()
{
    const std::optional<Account> a = m_store->createAccount("Ann", "hash", QString(), 100);
    QVERIFY(a);
    QCOMPARE(a->login, QStringLiteral("Ann"));
    QCOMPARE(a->name, QStringLiteral("Ann"));
    QCOMPARE(a->elo, 500);
    QCOMPARE(a->rank, 15);
    QVERIFY(m_store->nameTaken("ann"));
    QVERIFY(m_store->nameTaken("ANN"));
    QVERIFY(!m_store->nameTaken("ann", a->id));
    QVERIFY(!m_store->createAccount("aNN", "hash", QString(), 100));
    QCOMPARE(m_store->accountCount(), 1);
    QCOMPARE(m_store->accountByLogin("aNn")->id, a->id);
    QVERIFY(!m_store->accountByLogin("Bob"));
}

void TestAccountStore::settingsRoundTrip()
{
    const qint64 id = m_store->createAccount("Ann", "hash", QString(), 100)->id;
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
    QCOMPARE(m_store->sessionAccount(t1, 1500, 1000), std::optional<qint64>(id));
    // Use refreshed t1 at 1500; t2 idles since 1000.
    QCOMPARE(m_store->sessionAccount(t2, 2100, 1000), std::nullopt);
    QCOMPARE(m_store->sessionAccount(t2, 1500, 1000), std::nullopt); // gone for good
    QCOMPARE(m_store->sessionAccount(t1, 2400, 1000), std::optional<qint64>(id));
    QCOMPARE(m_store->sessionAccount(secretDigest("nope"), 2400, 1000), std::nullopt);
    QVERIFY(m_store->addSession(id, t2, "m", 2400));
    QVERIFY(m_store->removeSessions(id, t2));
    QCOMPARE(m_store->sessionAccount(t1, 2400, 1000), std::nullopt);
    QCOMPARE(m_store->sessionAccount(t2, 2400, 1000), std::optional<qint64>(id));
    QVERIFY(m_store->removeSessions(id));
    QCOMPARE(m_store->sessionAccount(t2, 2400, 1000), std::nullopt);
    QVERIFY(m_store->addSession(id, t2, "m", 2400));
    QVERIFY(m_store->removeSession(t2));
    QCOMPARE(m_store->sessionAccount(t2, 2400, 1000), std::nullopt);
}

void TestAccountStore::renameAndEmail()
{
    const qint64 ann = m_store->createAccount("Ann", "hash", "ann@example.org", 100)->id;
    const qint64 bob = m_store->createAccount("Bob", "hash", QString(), 100)->id;
    QVERIFY(m_store->emailTaken("ANN@example.org"));
    QVERIFY(!m_store->emailTaken("ann@example.org", ann));
    QCOMPARE(m_store->accountByLogin("ann@example.org", true)->id, ann);
    QVERIFY(!m_store->accountByLogin("ann@example.org", false));
    QVERIFY(!m_store->rename(bob, "ann", 200)); // someone's login
    QVERIFY(m_store->rename(ann, "Annie", 200));
    QVERIFY(!m_store->rename(bob, "ANNIE", 200)); // someone's name
    QVERIFY(m_store->rename(bob, "Robert", 300));
    const Account a = *m_store->accountById(ann);
    QCOMPARE(a.name, QStringLiteral("Annie"));
    QCOMPARE(a.login, QStringLiteral("Ann"));
    QCOMPARE(a.renamedAt, 200);
    QVERIFY(m_store->setEmail(bob, "bob@example.org"));
    QCOMPARE(m_store->accountById(bob)->email, QStringLiteral("bob@example.org"));
    QVERIFY(m_store->setEmail(bob, QString()));
    QCOMPARE(m_store->accountById(bob)->email, QString());
    QVERIFY(m_store->setBanned(bob, true));
    QVERIFY(m_store->accountById(bob)->banned);
}

void TestAccountStore::machineBans()
{
    QVERIFY(!m_store->machineBanned("m1"));
    QVERIFY(m_store->setMachineBanned("m1", true, 10));
    QVERIFY(m_store->setMachineBanned("m1", true, 11));
    QVERIFY(m_store->machineBanned("m1"));
    QVERIFY(!m_store->machineBanned(""));
    QVERIFY(m_store->setMachineBanned("m1", false, 12));
    QVERIFY(!m_store->machineBanned("m1"));
}

void TestAccountStore::codesAreUsedUpOrTriedOut()
{
    const qint64 id = m_store->createAccount("Ann", "hash", "ann@example.org", 100)->id;
    const QString good = secretDigest("123456");
    const QString bad = secretDigest("000000");

    QVERIFY(m_store->putEmailCode("X@example.org", "register", 0, good, 1000));
    QVERIFY(!m_store->takeEmailCode("x@example.org", "change", good, 500)); // other purpose
    QVERIFY(m_store->takeEmailCode("x@example.org", "register", good, 500));
    QVERIFY(!m_store->takeEmailCode("x@example.org", "register", good, 500)); // used up

    QVERIFY(m_store->putEmailCode("x@example.org", "register", 0, good, 1000));
    QVERIFY(!m_store->takeEmailCode("x@example.org", "register", good, 1001)); // expired

    QVERIFY(m_store->putResetCode(id, good, 1000));
    for (int i = 0; i < 4; ++i)
        QVERIFY(!m_store->takeResetCode(id, bad, 500));
    QVERIFY(m_store->takeResetCode(id, good, 500));
    QVERIFY(m_store->putResetCode(id, good, 1000));
    for (int i = 0; i < 5; ++i)
        QVERIFY(!m_store->takeResetCode(id, bad, 500));
    QVERIFY(!m_store->takeResetCode(id, good, 500)); // five wrong tries end the code
}

void TestAccountStore::survivesReopen()
{
    const qint64 id = m_store->createAccount("Ann", "hash", QString(), 100)->id;
    QVERIFY(m_store->addSession(id, secretDigest("t"), "m", 100));
    m_store.reset();
    m_store = std::make_unique<AccountStore>();
    QString error;
    QVERIFY(m_store->open(m_dir.filePath("a.sqlite"), &error));
    QCOMPARE(m_store->accountByLogin("ann")->id, id);
    QCOMPARE(m_store->sessionAccount(secretDigest("t"), 200, 1000), std::optional<qint64>(id));
}

QTEST_GUILESS_MAIN(TestAccountStore)
#include "tst_account_store.moc"
