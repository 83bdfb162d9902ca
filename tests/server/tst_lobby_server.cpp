// SPDX-License-Identifier: MIT
// The reference lobby server in-process on loopback: the session and account messages with
// their error codes, sessions and bans, the control channel, the transcript, the UDP answer,
// and input that must not take the server down.
#include "control_channel.h"
#include "lobby_server.h"
#include "client_connection.h"
#include "punch_board.h"
#include "test_client.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <algorithm>

using namespace kq::server;

namespace {
// Invalid JSON gives an empty object. conversations checks for that, so a typo in a table row
// fails loudly instead of sending {}.
QJsonObject msg(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

/// "error:<code>" for errors, else the type.
QString kind(const QJsonObject& m)
{
    const QString t = m.value("t").toString();
    return t == QLatin1String("error") ? QStringLiteral("error:") + m.value("msg").toString() : t;
}
} // namespace

// Each test starts its own server through startServer over the same temporary directory. init
// empties that directory first.
class TestLobbyServer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void conversations_data();
    void conversations();
    void registeredAccountKeepsItsSettings();
    void secondLoginEndsTheFirst();
    void logoutEndsTheSession();
    void bansKickAndTurnAway();
    void wrongPasswordsAreThrottled();
    void renameRules();
    void passwordChangeEndsOtherSessions();
    void emailAndPasswordReset();
    void guestsCanBeTurnedAway();
    void onlineCountIsBroadcast();
    void tlsConnection();
    void controlChannel();
    void transcriptRecordsAndMasks();
    void udpAnswersPunches();

    void badInputIsSurvived();
    void overlongLineDropsOnlyThatClient();
    void abruptDisconnectDuringPasswordCheck();
    void silentClientsAreDropped();
    void manyAbruptClients();

private:
    LobbyServer* startServer(ServerOptions options = {});
    QString mailedCode(const QString& to, const QString& subjectPart = QString());
    ServerOptions baseOptions();
    QJsonObject registerAccount(TestClient& c, const QString& name, const QString& password = "secret1");

    QTemporaryDir m_dir;
    std::unique_ptr<LobbyServer> m_server;
};

void TestLobbyServer::init()
{
    QVERIFY(m_dir.isValid());
    // The QTemporaryDir lives as long as the test object. Wiping and recreating it gives every
    // test a server with no accounts, mail or transcript from earlier tests.
    QDir(m_dir.path()).removeRecursively();
    QDir().mkpath(m_dir.path());
}

void TestLobbyServer::cleanup()
{
    m_server.reset();
}

ServerOptions TestLobbyServer::baseOptions()
{
    ServerOptions o;
    o.port = 0;
    o.udpPort = 0;
    o.plain = true;
    o.dataDir = m_dir.filePath("data");
    o.transcriptPath = m_dir.filePath("transcript.jsonl");
    o.hashOps = 1;
    o.hashMemory = 8192;
    // A 10 ms online interval makes "online" count broadcasts arrive quickly in
    // onlineCountIsBroadcast.
    o.onlineIntervalMs = 10;
    return o;
}

LobbyServer* TestLobbyServer::startServer(ServerOptions options)
{
    // Any previous server is destroyed before the new one is built.
    m_server.reset();
    // An empty dataDir stands for default-constructed options, which are replaced by baseOptions.
    // A test that customizes options must therefore start from baseOptions(), or its other fields
    // are dropped.
    if (options.dataDir.isEmpty())
        options = baseOptions();
    m_server = std::make_unique<LobbyServer>(options);
    QString error;
    if (!m_server->start(&error)) {
        qWarning("server did not start: %s", qPrintable(error));
        // A failed start warns with the server's error and returns nullptr, so callers QVERIFY the
        // pointer.
        return nullptr;
    }
    return m_server.get();
}

QString TestLobbyServer::mailedCode(const QString& to, const QString& subjectPart)
{
    // The newest mail to the address (with that subject) in the server's outbox.
    QDir drop(m_dir.filePath("data/mail"));
    // Mail files are named "<number>_<number>.<ext>". They are sorted by the first number and then
    // the second, both descending, so the newest comes first. For example, "20_2.txt", "20_1.txt",
    // "19_5.txt".
    QStringList mails = drop.entryList(QDir::Files, QDir::Name);
    std::sort(mails.begin(), mails.end(), [](const QString& a, const QString& b) {
        return a.section('_', 0, 0).toLongLong() != b.section('_', 0, 0).toLongLong()
                   ? a.section('_', 0, 0).toLongLong() > b.section('_', 0, 0).toLongLong()
                   : a.section('_', 1).section('.', 0, 0).toInt() >
                         b.section('_', 1).section('.', 0, 0).toInt();
    });
    for (const QString& name : mails) {
        QFile mail(drop.filePath(name));
        if (!mail.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(mail.readAll());
        // A mail matches when its first line is exactly "To: <address>" and, if asked, its text
        // contains the subject part. The code is the six characters after the first "code ".
        if (text.startsWith("To: " + to + "\n") && (subjectPart.isEmpty() || text.contains(subjectPart)))
            return text.section("code ", 1).left(6);
    }
    // An empty result means no matching mail. Tests catch this through their size-6 checks.
    return QString();
}

QJsonObject TestLobbyServer::registerAccount(TestClient& c, const QString& name, const QString& password)
{
    c.send(QJsonObject{{"t", "register"}, {"name", name}, {"password", password}});
    // Returns the first reply, whatever it is. Callers decide whether "account" or an error was
    // expected.
    return c.next();
}

void TestLobbyServer::conversations_data()
{
    // Each row holds the lines sent in order and the kinds of the replies expected in order. A
    // "Taken1" account already exists when the row runs.
    QTest::addColumn<QList<QByteArray>>("sends");
    QTest::addColumn<QStringList>("answers");

    using L = QList<QByteArray>;
    const QByteArray hello = R"({"t":"hello","proto":2,"machine":"m","client_id":"c"})";
    QTest::newRow("greeting first") << L{R"({"t":"guest","name":"Ann"})"} << QStringList{"error:hello first"};
    QTest::newRow("ping needs no greeting") << L{R"({"t":"ping"})"} << QStringList{"pong"};
    // proto 1 is refused with error:protocol and leaves the connection ungreeted, so the guest
    // that follows gets "hello first".
    QTest::newRow("old protocol") << L{R"({"t":"hello","proto":1})", R"({"t":"guest"})"}
                                  << QStringList{"error:protocol", "error:hello first"};
    QTest::newRow("guest") << L{hello, R"({"t":"guest","name":"Ann"})"} << QStringList{"welcome", "account"};
    QTest::newRow("name too short") << L{hello, R"({"t":"register","name":"ab","password":"secret1"})"}
                                    << QStringList{"welcome", "error:name_invalid"};
    QTest::newRow("name with blank") << L{hello, R"({"t":"register","name":"a b c","password":"secret1"})"}
                                     << QStringList{"welcome", "error:name_invalid"};
    QTest::newRow("password short") << L{hello, R"({"t":"register","name":"Anna","password":"12345"})"}
                                    << QStringList{"welcome", "error:password_short"};
    // "TAKEN1" collides with "Taken1", so taken names are matched regardless of case.
    QTest::newRow("name taken") << L{hello, R"({"t":"register","name":"TAKEN1","password":"secret1"})"}
                                << QStringList{"welcome", "error:name_taken"};
    QTest::newRow("wrong password") << L{hello, R"({"t":"login","name":"Taken1","password":"wrong!"})"}
                                    << QStringList{"welcome", "error:bad_login"};
    QTest::newRow("no such account") << L{hello, R"({"t":"login","name":"Nobody","password":"secret1"})"}
                                     << QStringList{"welcome", "error:bad_login"};
    // The login name "taken1" finds "Taken1", so login ignores case too.
    QTest::newRow("right password") << L{hello, R"({"t":"login","name":"taken1","password":"secret1"})"}
                                    << QStringList{"welcome", "account"};
    QTest::newRow("unknown session") << L{hello, R"({"t":"auth","session":"nope"})"}
                                     << QStringList{"welcome", "error:session_expired"};
    QTest::newRow("empty session") << L{hello, R"({"t":"auth"})"}
                                   << QStringList{"welcome", "error:session_expired"};
    // Some error codes contain a space, as in "login first" and "hello first".
    QTest::newRow("settings need a login")
        << L{hello, R"({"t":"settings","data":{}})"} << QStringList{"welcome", "error:login first"};
    QTest::newRow("logout needs a login")
        << L{hello, R"({"t":"logout"})"} << QStringList{"welcome", "error:login first"};
    QTest::newRow("play needs a login")
        << L{hello, R"({"t":"quick","ranked":true})"} << QStringList{"welcome", "error:login first"};
    QTest::newRow("bad e-mail") << L{hello,
                                     R"({"t":"register","name":"Anna","password":"secret1","email":"x@"})"}
                                << QStringList{"welcome", "error:email_invalid"};
    QTest::newRow("wrong e-mail code")
        << L{hello, R"({"t":"register","name":"Anna","password":"secret1","email":"a@b.io","code":"1"})"}
        << QStringList{"welcome", "error:code_invalid"};
    QTest::newRow("e-mail code, then register")
        << L{hello, R"({"t":"email_code","email":"a@b.io","purpose":"register"})"}
        << QStringList{"welcome", "code_sent"};
    {
        // Code requests are limited per address; the eleventh within ten minutes is refused.
        L sends{hello};
        QStringList answers{"welcome"};
        for (int i = 0; i < 10; ++i) {
            sends << QStringLiteral(R"({"t":"email_code","email":"a%1@b.io","purpose":"register"})").arg(i).toUtf8();
            answers << "code_sent";
        }
        sends << R"({"t":"email_code","email":"a@b.io","purpose":"register"})";
        answers << "error:too_many_attempts";
        QTest::newRow("too many code requests") << sends << answers;
    }
    {
        // One address gets three codes an hour, whoever asks.
        L sends{hello};
        QStringList answers{"welcome"};
        for (int i = 0; i < 4; ++i)
            sends << R"({"t":"email_code","email":"a@b.io","purpose":"register"})";
        answers << "code_sent" << "code_sent" << "code_sent" << "error:too_many_attempts";
        QTest::newRow("too many codes for one address") << sends << answers;
    }
    QTest::newRow("reset with a wrong code")
        << L{hello, R"({"t":"reset_code","name":"Taken1"})",
             R"({"t":"reset","name":"Taken1","code":"123456","password":"secret9"})"}
        << QStringList{"welcome", "code_sent", "error:code_invalid"};
    {
        // Wrong reset codes count as failed logins: guessing is stopped.
        L sends{hello};
        QStringList answers{"welcome"};
        for (int i = 0; i < 10; ++i) {
            sends << R"({"t":"reset","name":"Taken1","code":"000000","password":"secret9"})";
            answers << "error:code_invalid";
        }
        sends << R"({"t":"reset","name":"Taken1","code":"000000","password":"secret9"})";
        answers << "error:too_many_attempts";
        QTest::newRow("too many wrong reset codes") << sends << answers;
    }
    // The code 000000 is wrong, yet the answer is password_short, so the new password is checked
    // before the code.
    QTest::newRow("reset password short")
        << L{hello, R"({"t":"reset","name":"Taken1","code":"000000","password":"12345"})"}
        << QStringList{"welcome", "error:password_short"};
    QTest::newRow("change needs an account")
        << L{hello, R"({"t":"email_code","email":"a@b.io","purpose":"change"})"}
        << QStringList{"welcome", "error:login first"};
    QTest::newRow("rename needs an account")
        << L{hello, R"({"t":"guest"})", R"({"t":"rename","name":"Newname"})"}
        << QStringList{"welcome", "account", "error:login first"};
    // A logged-out guest is back to not logged in, so settings ask for a login again.
    QTest::newRow("guest logs out") << L{hello, R"({"t":"guest"})", R"({"t":"logout"})",
                                         R"({"t":"settings","data":{}})"}
                                    << QStringList{"welcome", "account", "logged_out", "error:login first"};
    // A second hello gets no reply at all: the next answer is the ping's pong.
    QTest::newRow("second hello ignored")
        << L{hello, hello, R"({"t":"ping"})"} << QStringList{"welcome", "pong"};
}

void TestLobbyServer::conversations()
{
    QFETCH(QList<QByteArray>, sends);
    QFETCH(QStringList, answers);
    LobbyServer* server = startServer();
    QVERIFY(server);
    {
        // The setup connection registers Taken1 and is closed before the test client connects.
        TestClient setup(server->port());
        setup.hello();
        QCOMPARE(kind(registerAccount(setup, "Taken1")), QStringLiteral("account"));
    }
    TestClient c(server->port());
    QVERIFY(c.ready());
    // Every line is sent before any reply is read. The server must answer them in order.
    for (const QByteArray& line : sends) {
        QVERIFY(!msg(line).isEmpty());
        c.send(msg(line));
    }
    QStringList got;
    for (int i = 0; i < answers.size(); ++i)
        got << kind(c.next());
    QCOMPARE(got, answers);
    // After the expected replies, 50 ms with nothing pending shows no extra answers were sent.
    QTest::qWait(50);
    QVERIFY(!c.hasPending());
}

void TestLobbyServer::registeredAccountKeepsItsSettings()
{
    LobbyServer* server = startServer();
    QVERIFY(server);
    QString token;
    const QJsonObject settings{{"max_ping", 90}, {"region", "EU"}, {"char_index", 4}};
    {
        TestClient c(server->port());
        c.hello();
        const QJsonObject account = registerAccount(c, "Ann_1");
        QCOMPARE(kind(account), QStringLiteral("account"));
        QCOMPARE(account.value("guest").toBool(), false);
        QCOMPARE(account.value("name").toString(), QStringLiteral("Ann_1"));
        QCOMPARE(account.value("login").toString(), QStringLiteral("Ann_1"));
        // A fresh account starts at elo 500 and rank 15, with 16 rank names listed and empty
        // settings.
        QCOMPARE(account.value("elo").toInt(), 500);
        QCOMPARE(account.value("rank").toInt(), 15);
        QCOMPARE(account.value("rank_names").toArray().size(), 16);
        QCOMPARE(account.value("settings").toObject(), QJsonObject());
        token = account.value("session").toString();
        // The session token is 64 characters long.
        QCOMPARE(token.size(), 64);
        c.send(QJsonObject{{"t", "settings"}, {"data", settings}});
        // The ping is a barrier: its pong shows the settings line was handled before this
        // connection closes.
        c.send(QJsonObject{{"t", "ping"}});
        QCOMPARE(kind(c.next()), QStringLiteral("pong"));
    }
    TestClient again(server->port());
    again.hello();
    again.send(QJsonObject{{"t", "auth"}, {"session", token}});
    const QJsonObject account = again.next();
    QCOMPARE(kind(account), QStringLiteral("account"));
    QCOMPARE(account.value("settings").toObject(), settings);
    // Resuming with a token restores the saved settings, and the reply carries no session.
    QVERIFY(!account.contains("session"));
    // A password login makes a second, different session.
    TestClient third(server->port());
    third.hello();
    // A password login makes a second session, different from the token, while the settings carry
    // over.
    third.send(QJsonObject{{"t", "login"}, {"name", "ann_1"}, {"password", "secret1"}});
    const QJsonObject fresh = third.next();
    QCOMPARE(kind(fresh), QStringLiteral("account"));
    QVERIFY(!fresh.value("session").toString().isEmpty());
    QVERIFY(fresh.value("session").toString() != token);
    QCOMPARE(fresh.value("settings").toObject(), settings);
}

void TestLobbyServer::secondLoginEndsTheFirst()
{
    LobbyServer* server = startServer();
    QVERIFY(server);
    TestClient a(server->port());
    a.hello();
    const QString token = registerAccount(a, "Ann_1").value("session").toString();
    TestClient b(server->port());
    b.hello(QStringLiteral("machine-b"));
    b.send(QJsonObject{{"t", "auth"}, {"session", token}});
    QCOMPARE(kind(b.next()), QStringLiteral("account"));
    // The first connection is told it was logged in elsewhere but is not closed.
    QCOMPARE(kind(a.next()), QStringLiteral("error:logged_in_elsewhere"));
    QVERIFY(!a.closed());
    // The first connection is back to "not logged in" but still greeted.
    a.send(QJsonObject{{"t", "settings"}, {"data", QJsonObject()}});
    QCOMPARE(kind(a.next()), QStringLiteral("error:login first"));
    const QJsonObject stats = ControlChannel(*server).execute(QJsonObject{{"cmd", "stats"}});
    // One logged-in connection and two greeted ones: the displaced connection still counts as
    // greeted.
    QCOMPARE(stats.value("logged_in").toInt(), 1);
    QCOMPARE(stats.value("greeted").toInt(), 2);
}

void TestLobbyServer::logoutEndsTheSession()
{
    LobbyServer* server = startServer();
    QVERIFY(server);
    TestClient a(server->port());
    a.hello();
    const QString token = registerAccount(a, "Ann_1").value("session").toString();
    // Logging out ends the session, so the same token no longer resumes.
    a.send(QJsonObject{{"t", "logout"}, {"session", token}});
    QCOMPARE(kind(a.next()), QStringLiteral("logged_out"));
    a.send(QJsonObject{{"t", "auth"}, {"session", token}});
    QCOMPARE(kind(a.next()), QStringLiteral("error:session_expired"));
}

void TestLobbyServer::bansKickAndTurnAway()
{
    LobbyServer* server = startServer();
    QVERIFY(server);
    ControlChannel control(*server);
    TestClient a(server->port());
    a.hello(QStringLiteral("machine-a"));
    const QString token = registerAccount(a, "Ann_1").value("session").toString();
    // Banning an account kicks its one live connection with error:banned and closes it.
    QCOMPARE(control.execute(QJsonObject{{"cmd", "ban"}, {"account", "ann_1"}}).value("kicked").toInt(), 1);
    QCOMPARE(kind(a.next()), QStringLiteral("error:banned"));
    QVERIFY(a.waitClosed());
    // A banned account cannot come back with its session or its password.
    TestClient b(server->port());
    b.hello(QStringLiteral("machine-b"));
    b.send(QJsonObject{{"t", "auth"}, {"session", token}});
    QCOMPARE(kind(b.next()), QStringLiteral("error:banned"));
    QVERIFY(b.waitClosed());
    // Banning an unknown account answers ok: false.
    QCOMPARE(control.execute(QJsonObject{{"cmd", "ban"}, {"account", "nobody"}}).value("ok").toBool(), false);
    // The account ban is lifted here, so the session works again at the end of the test.
    QVERIFY(control.execute(QJsonObject{{"cmd", "unban"}, {"account", "ann_1"}}).value("ok").toBool());

    // A banned machine is kicked, then turned away at its greeting, until the ban is lifted.
    TestClient c(server->port());
    c.hello(QStringLiteral("machine-c"));
    c.send(QJsonObject{{"t", "guest"}, {"name", "Gus"}});
    QCOMPARE(kind(c.next()), QStringLiteral("account"));
    // A machine ban kicks by the machine name given at hello.
    QCOMPARE(control.execute(QJsonObject{{"cmd", "ban"}, {"machine", "machine-c"}}).value("kicked").toInt(),
             1);
    QCOMPARE(kind(c.next()), QStringLiteral("error:banned"));
    QVERIFY(c.waitClosed());
    TestClient d(server->port());
    // A new connection that greets with a banned machine name is refused at hello and closed.
    QCOMPARE(kind(d.hello(QStringLiteral("machine-c"))), QStringLiteral("error:banned"));
    QVERIFY(d.waitClosed());
    control.execute(QJsonObject{{"cmd", "unban"}, {"machine", "machine-c"}});
    TestClient e(server->port());
    QCOMPARE(kind(e.hello(QStringLiteral("machine-c"))), QStringLiteral("welcome"));
    // Once both bans are lifted, the old session token still resumes.
    e.send(QJsonObject{{"t", "auth"}, {"session", token}});
    QCOMPARE(kind(e.next()), QStringLiteral("account"));
}

void TestLobbyServer::wrongPasswordsAreThrottled()
{
    ServerOptions o = baseOptions();
    // With two login attempts allowed, the third is refused even with the right password.
    o.loginAttempts = 2;
    LobbyServer* server = startServer(o);
    QVERIFY(server);
    TestClient a(server->port());
    a.hello();
    registerAccount(a, "Ann_1");
    TestClient b(server->port());
    b.hello();
    const QJsonObject wrong{{"t", "login"}, {"name", "Ann_1"}, {"password", "nope!!"}};
    b.send(wrong);
    QCOMPARE(kind(b.next()), QStringLiteral("error:bad_login"));
    b.send(wrong);
    QCOMPARE(kind(b.next()), QStringLiteral("error:bad_login"));
    b.send(QJsonObject{{"t", "login"}, {"name", "Ann_1"}, {"password", "secret1"}});
    QCOMPARE(kind(b.next()), QStringLiteral("error:too_many_attempts"));
}

void TestLobbyServer::renameRules()
{
    LobbyServer* server = startServer();
    QVERIFY(server);
    TestClient other(server->port());
    other.hello();
    registerAccount(other, "Bob_1");
    TestClient a(server->port());
    a.hello();
    registerAccount(a, "Ann_1");
    // "bob_1" collides with "Bob_1", so renames match names regardless of case.
    a.send(QJsonObject{{"t", "rename"}, {"name", "bob_1"}});
    QCOMPARE(kind(a.next()), QStringLiteral("error:name_taken"));
    a.send(QJsonObject{{"t", "rename"}, {"name", "x"}});
    QCOMPARE(kind(a.next()), QStringLiteral("error:name_invalid"));
    a.send(QJsonObject{{"t", "rename"}, {"name", "Annie"}});
    const QJsonObject renamed = a.next();
    QCOMPARE(kind(renamed), QStringLiteral("account"));
    QCOMPARE(renamed.value("name").toString(), QStringLiteral("Annie"));
    // Renaming changes the displayed name only. The login name stays "Ann_1".
    QCOMPARE(renamed.value("login").toString(), QStringLiteral("Ann_1"));
    // The next rename is allowed only after more than 86000 seconds, close to the 86400 seconds in
    // a day. A second rename is refused with the wait in seconds.
    QVERIFY(renamed.value("rename_in").toInt() > 86000);
    a.send(QJsonObject{{"t", "rename"}, {"name", "Annabel"}});
    const QJsonObject wait = a.next();
    QCOMPARE(kind(wait), QStringLiteral("error:rename_wait"));
    QVERIFY(wait.value("seconds").toInt() > 86000);
}

void TestLobbyServer::passwordChangeEndsOtherSessions()
{
    LobbyServer* server = startServer();
    QVERIFY(server);
    TestClient a(server->port());
    a.hello();
    const QString oldToken = registerAccount(a, "Ann_1").value("session").toString();
    TestClient b(server->port());
    b.hello(QStringLiteral("machine-b"));
    b.send(QJsonObject{{"t", "login"}, {"name", "Ann_1"}, {"password", "secret1"}});
    QCOMPARE(kind(b.next()), QStringLiteral("account"));
    // Logging in on b displaces a, as with a session resume.
    QCOMPARE(kind(a.next()), QStringLiteral("error:logged_in_elsewhere"));
    b.send(QJsonObject{{"t", "password_change"}, {"old", "wrong!"}, {"password", "secret2"}});
    // A wrong old password is answered bad_login, and a short new one password_short.
    QCOMPARE(kind(b.next()), QStringLiteral("error:bad_login"));
    b.send(QJsonObject{{"t", "password_change"}, {"old", "secret1"}, {"password", "12"}});
    QCOMPARE(kind(b.next()), QStringLiteral("error:password_short"));
    b.send(QJsonObject{{"t", "password_change"}, {"old", "secret1"}, {"password", "secret2"}});
    const QJsonObject changed = b.next();
    QCOMPARE(kind(changed), QStringLiteral("password_changed"));
    const QString newToken = changed.value("session").toString();
    // A successful change returns a new 64-character session.
    QCOMPARE(newToken.size(), 64);
    a.send(QJsonObject{{"t", "auth"}, {"session", oldToken}});
    // The change ends the earlier session token held by a.
    QCOMPARE(kind(a.next()), QStringLiteral("error:session_expired"));
    a.send(QJsonObject{{"t", "login"}, {"name", "Ann_1"}, {"password", "secret2"}});
    QCOMPARE(kind(a.next()), QStringLiteral("account"));
    // Logging in again on a with the new password displaces b. b's new token still resumes
    // afterwards.
    QCOMPARE(kind(b.next()), QStringLiteral("error:logged_in_elsewhere"));
    b.send(QJsonObject{{"t", "auth"}, {"session", newToken}});
    QCOMPARE(kind(b.next()), QStringLiteral("account"));
}

void TestLobbyServer::emailAndPasswordReset()
{
    LobbyServer* server = startServer();
    QVERIFY(server);
    TestClient a(server->port());
    a.hello();
    // An account created with a confirmed address.
    a.send(QJsonObject{{"t", "email_code"}, {"email", "ann@example.org"}, {"purpose", "register"}});
    const QJsonObject sent = a.next();
    QCOMPARE(kind(sent), QStringLiteral("code_sent"));
    QCOMPARE(sent.value("purpose").toString(), QStringLiteral("register"));
    // For a registration, the code comes back in the reply itself and is then used to register
    // with a confirmed address.
    const QString code = sent.value("code").toString();
    QCOMPARE(code.size(), 6);
    a.send(QJsonObject{{"t", "register"},
                       {"name", "Ann_1"},
                       {"password", "secret1"},
                       {"email", "ann@example.org"},
                       {"code", code}});
    const QJsonObject account = a.next();
    QCOMPARE(kind(account), QStringLiteral("account"));
    QCOMPARE(account.value("email").toString(), QStringLiteral("ann@example.org"));

    // Changing the address takes a code for the new one; it travels only by mail.
    a.send(QJsonObject{{"t", "email_code"}, {"email", "ann2@example.org"}, {"purpose", "change"}});
    const QJsonObject changeCode = a.next();
    QCOMPARE(changeCode.value("purpose").toString(), QStringLiteral("change"));
    // A code for changing the address is not in the reply. It is read from the mail drop instead.
    QVERIFY(!changeCode.contains("code"));
    const QString mailedChangeCode = mailedCode("ann2@example.org");
    QCOMPARE(mailedChangeCode.size(), 6);
    // "999999x" is seven characters and is refused as code_invalid.
    a.send(QJsonObject{{"t", "email_set"}, {"email", "ann2@example.org"}, {"code", "999999x"}});
    QCOMPARE(kind(a.next()), QStringLiteral("error:code_invalid"));
    a.send(QJsonObject{{"t", "email_set"}, {"email", "ann2@example.org"}, {"code", mailedChangeCode}});
    const QJsonObject saved = a.next();
    QCOMPARE(kind(saved), QStringLiteral("email_saved"));
    QCOMPARE(saved.value("email").toString(), QStringLiteral("ann2@example.org"));

    // A reset code goes to the mail drop, never back over the connection.
    TestClient b(server->port());
    b.hello();
    // A reset can be asked for by the account's address.
    b.send(QJsonObject{{"t", "reset_code"}, {"name", "ann2@example.org"}});
    const QJsonObject resetSent = b.next();
    QCOMPARE(kind(resetSent), QStringLiteral("code_sent"));
    QCOMPARE(resetSent.value("purpose").toString(), QStringLiteral("reset"));
    QVERIFY(!resetSent.contains("code"));
    b.send(QJsonObject{{"t", "reset_code"}, {"name", "nobody"}});
    // An unknown name gets a reply identical to that for a real account, so the answer does not
    // reveal whether an account exists.
    QCOMPARE(b.next(), resetSent);
    const QString resetCode = mailedCode("ann2@example.org", "password reset");
    QCOMPARE(resetCode.size(), 6);
    b.send(QJsonObject{{"t", "reset"}, {"name", "Ann_1"}, {"code", "000000"}, {"password", "secret3"}});
    QCOMPARE(kind(b.next()), QStringLiteral("error:code_invalid"));
    // A correct reset code sets the new password and logs in with a fresh session.
    b.send(QJsonObject{{"t", "reset"}, {"name", "Ann_1"}, {"code", resetCode}, {"password", "secret3"}});
    const QJsonObject afterReset = b.next();
    QCOMPARE(kind(afterReset), QStringLiteral("account"));
    QVERIFY(afterReset.contains("session"));
    // The reset ends the session still open on the first connection, which is told so.
    QCOMPARE(kind(a.next()), QStringLiteral("error:session_expired"));
}

void TestLobbyServer::guestsCanBeTurnedAway()
{
    ServerOptions o = baseOptions();
    // With guests off, a guest login is refused.
    o.allowGuests = false;
    LobbyServer* server = startServer(o);
    QVERIFY(server);
    TestClient a(server->port());
    a.hello();
    a.send(QJsonObject{{"t", "guest"}, {"name", "Ann"}});
    QCOMPARE(kind(a.next()), QStringLiteral("error:guests_off"));
}

void TestLobbyServer::onlineCountIsBroadcast()
{
    LobbyServer* server = startServer();
    QVERIFY(server);
    TestClient a(server->port());
    a.hello();
    a.send(QJsonObject{{"t", "guest"}, {"name", "Ann"}});
    // Each "account" reply carries the online count: 1 for the first guest, 2 for the second.
    QCOMPARE(a.next().value("online").toInt(), 1);
    TestClient b(server->port());
    b.hello();
    b.send(QJsonObject{{"t", "guest"}, {"name", "Ann"}});
    const QJsonObject second = b.next();
    QCOMPARE(second.value("online").toInt(), 2);
    // Two guests with one local name get two names.
    QVERIFY(second.value("name").toString() != QStringLiteral("Ann"));
    QVERIFY(second.value("name").toString().startsWith(QStringLiteral("Ann")));
    // Broadcasts reach the first client, and its last recorded count must become 2.
    QVERIFY(
        QTest::qWaitFor([&] { return !a.onlineCounts().isEmpty() && a.onlineCounts().last() == 2; }, 10000));
    // An aborted socket drops the count back to 1 in the next broadcast.
    b.socket().abort();
    QVERIFY(QTest::qWaitFor([&] { return a.onlineCounts().last() == 1; }, 10000));
}

void TestLobbyServer::tlsConnection()
{
    ServerOptions o = baseOptions();
    o.plain = false;
    o.certPath = QStringLiteral(KQ_TEST_TLS_DIR "/kq_cert.pem");
    o.keyPath = QStringLiteral(KQ_TEST_TLS_DIR "/kq_key.pem");
    LobbyServer* server = startServer(o);
    QVERIFY(server);
    // The second argument makes this a TLS client, and ready(true) waits for the encrypted
    // connection.
    TestClient a(server->port(), true);
    QVERIFY(a.ready(true));
    QCOMPARE(kind(a.hello()), QStringLiteral("welcome"));
    QCOMPARE(kind(registerAccount(a, "Ann_1")), QStringLiteral("account"));

    // Not the certificate's key: the server refuses to start rather than serve broken TLS.
    o.keyPath = m_dir.filePath("missing.pem");
    LobbyServer broken(o);
    QString error;
    QVERIFY(!broken.start(&error));
    QVERIFY(error.contains("private key"));
}

void TestLobbyServer::controlChannel()
{
    ServerOptions o = baseOptions();
    // Control port 0 lets the system pick one, which must then be non-zero.
    o.controlPort = 0;
    LobbyServer* server = startServer(o);
    QVERIFY(server);
    QVERIFY(server->controlPort() != 0);
    TestClient a(server->port());
    a.hello(QStringLiteral("machine-a"));
    a.send(QJsonObject{{"t", "guest"}, {"name", "Gus"}});
    QCOMPARE(kind(a.next()), QStringLiteral("account"));

    QTcpSocket control;
    control.connectToHost(QHostAddress::LocalHost, server->controlPort());
    kq::LineFramer framer;
    QList<QJsonObject> answers;
    connect(&control, &QTcpSocket::readyRead, this, [&] {
        framer.feed(control.readAll());
        // The framer buffers partial reads and yields each complete line, so one readyRead can add
        // several answers.
        while (const std::optional<QByteArray> line = framer.takeLine())
            answers << kq::decodeLine(*line);
    });
    // Seven commands are written at once. Their answers come back in the same order, one per line.
    control.write("{\"cmd\":\"stats\"}\n"
                  "{\"cmd\":\"clients\"}\n"
                  "{\"cmd\":\"push\",\"account\":\"gus\",\"msg\":{\"t\":\"notice\",\"text\":\"hi\"}}\n"
                  "{\"cmd\":\"same_machine\",\"allow\":true}\n"
                  "{\"cmd\":\"push\",\"msg\":{}}\n"
                  "{\"cmd\":\"frobnicate\"}\n"
                  "this is not json\n");
    QVERIFY(QTest::qWaitFor([&] { return answers.size() == 7; }, 10000));
    // The control socket is not counted among client connections, so there is one connection and
    // one guest.
    QCOMPARE(answers[0].value("connections").toInt(), 1);
    QCOMPARE(answers[0].value("guests").toInt(), 1);
    QCOMPARE(answers[0].value("same_machine").toBool(), false);
    const QJsonObject client = answers[1].value("clients").toArray().first().toObject();
    QCOMPARE(client.value("name").toString(), QStringLiteral("Gus"));
    QCOMPARE(client.value("machine").toString(), QStringLiteral("machine-a"));
    // A push to account "gus" reaches Gus's one connection, matched regardless of case.
    QCOMPARE(answers[2].value("sent").toInt(), 1);
    QCOMPARE(answers[3].value("same_machine").toBool(), true);
    QVERIFY(server->allowSameMachine());
    // A push with no target, an unknown command and a line that is not JSON each answer ok: false.
    QCOMPARE(answers[4].value("ok").toBool(), false);
    QCOMPARE(answers[5].value("ok").toBool(), false);
    QCOMPARE(answers[6].value("ok").toBool(), false);
    const QJsonObject pushed = a.next();
    // The pushed message arrives exactly as given, with nothing added.
    QCOMPARE(pushed, (QJsonObject{{"t", "notice"}, {"text", "hi"}}));
    // Dropping is abrupt: the connection is cut, not closed politely.
    control.write("{\"cmd\":\"drop\",\"conn\":" + QByteArray::number(client.value("conn").toInteger()) +
                  "}\n");
    QVERIFY(QTest::qWaitFor([&] { return answers.size() == 8; }, 10000));
    QCOMPARE(answers[7].value("dropped").toInt(), 1);
    QVERIFY(a.waitClosed());
}

void TestLobbyServer::transcriptRecordsAndMasks()
{
    LobbyServer* server = startServer();
    QVERIFY(server);
    {
        TestClient a(server->port());
        a.hello();
        // The password used here must never appear in the transcript file.
        registerAccount(a, "Ann_1", "hunter22");
        a.sendRaw("{broken\n");
        a.send(QJsonObject{{"t", "ping"}});
        QCOMPARE(kind(a.next()), QStringLiteral("pong"));
    }
    // The wait lets the close event be written after the client goes away.
    QTest::qWait(100);
    QFile file(m_dir.filePath("transcript.jsonl"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray all = file.readAll();
    QVERIFY(!all.contains("hunter22"));
    QStringList kinds;
    for (const QByteArray& line : all.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        QVERIFY2(!entry.isEmpty(), line.constData());
        QVERIFY(entry.contains("ts"));
        const QString dir = entry.value("dir").toString();
        // Online broadcasts are skipped because their number depends on timing.
        if (entry.value("msg").toObject().value("t") == QLatin1String("online"))
            continue; // broadcasts come whenever the count changes
        if (dir == QLatin1String("event"))
            kinds << "event:" + entry.value("event").toString();
        else if (entry.contains("bad"))
            kinds << "bad";
        else
            kinds << dir + ":" + entry.value("msg").toObject().value("t").toString();
        if (entry.value("msg").toObject().value("t") == QLatin1String("account")) {
            // Sessions in account replies and passwords in register requests are written as "***".
            QCOMPARE(entry.value("msg").toObject().value("session").toString(), QStringLiteral("***"));
        }
        if (entry.value("msg").toObject().value("t") == QLatin1String("register"))
            QCOMPARE(entry.value("msg").toObject().value("password").toString(), QStringLiteral("***"));
    }
    // The broken line is recorded as a "bad" entry, in its place between register and ping.
    QCOMPARE(kinds, (QStringList{"event:open", "in:hello", "out:welcome", "in:register", "out:account", "bad",
                                 "in:ping", "out:pong", "event:close"}));
}

void TestLobbyServer::udpAnswersPunches()
{
    LobbyServer* server = startServer();
    QVERIFY(server);
    TestClient a(server->port()), b(server->port());
    QVERIFY(a.ready() && b.ready());
    a.hello(QStringLiteral("machine-a"));
    b.hello(QStringLiteral("machine-b"));
    // probeToken gets a punch token that the server issued for these two clients.
    const QString token = a.probeToken(*server, b);
    QVERIFY(!token.isEmpty());
    QUdpSocket udp;
    QVERIFY(udp.bind(QHostAddress::LocalHost, 0));
    // A datagram that is not JSON, one with an unknown type and a punch with an unknown token must
    // all go unanswered.
    udp.writeDatagram("not json", QHostAddress::LocalHost, server->udpPort());
    udp.writeDatagram("{\"t\":\"hi\"}", QHostAddress::LocalHost, server->udpPort());
    // A token nobody was given is not answered either: the port tells strangers nothing.
    udp.writeDatagram("{\"t\":\"punch\",\"token\":\"abc\"}", QHostAddress::LocalHost, server->udpPort());
    udp.writeDatagram("{\"t\":\"punch\",\"token\":\"" + token.toLatin1() + "\"}", QHostAddress::LocalHost,
                      server->udpPort());
    QVERIFY(QTest::qWaitFor([&] { return udp.hasPendingDatagrams(); }, 10000));
    const QNetworkDatagram reply = udp.receiveDatagram();
    const QJsonObject seen = QJsonDocument::fromJson(reply.data()).object();
    QCOMPARE(seen.value("t").toString(), QStringLiteral("seen"));
    // The answer to a valid punch reports the sender's address and port as the server saw them.
    QCOMPARE(seen.value("addr").toArray(), (QJsonArray{"127.0.0.1", udp.localPort()}));
    QTest::qWait(100);
    // Only one datagram arrives, proving the three bad ones got no reply.
    QVERIFY(!udp.hasPendingDatagrams());
}

void TestLobbyServer::badInputIsSurvived()
{
    LobbyServer* server = startServer();
    QVERIFY(server);
    TestClient a(server->port());
    QVERIFY(a.ready());
    // Raw binary, non-object JSON, blank lines and broken JSON are dropped. Of these lines only
    // {"t":42} is answered, with hello first.
    a.sendRaw(QByteArray("\x00\x01\xff\xfe\n", 5));
    a.sendRaw("{\"t\":\n[1,2,3]\n\"just a string\"\n\n\r\n{\"t\":42}\n{\"t\":null,\"x\":[}\n");
    // proto as the text "2" is refused with error:protocol.
    a.sendRaw("{\"t\":\"hello\",\"proto\":\"2\"}\n"); // a number as text is not the protocol
    // Only the object with a type that is not text gets an answer; the rest is dropped unseen.
    QCOMPARE(kind(a.next()), QStringLiteral("error:hello first"));
    QCOMPARE(kind(a.next()), QStringLiteral("error:protocol"));
    // A 5000-character machine name and a stray array field do not block the greeting. The name is
    // cut to 128 characters, as checked at the end.
    a.send(
        QJsonObject{{"t", "hello"}, {"proto", 2}, {"machine", QString(5000, 'm')}, {"char", QJsonArray{1}}});
    QCOMPARE(kind(a.next()), QStringLiteral("welcome"));
    a.send(QJsonObject{{"t", "guest"}, {"name", QJsonObject{{"x", 1}}}});
    // A name that is not text falls back to "Guest".
    QCOMPARE(a.next().value("name").toString(), QStringLiteral("Guest"));
    a.send(QJsonObject{{"t", "login"}, {"name", 7}, {"password", QJsonArray()}});
    // A login whose name and password are not text is answered bad_login.
    QCOMPARE(kind(a.next()), QStringLiteral("error:bad_login"));
    // Settings whose data is not an object get no reply, so the next answer is the ping's pong.
    a.send(QJsonObject{{"t", "settings"}, {"data", "not an object"}});
    a.send(QJsonObject{{"t", "ping"}});
    QCOMPARE(kind(a.next()), QStringLiteral("pong"));
    QCOMPARE(server->clients().first().toObject().value("machine").toString().size(), 128);
}

void TestLobbyServer::overlongLineDropsOnlyThatClient()
{
    LobbyServer* server = startServer();
    QVERIFY(server);
    TestClient good(server->port());
    good.hello();
    TestClient bad(server->port());
    QVERIFY(bad.ready());
    // Up to 20 chunks of 64 KiB without a newline, 1.25 MiB in all, go out. Sending stops as soon
    // as the socket is closed.
    const QByteArray chunk(64 * 1024, 'x');
    for (int i = 0; i < 20 && !bad.closed(); ++i) {
        bad.sendRaw(chunk);
        QTest::qWait(5);
    }
    QVERIFY(bad.waitClosed());
    good.send(QJsonObject{{"t", "ping"}});
    QCOMPARE(kind(good.next()), QStringLiteral("pong"));
    // Only the overlong client is dropped. The good one is still answered, and it is the only
    // connection left.
    QCOMPARE(server->connections().size(), 1);
}

void TestLobbyServer::abruptDisconnectDuringPasswordCheck()
{
    ServerOptions o = baseOptions();
    // This raises the hashing cost above baseOptions so that checks are still running when the
    // clients vanish.
    o.hashMemory = 16 * 1024 * 1024; // slow enough to be still running when the client is gone
    o.hashOps = 3;
    LobbyServer* server = startServer(o);
    QVERIFY(server);
    {
        TestClient setup(server->port());
        setup.hello();
        QCOMPARE(kind(registerAccount(setup, "Ann_1")), QStringLiteral("account"));
    }
    for (int i = 0; i < 5; ++i) {
        TestClient gone(server->port());
        gone.hello();
        gone.send(QJsonObject{{"t", "login"}, {"name", "Ann_1"}, {"password", "secret1"}});
        // Each client queues a login and a registration, both needing a hash, then aborts after
        // about 1 ms.
        gone.send(QJsonObject{
            {"t", "register"}, {"name", QStringLiteral("New_%1").arg(i)}, {"password", "secret1"}});
        QTest::qWait(1);
        gone.socket().abort();
    }
    // The server must finish or discard every pending hash. stats reports none left within 30
    // seconds.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return ControlChannel(*server)
                       .execute(QJsonObject{{"cmd", "stats"}})
                       .value("pending_hashes")
                       .toInt() == 0;
        },
        30000));
    TestClient after(server->port());
    after.hello();
    after.send(QJsonObject{{"t", "login"}, {"name", "Ann_1"}, {"password", "secret1"}});
    // A login after the aborted ones still succeeds, with a long wait for the slower hash.
    QCOMPARE(kind(after.next(30000)), QStringLiteral("account"));
}

void TestLobbyServer::silentClientsAreDropped()
{
    ServerOptions o = baseOptions();
    // A 100 ms greeting timeout closes a client that never sends hello.
    o.helloTimeoutMs = 100;
    LobbyServer* server = startServer(o);
    QVERIFY(server);
    TestClient silent(server->port());
    QVERIFY(silent.ready());
    QVERIFY(silent.waitClosed());
    TestClient polite(server->port());
    QCOMPARE(kind(polite.hello()), QStringLiteral("welcome"));
    // A greeted client is not closed by that timeout, even after three times the delay.
    QTest::qWait(300);
    QVERIFY(!polite.closed());
}

void TestLobbyServer::manyAbruptClients()
{
    LobbyServer* server = startServer();
    QVERIFY(server);
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 60; ++i) {
        clients.push_back(std::make_unique<TestClient>(server->port()));
        // Every second client sends a hello and then a guest line cut in the middle.
        if (i % 2 == 0)
            clients.back()->sendRaw("{\"t\":\"hello\",\"proto\":2}\n{\"t\":\"guest\",\"na");
    }
    // All 60 connections must be open on the server before they are torn down together.
    QVERIFY(QTest::qWaitFor([&] { return server->connections().size() == 60; }, 10000));
    clients.clear(); // every socket vanishes at once, some in the middle of a line
    // The server must notice every closed socket and end with no connections.
    QVERIFY(QTest::qWaitFor([&] { return server->connections().isEmpty(); }, 10000));
    TestClient after(server->port());
    // After the mass disconnect, a new client is still welcomed.
    QCOMPARE(kind(after.hello()), QStringLiteral("welcome"));
}

QTEST_GUILESS_MAIN(TestLobbyServer)
#include "tst_lobby_server.moc"
