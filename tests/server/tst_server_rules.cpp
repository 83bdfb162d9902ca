// SPDX-License-Identifier: MIT
// The reference server's rules: names, passwords, addresses, guest names, login throttling,
// the transcript's masking, secrets and the command line.
#include "account_rules.h"
#include "login_limiter.h"
#include "mail_relay.h"
#include "secrets.h"
#include "server_options.h"
#include "transcript.h"

#include <QJsonDocument>
#include <QTest>

using namespace kq::server;

class TestServerRules : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(initSecrets()); }
    void names_data();
    void names();
    void passwords_data();
    void passwords();
    void emails_data();
    void emails();
    void guestNames_data();
    void guestNames();
    void limiter();
    void accountBackoff();
    void addressKeys();
    void codeDigestsAreKeyed();
    void transcriptMasksSecrets_data();
    void transcriptMasksSecrets();
    void passwordHashes();
    void tokensAndCodes();
    void options_data();
    void options();
    void mailHeadersStayOneLine();
};

void TestServerRules::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::newRow("plain") << "Ann"
                           << "";
    QTest::newRow("all allowed signs") << "a_b.c-9"
                                       << "";
    QTest::newRow("fifteen") << "abcdefghijklmno"
                             << "";
    QTest::newRow("two") << "ab"
                         << "name_invalid";
    QTest::newRow("sixteen") << "abcdefghijklmnop"
                             << "name_invalid";
    QTest::newRow("blank inside") << "an n"
                                  << "name_invalid";
    QTest::newRow("at sign") << "ann@x"
                             << "name_invalid";
    QTest::newRow("cyrillic look-alike") << QString::fromUtf8("Аnn") << "name_invalid";
    QTest::newRow("umlaut") << QString::fromUtf8("Jörg") << "name_invalid";
    QTest::newRow("empty") << ""
                           << "name_invalid";
    QTest::newRow("control char") << QString("ab\nc") << "name_invalid";
}

void TestServerRules::names()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    QCOMPARE(nameError(name), error);
}

void TestServerRules::passwords_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("error");
    QTest::newRow("six") << "123456"
                         << "";
    QTest::newRow("five") << "12345"
                          << "password_short";
    QTest::newRow("empty") << ""
                           << "password_short";
    QTest::newRow("six letters beyond ASCII") << QString::fromUtf8("äöüßéè") << "";
    QTest::newRow("three emoji are three characters") << QString::fromUtf8("😀😀😀") << "password_short";
    QTest::newRow("blanks count") << "      "
                                  << "";
}

void TestServerRules::passwords()
{
    QFETCH(QString, password);
    QFETCH(QString, error);
    QCOMPARE(passwordError(password), error);
}

void TestServerRules::emails_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "ann@example.org" << true;
    QTest::newRow("subdomain") << "a.b+c@mail.example.co" << true;
    QTest::newRow("no at") << "ann.example.org" << false;
    QTest::newRow("two at") << "a@b@example.org" << false;
    QTest::newRow("no domain dot") << "ann@localhost" << false;
    QTest::newRow("blank") << "an n@example.org" << false;
    QTest::newRow("trailing dot") << "ann@example." << false;
    QTest::newRow("too long") << QString(250, 'a') + "@x.io" << false;
}

void TestServerRules::emails()
{
    QFETCH(QString, email);
    QFETCH(bool, valid);
    QCOMPARE(emailError(email).isEmpty(), valid);
    if (!valid)
        QCOMPARE(emailError(email), QStringLiteral("email_invalid"));
}

void TestServerRules::guestNames_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("guest");
    QTest::newRow("fine") << "Ann"
                          << "Ann";
    QTest::newRow("blanks dropped") << "Ann Lee"
                                    << "AnnLee";
    QTest::newRow("cut to fifteen") << "abcdefghijklmnopqrst"
                                    << "abcdefghijklmno";
    QTest::newRow("too short") << "A!"
                               << "Guest";
    QTest::newRow("empty") << ""
                           << "Guest";
    QTest::newRow("only foreign letters") << QString::fromUtf8("Жора") << "Guest";
}

void TestServerRules::guestNames()
{
    QFETCH(QString, local);
    QFETCH(QString, guest);
    QCOMPARE(guestName(local), guest);
    QVERIFY(nameError(guestName(local)).isEmpty());
}

void TestServerRules::limiter()
{
    LoginLimiter limiter(3, 1000);
    const QString a = QStringLiteral("10.0.0.1");
    const QString b = QStringLiteral("10.0.0.2");
    QVERIFY(!limiter.blocked(a, 0));
    limiter.failed(a, 0);
    limiter.failed(a, 100);
    QVERIFY(!limiter.blocked(a, 200));
    limiter.failed(a, 200);
    QVERIFY(limiter.blocked(a, 300));
    QVERIFY(!limiter.blocked(b, 300));
    // The first failure ages out of the window.
    QVERIFY(limiter.blocked(a, 999));
    QVERIFY(!limiter.blocked(a, 1000));
    QVERIFY(!limiter.blocked(a, 5000));

    // Attempts count when they start: three may run at once, not a fourth; one that succeeded
    // is given back.
    LoginLimiter parallel(3, 1000);
    QVERIFY(parallel.take(b, 0));
    QVERIFY(parallel.take(b, 0));
    QVERIFY(parallel.take(b, 0));
    QVERIFY(!parallel.take(b, 0));
    parallel.refund(b);
    QVERIFY(parallel.take(b, 1));
    QVERIFY(!parallel.take(b, 2));
}

void TestServerRules::accountBackoff()
{
    // Two free failures, then 1 s, 2 s, 4 s, at most 4 s; forgotten after 100 s of quiet.
    AccountBackoff backoff(2, 1000, 4000, 100000);
    const QString ann = QStringLiteral("ann");
    QCOMPARE(backoff.waitMs(ann, 0), 0);
    backoff.begin(ann, 0);
    backoff.begin(ann, 0); // two at once: both count
    QCOMPARE(backoff.waitMs(ann, 0), 1000);
    QCOMPARE(backoff.waitMs(ann, 600), 400);
    QCOMPARE(backoff.waitMs("bob", 600), 0);
    backoff.begin(ann, 1000);
    QCOMPARE(backoff.waitMs(ann, 1000), 2000);
    backoff.begin(ann, 3000);
    QCOMPARE(backoff.waitMs(ann, 3000), 4000);
    for (int i = 0; i < 20; ++i)
        backoff.begin(ann, 7000);
    // However many guesses, the right password never waits longer than the ceiling.
    QCOMPARE(backoff.waitMs(ann, 7000), 4000);
    QCOMPARE(backoff.waitMs(ann, 11000), 0);
    backoff.succeeded(ann);
    QCOMPARE(backoff.waitMs(ann, 11000), 0);
    backoff.begin(ann, 11000);
    backoff.begin(ann, 11000);
    QVERIFY(backoff.waitMs(ann, 11000) > 0);
    QCOMPARE(backoff.waitMs(ann, 111000), 0);
}

void TestServerRules::addressKeys()
{
    QCOMPARE(addressKey(QHostAddress("127.0.0.2")), QStringLiteral("127.0.0.2"));
    QCOMPARE(addressKey(QHostAddress("::ffff:10.1.2.3")), QStringLiteral("10.1.2.3"));
    // One machine holds a whole IPv6 /64: its addresses count as one.
    QCOMPARE(addressKey(QHostAddress("2001:db8:1:2:aaaa::1")),
             addressKey(QHostAddress("2001:db8:1:2::ffff")));
    QVERIFY(addressKey(QHostAddress("2001:db8:1:2::1")) != addressKey(QHostAddress("2001:db8:1:3::1")));
}

void TestServerRules::codeDigestsAreKeyed()
{
    const QByteArray key = randomKey();
    QCOMPARE(key.size(), 32);
    QVERIFY(randomKey() != key);
    QCOMPARE(keyedDigest(key, "123456"), keyedDigest(key, "123456"));
    QVERIFY(keyedDigest(key, "123456") != keyedDigest(randomKey(), "123456"));
    QVERIFY(keyedDigest(key, "123456") != secretDigest("123456"));
    QVERIFY(sameDigest(keyedDigest(key, "1"), keyedDigest(key, "1")));
    QVERIFY(!sameDigest(keyedDigest(key, "1"), keyedDigest(key, "2")));
    QVERIFY(!sameDigest("ab", "abc"));
}

void TestServerRules::transcriptMasksSecrets_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("login") << QByteArray(R"({"t":"login","name":"a","password":"p"})")
                           << QByteArray(R"({"name":"a","password":"***","t":"login"})");
    QTest::newRow("account with session") << QByteArray(R"({"t":"account","name":"a","session":"tok"})")
                                          << QByteArray(R"({"name":"a","session":"***","t":"account"})");
    QTest::newRow("password change") << QByteArray(R"({"t":"password_change","old":"o","password":"p"})")
                                     << QByteArray(R"({"old":"***","password":"***","t":"password_change"})");
    QTest::newRow("code sent") << QByteArray(R"({"t":"code_sent","purpose":"register","code":"123456"})")
                               << QByteArray(R"({"code":"***","purpose":"register","t":"code_sent"})");
    QTest::newRow("lobby join code stays")
        << QByteArray(R"({"t":"join","code":"QX7"})") << QByteArray(R"({"code":"QX7","t":"join"})");
    QTest::newRow("relay credential")
        << QByteArray(R"({"t":"relay","user":"1700000000:m1:1","cred":"c2VjcmV0"})")
        << QByteArray(R"({"cred":"***","t":"relay","user":"1700000000:m1:1"})");
    QTest::newRow("hello unchanged") << QByteArray(R"({"t":"hello","proto":2})")
                                     << QByteArray(R"({"proto":2,"t":"hello"})");
    // Secrets are found wherever they sit, not only at the top.
    QTest::newRow("nested password") << QByteArray(R"({"t":"settings","data":{"x":{"password":"p"}}})")
                                     << QByteArray(R"({"data":{"x":{"password":"***"}},"t":"settings"})");
    QTest::newRow("session inside an array")
        << QByteArray(R"({"t":"x","list":[{"session":"tok"},[{"cred":"c"}],"plain"]})")
        << QByteArray(R"({"list":[{"session":"***"},[{"cred":"***"}],"plain"],"t":"x"})");
    QTest::newRow("nested code of a reset") << QByteArray(R"({"t":"reset","extra":{"code":"123456"}})")
                                            << QByteArray(R"({"extra":{"code":"***"},"t":"reset"})");
    QTest::newRow("nested lobby code stays") << QByteArray(R"({"t":"join","lobby":{"code":"QX7"}})")
                                             << QByteArray(R"({"lobby":{"code":"QX7"},"t":"join"})");
}

void TestServerRules::transcriptMasksSecrets()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QCOMPARE(QJsonDocument(redacted(QJsonDocument::fromJson(in).object())).toJson(QJsonDocument::Compact),
             out);
}

void TestServerRules::passwordHashes()
{
    const HashCost cheap = HashCost::from(1, 8192);
    const QByteArray hash = hashPassword(QStringLiteral("secret1"), cheap);
    QVERIFY(!hash.isEmpty());
    QVERIFY(!hash.contains("secret1"));
    QVERIFY(verifyPassword(hash, QStringLiteral("secret1")));
    QVERIFY(!verifyPassword(hash, QStringLiteral("secret2")));
    QVERIFY(!verifyPassword(QByteArray(), QStringLiteral("secret1")));
    QVERIFY(!verifyPassword(QByteArray("garbage"), QStringLiteral("secret1")));
    // Salted: the same password never hashes the same twice.
    QVERIFY(hashPassword(QStringLiteral("secret1"), cheap) != hash);
    QVERIFY(!decoyPasswordHash(cheap).isEmpty());
    QVERIFY(!verifyPassword(decoyPasswordHash(cheap), QString()));
    // Zero takes the library's interactive cost; absurd values are clamped.
    QCOMPARE(HashCost::from(0, 0).ops, HashCost::standard().ops);
    QVERIFY(HashCost::from(1, 1).memory >= 8192);
}

void TestServerRules::tokensAndCodes()
{
    const QString a = randomToken();
    const QString b = randomToken();
    QCOMPARE(a.size(), 64);
    QVERIFY(a != b);
    QCOMPARE(secretDigest(a), secretDigest(a));
    QVERIFY(secretDigest(a) != a);
    QCOMPARE(secretDigest(a).size(), 64);
    for (int i = 0; i < 50; ++i) {
        const QString code = randomCode();
        QCOMPARE(code.size(), 6);
        bool ok = false;
        code.toInt(&ok);
        QVERIFY(ok);
    }
}

void TestServerRules::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("plain");
    QTest::newRow("defaults") << QStringList{} << true << 7700 << false;
    QTest::newRow("port and plain") << QStringList{"--port", "7800", "--plain"} << true << 7800 << true;
    QTest::newRow("port too large") << QStringList{"--port", "70000"} << false << 0 << false;
    QTest::newRow("port missing value") << QStringList{"--port"} << false << 0 << false;
    QTest::newRow("unknown option") << QStringList{"--frobnicate", "1"} << false << 0 << false;
    QTest::newRow("bad address") << QStringList{"--listen", "not-an-ip"} << false << 0 << false;
    QTest::newRow("bad number") << QStringList{"--max-clients", "many"} << false << 0 << false;
    QTest::newRow("zero login attempts") << QStringList{"--login-attempts", "0"} << false << 0 << false;
    QTest::newRow("relay") << QStringList{"--smtp-url", "smtp://127.0.0.1:2525", "--mail-from", "a@b.test"}
                           << true << 7700 << false;
    QTest::newRow("relay with login") << QStringList{"--smtp-url", "smtps://mail.example.org", "--smtp-user",
                                                     "u",          "--smtp-password-file",     "/p"}
                                      << true << 7700 << false;
    QTest::newRow("relay not smtp") << QStringList{"--smtp-url", "http://127.0.0.1:2525"} << false << 0
                                    << false;
    QTest::newRow("relay password in url")
        << QStringList{"--smtp-url", "smtp://u:secret@127.0.0.1"} << false << 0 << false;
    QTest::newRow("login without relay") << QStringList{"--smtp-user", "u"} << false << 0 << false;
    QTest::newRow("password file without user")
        << QStringList{"--smtp-url", "smtp://127.0.0.1", "--smtp-password-file", "/p"} << false << 0 << false;
    QTest::newRow("sender with line break")
        << QStringList{"--mail-from", "a@b\nBcc: c@d"} << false << 0 << false;
    QTest::newRow("hardening limits")
        << QStringList{"--register-limit",       "3",      "--mail-queue",      "50",
                       "--transcript-max-bytes", "100000", "--transcript-keep", "0",
                       "--code-secret-file",     "/k"}
        << true << 7700 << false;
    QTest::newRow("zero registrations") << QStringList{"--register-limit", "0"} << false << 0 << false;
    QTest::newRow("zero mail queue") << QStringList{"--mail-queue", "0"} << false << 0 << false;
    QTest::newRow("postgres store") << QStringList{"--store", "postgres://lobby@db.example/kq",
                                                   "--store-password-file", "/p"}
                                    << true << 7700 << false;
    QTest::newRow("store not postgres") << QStringList{"--store", "sqlite:///tmp/a"} << false << 0 << false;
    QTest::newRow("store password without store")
        << QStringList{"--store-password-file", "/p"} << false << 0 << false;
}

void TestServerRules::options()
{
    QFETCH(QStringList, args);
    QFETCH(bool, ok);
    QFETCH(int, port);
    QFETCH(bool, plain);
    QString error;
    const std::optional<ServerOptions> o = ServerOptions::parse(args, &error);
    QCOMPARE(o.has_value(), ok);
    if (ok) {
        QCOMPARE(int(o->port), port);
        QCOMPARE(o->plain, plain);
        QCOMPARE(o->listen, QHostAddress(QHostAddress::LocalHost));
        QVERIFY(!o->controlPort);
        if (args.contains("--register-limit")) {
            QCOMPARE(o->registerLimit, 3);
            QCOMPARE(o->mailQueue, 50);
            QCOMPARE(o->transcriptMaxBytes, 100000);
            QCOMPARE(o->transcriptKeep, 0);
            QCOMPARE(o->codeSecretFile, QStringLiteral("/k"));
        } else {
            QCOMPARE(o->registerLimit, 10);
            QCOMPARE(o->mailQueue, 200);
            QCOMPARE(o->transcriptMaxBytes, 64LL * 1024 * 1024);
            QCOMPARE(o->transcriptKeep, 3);
        }
    } else {
        QVERIFY(!error.isEmpty());
    }
}

void TestServerRules::mailHeadersStayOneLine()
{
    // A line break in an address or subject must not add a header (e.g. a hidden "Bcc:").
    const QString message = QString::fromUtf8(MailRelay::composeMessage(
        QStringLiteral("lobby@torvak.test"), QStringLiteral("a@b.test\r\nBcc: evil@x.test"),
        QStringLiteral("Code\nX-Evil: 1"), QStringLiteral("line one\nline two")));
    const qsizetype split = message.indexOf(QStringLiteral("\r\n\r\n"));
    QVERIFY(split > 0);
    const QStringList headers = message.left(split).split(QStringLiteral("\r\n"));
    for (const QString& header : headers)
        QVERIFY2(!header.startsWith(QStringLiteral("Bcc:")) && !header.startsWith(QStringLiteral("X-Evil:")),
                 qPrintable(header));
    QVERIFY(headers.contains(QStringLiteral("From: lobby@torvak.test")));
    QVERIFY(headers.contains(QStringLiteral("Subject: Code X-Evil: 1")));
    QCOMPARE(message.mid(split + 4), QStringLiteral("line one\r\nline two\r\n"));
}

QTEST_GUILESS_MAIN(TestServerRules)
#include "tst_server_rules.moc"
