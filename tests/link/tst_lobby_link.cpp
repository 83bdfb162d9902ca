// SPDX-License-Identifier: MIT
// The server link against a scriptable server on loopback: greeting, framing from the wire,
// welcome and session errors, sending rules, the pinned certificate and reconnecting.
#include "core/logs.h"
#include "net/lobby/lobby_link.h"
#include "net/lobby/pinned_certificate.h"
#include "stub_lobby.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kq;

namespace {
QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array, which then loads as a null certificate or
    // key rather than failing here.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QSslCertificate certificateAt(const QString& dir)
{
    // certificateFromPem comes from pinned_certificate.h; the directory must hold kq_cert.pem.
    return certificateFromPem(readFile(dir + QStringLiteral("/kq_cert.pem")));
}

QSslKey keyAt(const QString& dir)
{
    // Read as a PEM elliptic-curve private key; kq_key.pem must be of that kind.
    return QSslKey(readFile(dir + QStringLiteral("/kq_key.pem")), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
}

// fields is taken by value, so "t" is added to the copy and overwrites any "t" the caller passed.
QJsonObject message(const char* type, QJsonObject fields = {})
{
    fields.insert(QStringLiteral("t"), QLatin1String(type));
    return fields;
}

/// Short delays so that nothing here waits for seconds; their values are what the tests see.
constexpr int kWelcomedRetry = 40;
// The two delays differ so that a reconnectScheduled argument shows which path was taken: 40 after
// losing a welcomed link, 90 for every other loss.
constexpr int kOtherRetry = 90;
} // namespace

class TestLobbyLink : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void greetsOncePlainLinkIsUp();
    void pinnedTlsServerIsGreeted();
    void certificateOtherThanPinIsNeverGreeted_data();
    void certificateOtherThanPinIsNeverGreeted();
    void objectsInOneReadAndSplitOverReads();
    void overlongLineDropsTheLink();
    void welcomeAnswers_data();
    void welcomeAnswers();
    void secretsStayOffPlainLinksToOtherHosts();
    void accountAndLogout();
    void sessionErrors_data();
    void sessionErrors();
    void ignoredAndOtherErrors();
    void sendRules();
    void traceLines();
    void droppedWelcomedLinkRetriesSoonOnce();
    void refusedConnectionRetriesLater();
    void repeatedAccountRecordsRewriteNothing();
    void unsavableSessionIsToldOnceAndKept();
    void silentServerTimesOutAndRetries_data();
    void silentServerTimesOutAndRetries();
    void bannedNeverRetries();
    void closingNeverRetries();

private:
    LinkSetup setupFor(quint16 port, bool tls);
    LobbyLink* makeLink(LinkSetup setup);
    void bringUp(LobbyLink* link, StubLobby& server);

    // One directory serves every test of the run; init only clears the keys the tests read.
    QTemporaryDir m_dir;
    std::unique_ptr<SettingsStore> m_store;
    LobbyLink* m_link = nullptr;
};

void TestLobbyLink::init()
{
    QVERIFY(m_dir.isValid());
    m_store = std::make_unique<SettingsStore>(m_dir.filePath(QStringLiteral("launcher_native.ini")));
    // Clears values an earlier test left behind so that no test starts logged in or with a stored
    // account.
    m_store->remove(QStringLiteral("session"));
    m_store->remove(QStringLiteral("account"));
}

void TestLobbyLink::cleanup()
{
    delete m_link;
    m_link = nullptr;
    // Resets the trace target so a trace file set by traceLines is not used by later tests.
    Trace::configure(QString(), 1);
}

LinkSetup TestLobbyLink::setupFor(quint16 port, bool tls)
{
    LinkSetup setup;
    setup.addressText =
        (tls ? QStringLiteral("tls://") : QString()) + QStringLiteral("127.0.0.1:%1").arg(port);
    // The pin callback returns a certificate loaded once when the setup is built, from the
    // directory given by KQ_TEST_TLS_DIR.
    setup.pin = [cert = certificateAt(QStringLiteral(KQ_TEST_TLS_DIR))] { return cert; };
    setup.store = *m_store;
    // The identity's build member is left empty; the hello's "build" is checked against
    // buildFingerprint below.
    setup.identity = HelloIdentity{QStringLiteral("client-1"), QStringLiteral("machine-1"), QString(),
                                   QStringLiteral("EU")};
    setup.buildFingerprint = [] { return QStringLiteral("00112233aabbccdd"); };
    setup.profile = [] {
        msg::ProfileFields p;
        p.fighter = 3;
        p.region = QStringLiteral("EU");
        return p;
    };
    setup.localName = [] { return QStringLiteral("Ann"); };
    setup.onWifi = [] { return true; };
    setup.voiceOn = [] { return true; };
    // This object is what sendSettings sends under "data", as accountAndLogout checks.
    setup.onlineSettings = [] { return QJsonObject{{QStringLiteral("max_ping"), 120}}; };
    setup.welcomedRetryMs = kWelcomedRetry;
    setup.retryMs = kOtherRetry;
    return setup;
}

LobbyLink* TestLobbyLink::makeLink(LinkSetup setup)
{
    // Only one LobbyLink is alive at a time; cleanup deletes the last one.
    delete m_link;
    m_link = new LobbyLink(std::move(setup));
    return m_link;
}

void TestLobbyLink::bringUp(LobbyLink* link, StubLobby& server)
{
    link->connectServer();
    // Waits up to 10 s for exactly one hello; by then linkUp must already be true.
    QTRY_VERIFY_WITH_TIMEOUT(server.receivedOfType(QStringLiteral("hello")).size() == 1, 10000);
    QVERIFY(link->linkUp());
}

void TestLobbyLink::greetsOncePlainLinkIsUp()
{
    StubLobby server;
    QVERIFY(server.start());
    LobbyLink* link = makeLink(setupFor(server.serverPort(), false));
    QVERIFY(!link->linkUp());
    bringUp(link, server);
    const QJsonObject hello = server.received().first();
    QCOMPARE(hello.value("t").toString(), QStringLiteral("hello"));
    QCOMPARE(hello.value("proto").toInt(), 2);
    QCOMPARE(hello.value("version").toString(), QStringLiteral("3.4.0"));
    QCOMPARE(hello.value("client_id").toString(), QStringLiteral("client-1"));
    QCOMPARE(hello.value("machine").toString(), QStringLiteral("machine-1"));
    QCOMPARE(hello.value("build").toString(), QStringLiteral("00112233aabbccdd"));
    QCOMPARE(hello.value("char").toInt(), 3);
    QCOMPARE(hello.value("relay").toInt(), 2);
    QCOMPARE(hello.value("edition").toString(), QStringLiteral("kq"));
    QVERIFY(!link->welcomed());
    // Connected and greeted but not yet welcomed still shows as offline.
    QCOMPARE(statusLine(LinkView{false, link->welcomed(), link->loggedIn(), link->onlineCount()}).text, QStringLiteral("● offline"));
}

void TestLobbyLink::pinnedTlsServerIsGreeted()
{
    const QString dir = QStringLiteral(KQ_TEST_TLS_DIR);
    StubLobby server(certificateAt(dir), keyAt(dir));
    QVERIFY(server.start());
    LobbyLink* link = makeLink(setupFor(server.serverPort(), true));
    bringUp(link, server);
    QVERIFY(link->address().tls);
    // The launcher's own resource holds the same certificate the build made for the server.
    QVERIFY(!pinnedCertificate().isNull());
    // pinnedCertificate() is the launcher's built-in pin, separate from setup.pin, and must equal
    // the test server's certificate.
    QCOMPARE(pinnedCertificate(), certificateAt(dir));
}

void TestLobbyLink::certificateOtherThanPinIsNeverGreeted_data()
{
    QTest::addColumn<bool>("nullPin");
    QTest::newRow("server shows another certificate") << false;
    QTest::newRow("launcher has no pin") << true;
}

void TestLobbyLink::certificateOtherThanPinIsNeverGreeted()
{
    QFETCH(bool, nullPin);
    const QString serverDir =
        nullPin ? QStringLiteral(KQ_TEST_TLS_DIR) : QStringLiteral(KQ_TEST_OTHER_TLS_DIR);
    StubLobby server(certificateAt(serverDir), keyAt(serverDir));
    QVERIFY(server.start());
    LinkSetup setup = setupFor(server.serverPort(), true);
    if (nullPin)
        setup.pin = [] { return QSslCertificate(QByteArray()); };
    LobbyLink* link = makeLink(setup);
    QSignalSpy lost(link, &LobbyLink::serverLost);
    QSignalSpy retry(link, &LobbyLink::reconnectScheduled);
    link->connectServer();
    // A failed certificate check counts as a loss of a link never welcomed: one retry at
    // kOtherRetry. Nothing reaches the server because the hello waits for the check.
    QTRY_VERIFY_WITH_TIMEOUT(lost.count() >= 1, 10000);
    QVERIFY(!link->linkUp());
    QCOMPARE(retry.count(), 1);
    QCOMPARE(retry.first().first().toInt(), kOtherRetry);
    QCOMPARE(server.received().size(), 0);
    // The next attempt meets the same certificate and fails the same way.
    QTRY_VERIFY_WITH_TIMEOUT(server.connectionCount() >= 2, 10000);
    QCOMPARE(server.receivedOfType(QStringLiteral("hello")).size(), 0);
}

void TestLobbyLink::objectsInOneReadAndSplitOverReads()
{
    StubLobby server;
    QVERIFY(server.start());
    LobbyLink* link = makeLink(setupFor(server.serverPort(), false));
    QList<int> seen;
    link->incoming().on<msg::Online>([&seen](const msg::Online& m) { seen << m.n; });
    bringUp(link, server);

    server.sendRaw("{\"t\":\"online\",\"n\":1}\n{\"t\":\"online\",\"n\":2}\n");
    QTRY_COMPARE_WITH_TIMEOUT(seen, (QList<int>{1, 2}), 5000);

    // A partial object is held for 100 ms without being dispatched.
    server.sendRaw("{\"t\":\"onl");
    QTest::qWait(100);
    QCOMPARE(seen.size(), 2);
    // The rest completes n=3; "not json" and "[1]" decode to nothing, are dropped, and do not end
    // the link.
    server.sendRaw("ine\",\"n\":3}\nnot json\n[1]\n");
    QTRY_COMPARE_WITH_TIMEOUT(seen, (QList<int>{1, 2, 3}), 5000);
    QVERIFY(link->linkUp());
}

void TestLobbyLink::overlongLineDropsTheLink()
{
    StubLobby server;
    QVERIFY(server.start());
    LobbyLink* link = makeLink(setupFor(server.serverPort(), false));
    QSignalSpy lost(link, &LobbyLink::serverLost);
    bringUp(link, server);
    // kMaxLineBytes+16 bytes with no line feed exceed the framer's cap, so the link drops and
    // serverLost fires once.
    server.sendRaw(QByteArray(kMaxLineBytes + 16, 'x'));
    QTRY_VERIFY_WITH_TIMEOUT(lost.count() == 1, 10000);
    QVERIFY(!link->linkUp());
}

void TestLobbyLink::welcomeAnswers_data()
{
    QTest::addColumn<QString>("session");
    QTest::addColumn<bool>("autoGuest");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("accountPages");
    // A stored token is answered with "auth"; no token with autoGuest with "guest" under the local
    // name "Ann"; neither sends nothing and asks for the account page once.
    QTest::newRow("stored session") << "tok-1" << true << "auth" << 0;
    QTest::newRow("unattended run") << "" << true << "guest" << 0;
    QTest::newRow("player decides") << "" << false << "" << 1;
}

void TestLobbyLink::welcomeAnswers()
{
    QFETCH(QString, session);
    QFETCH(bool, autoGuest);
    QFETCH(QString, answer);
    QFETCH(int, accountPages);
    StubLobby server;
    QVERIFY(server.start());
    LinkSetup setup = setupFor(server.serverPort(), false);
    setup.sessionToken = session;
    setup.autoGuest = autoGuest;
    LobbyLink* link = makeLink(setup);
    QSignalSpy pages(link, &LobbyLink::accountPageRequested);
    QSignalSpy welcome(link, &LobbyLink::welcomeReceived);
    bringUp(link, server);
    // Before the welcome the wait text is "Connecting…" even with a stored session.
    QCOMPARE(link->accountWaitText(), QStringLiteral("Connecting to the server…"));
    // The welcome's "mail" flag is what mailAvailable reports.
    server.send(message("welcome", {{"mail", true}}));
    QTRY_COMPARE_WITH_TIMEOUT(welcome.count(), 1, 5000);
    QVERIFY(link->welcomed());
    QVERIFY(link->mailAvailable());
    QCOMPARE(statusLine(LinkView{false, link->welcomed(), link->loggedIn(), link->onlineCount()}).text, QStringLiteral("● not logged in"));
    if (!answer.isEmpty()) {
        // The hello plus one answer makes two received messages.
        QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 2, 5000);
        const QJsonObject sent = server.received().at(1);
        QCOMPARE(sent.value("t").toString(), answer);
        if (answer == QLatin1String("auth")) {
            QCOMPARE(sent.value("session").toString(), session);
            // The text names no one, the form accountWaitText gives for a session with an empty
            // name.
            QCOMPARE(link->accountWaitText(), QStringLiteral("Signing in…"));
        } else {
            QCOMPARE(sent.value("name").toString(), QStringLiteral("Ann"));
        }
    } else {
        // The 100 ms wait shows that no answer goes out when the player decides.
        QTest::qWait(100);
        QCOMPARE(server.received().size(), 1);
    }
    QCOMPARE(pages.count(), accountPages);
}

void TestLobbyLink::secretsStayOffPlainLinksToOtherHosts()
{
    // Over loopback a plain link may carry a session (a local test server) ...
    StubLobby server;
    QVERIFY(server.start());
    LinkSetup setup = setupFor(server.serverPort(), false);
    setup.sessionToken = QStringLiteral("tok");
    LobbyLink* link = makeLink(setup);
    QSignalSpy refused(link, &LobbyLink::secretRefused);
    bringUp(link, server);
    QVERIFY(link->send(msg::Login{QStringLiteral("a"), QStringLiteral("secret")}));
    QTRY_COMPARE_WITH_TIMEOUT(server.receivedOfType(QStringLiteral("login")).size(), 1, 5000);
    QCOMPARE(refused.count(), 0);
    // ... the rule for other hosts is the table in tst_link_rules.
}

void TestLobbyLink::accountAndLogout()
{
    StubLobby server;
    QVERIFY(server.start());
    LobbyLink* link = makeLink(setupFor(server.serverPort(), false));
    QSignalSpy accounts(link, &LobbyLink::accountReceived);
    QSignalSpy loggedOut(link, &LobbyLink::loggedOut);
    bringUp(link, server);
    server.send(message("welcome"));
    server.send(
        message("account", {{"name", "Ann"}, {"login", "ann_login"}, {"session", "tok-9"}, {"online", 12}}));
    QTRY_COMPARE_WITH_TIMEOUT(accounts.count(), 1, 5000);
    // The second signal argument is false for the first record after the welcome.
    QCOMPARE(accounts.first().at(1).toBool(), false);
    QVERIFY(link->loggedIn());
    QVERIFY(!link->isGuest());
    QCOMPARE(link->onlineCount(), 12);
    QCOMPARE(statusLine(LinkView{false, link->welcomed(), link->loggedIn(), link->onlineCount()}).text, QStringLiteral("● 12 online"));
    QCOMPARE(link->sessionToken(), QStringLiteral("tok-9"));
    // The store keeps the token under "session" and the "login" field, not the display name, under
    // "account".
    QCOMPARE(m_store->value(QStringLiteral("session")).toString(), QStringLiteral("tok-9"));
    QCOMPARE(m_store->value(QStringLiteral("account")).toString(), QStringLiteral("ann_login"));

    server.send(message("online", {{"n", 30}}));
    QTRY_COMPARE_WITH_TIMEOUT(link->onlineCount(), 30, 5000);
    // A refreshed record is no new login.
    server.send(message("account", {{"name", "Ann"}}));
    QTRY_COMPARE_WITH_TIMEOUT(accounts.count(), 2, 5000);
    QCOMPARE(accounts.last().at(1).toBool(), true);

    QVERIFY(link->sendSettings());
    // The logout carries the current token "tok-9"; the settings message carries the
    // onlineSettings object.
    QVERIFY(link->sendLogout());
    QTRY_COMPARE_WITH_TIMEOUT(server.receivedOfType(QStringLiteral("logout")).size(), 1, 5000);
    QCOMPARE(server.receivedOfType(QStringLiteral("logout")).first().value("session").toString(),
             QStringLiteral("tok-9"));
    QCOMPARE(server.receivedOfType(QStringLiteral("settings")).first().value("data").toObject(),
             (QJsonObject{{"max_ping", 120}}));
    server.send(message("logged_out"));
    // logged_out clears the token both in the link and in the store.
    QTRY_COMPARE_WITH_TIMEOUT(loggedOut.count(), 1, 5000);
    QVERIFY(!link->loggedIn());
    QVERIFY(link->sessionToken().isEmpty());
    QVERIFY(!m_store->contains(QStringLiteral("session")));
    // Guests have no stored settings.
    server.send(message("account", {{"guest", true}, {"name", "G"}}));
    QTRY_VERIFY_WITH_TIMEOUT(link->loggedIn(), 5000);
    QVERIFY(link->isGuest());
    // For a guest sendSettings returns false and nothing is sent.
    QVERIFY(!link->sendSettings());
}

void TestLobbyLink::sessionErrors_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("settingKept");
    QTest::addColumn<bool>("banned");
    // All three rows request the account page with the given text, log out and clear the link's
    // token. Only session_expired also deletes the stored session; only banned sets serverBanned.
    QTest::newRow("banned") << "banned"
                            << "This account or PC is banned from the server." << true << true;
    QTest::newRow("expired") << "session_expired"
                             << "The login has expired, log in again." << false << false;
    QTest::newRow("elsewhere") << "logged_in_elsewhere"
                               << "The account was logged in somewhere else." << true << false;
}

void TestLobbyLink::sessionErrors()
{
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(bool, settingKept);
    QFETCH(bool, banned);
    m_store->setValue(QStringLiteral("session"), QStringLiteral("tok-5"));
    StubLobby server;
    QVERIFY(server.start());
    LinkSetup setup = setupFor(server.serverPort(), false);
    setup.sessionToken = QStringLiteral("tok-5");
    LobbyLink* link = makeLink(setup);
    QSignalSpy pages(link, &LobbyLink::accountPageRequested);
    int routed = 0;
    link->incoming().on<msg::ServerError>([&routed](const msg::ServerError&) { ++routed; });
    bringUp(link, server);
    server.send(message("welcome"));
    server.send(message("account", {{"name", "Ann"}}));
    QTRY_VERIFY_WITH_TIMEOUT(link->loggedIn(), 5000);
    server.send(message("error", {{"msg", code}}));
    QTRY_COMPARE_WITH_TIMEOUT(pages.count(), 1, 5000);
    QCOMPARE(pages.first().first().toString(), text);
    QVERIFY(!link->loggedIn());
    QVERIFY(link->sessionToken().isEmpty());
    QCOMPARE(m_store->contains(QStringLiteral("session")), settingKept);
    QCOMPARE(link->serverBanned(), banned);
    // Session errors are handled by the link and never reach ServerError subscribers.
    QCOMPARE(routed, 0);
}

void TestLobbyLink::ignoredAndOtherErrors()
{
    StubLobby server;
    QVERIFY(server.start());
    LobbyLink* link = makeLink(setupFor(server.serverPort(), false));
    QStringList routed;
    link->incoming().on<msg::ServerError>([&routed](const msg::ServerError& e) { routed << e.code; });
    QSignalSpy pages(link, &LobbyLink::accountPageRequested);
    bringUp(link, server);
    server.send(message("error", {{"msg", "login first"}}));
    server.send(message("error", {{"msg", "hello first"}}));
    server.send(message("error", {{"msg", "name_taken"}}));
    server.send(message("pong"));
    // "login first" and "hello first" are swallowed, and pong reaches no handler; only name_taken
    // reaches subscribers, no page is requested and the link stays up.
    QTRY_COMPARE_WITH_TIMEOUT(routed, QStringList{QStringLiteral("name_taken")}, 5000);
    QCOMPARE(pages.count(), 0);
    QVERIFY(link->linkUp());
}

void TestLobbyLink::sendRules()
{
    StubLobby server;
    QVERIFY(server.start());
    LobbyLink* link = makeLink(setupFor(server.serverPort(), false));
    // Nothing goes out before the link is up.
    QVERIFY(!link->send(msg::Quick{}));
    bringUp(link, server);
    msg::Quick ranked;
    ranked.ranked = true;
    // A ranked quick with wifi unset gets wifi and voice added from onWifi and voiceOn, both true.
    // One with wifi already false goes out unchanged, without voice.
    QVERIFY(link->send(ranked));
    msg::Quick saysWifi;
    saysWifi.wifi = false;
    QVERIFY(link->send(saysWifi));
    QTRY_COMPARE_WITH_TIMEOUT(server.receivedOfType(QStringLiteral("quick")).size(), 2, 5000);
    const QJsonObject added = server.receivedOfType(QStringLiteral("quick")).at(0);
    QCOMPARE(added, (QJsonObject{{"t", "quick"}, {"ranked", true}, {"wifi", true}, {"voice", true}}));
    const QJsonObject unchanged = server.receivedOfType(QStringLiteral("quick")).at(1);
    QCOMPARE(unchanged, (QJsonObject{{"t", "quick"}, {"wifi", false}}));

    server.closeLatest();
    // Once the server closes, linkUp turns false and send refuses again.
    QTRY_VERIFY_WITH_TIMEOUT(!link->linkUp(), 5000);
    QVERIFY(!link->send(msg::Quick{}));
}

void TestLobbyLink::traceLines()
{
    // Trace files are created under the temporary directory with the prefix "trace_".
    Trace::configure(m_dir.filePath(QStringLiteral("trace_")), 1);
    StubLobby server;
    QVERIFY(server.start());
    LobbyLink* link = makeLink(setupFor(server.serverPort(), false));
    bringUp(link, server);
    link->send(msg::Accept{QStringLiteral("m-7")});
    // Neither the profile send nor the incoming online and pong produce trace lines, as the
    // expected list shows.
    link->send(link->profileObject());
    server.send(message("start", {{"match_id", "m-7"}}));
    server.send(message("error", {{"msg", "wrong_code"}}));
    server.send(message("lobby", {{"lobby", QJsonObject{{"id", "L1"}, {"code", "QX7"}}}}));
    server.send(message("online", {{"n", 3}}));
    server.send(message("pong"));
    server.send(message("welcome"));
    QTRY_VERIFY_WITH_TIMEOUT(link->welcomed(), 5000);
    QStringList lines;
    for (const QByteArray& raw : readFile(Trace::filePath()).split('\n')) {
        // Drops each line's first space-separated field and keeps only the send and server
        // entries.
        const QString line = QString::fromUtf8(raw).section(QLatin1Char(' '), 1);
        if (line.startsWith(QLatin1String("send:")) || line.startsWith(QLatin1String("server:")))
            lines << line;
    }
    // The lobby entry shows the id "L1" but never the join code; the welcome entry ends in a space
    // with nothing after it.
    QCOMPARE(lines, (QStringList{"send: accept m-7", "server: start m-7", "server: error wrong_code",
                                 "server: lobby lobby L1", "server: welcome "}));
    // A private lobby's code never reaches the run log.
    QVERIFY(!readFile(Trace::filePath()).contains("QX7"));
}

void TestLobbyLink::droppedWelcomedLinkRetriesSoonOnce()
{
    StubLobby server;
    QVERIFY(server.start());
    LobbyLink* link = makeLink(setupFor(server.serverPort(), false));
    QSignalSpy retry(link, &LobbyLink::reconnectScheduled);
    QSignalSpy lost(link, &LobbyLink::serverLost);
    bringUp(link, server);
    server.send(message("welcome"));
    QTRY_VERIFY_WITH_TIMEOUT(link->welcomed(), 5000);
    server.closeLatest();
    // A second connection means the single retry has reconnected.
    QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), 2, 10000);
    // The socket reports the loss twice (error and disconnect); one timer, one new attempt.
    QCOMPARE(retry.count(), 1);
    QCOMPARE(retry.first().first().toInt(), kWelcomedRetry);
    QCOMPARE(lost.count(), 1);
    // serverLost's argument is true because the lost link had been welcomed.
    QCOMPARE(lost.first().first().toBool(), true);
    QTRY_COMPARE_WITH_TIMEOUT(server.receivedOfType(QStringLiteral("hello")).size(), 2, 10000);
    // Once the new attempt is greeted, no reconnect is pending any more.
    QVERIFY(!link->reconnectPending());
    // Not welcomed on the new connection: a second loss waits the longer delay.
    server.closeLatest();
    QTRY_COMPARE_WITH_TIMEOUT(retry.count(), 2, 10000);
    // No welcome came on the new connection, so this loss uses the 90 ms delay.
    QCOMPARE(retry.last().first().toInt(), kOtherRetry);
}

void TestLobbyLink::refusedConnectionRetriesLater()
{
    quint16 port = 0;
    {
        // The probe only reserves a free port; when it is destroyed at the end of the block
        // nothing listens there, so the connection is refused.
        StubLobby probe;
        QVERIFY(probe.start());
        port = probe.serverPort();
    }
    LobbyLink* link = makeLink(setupFor(port, false));
    QSignalSpy retry(link, &LobbyLink::reconnectScheduled);
    link->connectServer();
    QTRY_COMPARE_WITH_TIMEOUT(retry.count(), 1, 10000);
    QCOMPARE(retry.first().first().toInt(), kOtherRetry);
    // It keeps trying at the same pace while nobody listens, and greets once the server is back.
    QTRY_VERIFY_WITH_TIMEOUT(retry.count() >= 3, 10000);
    for (const QList<QVariant>& args : retry)
        QCOMPARE(args.first().toInt(), kOtherRetry);
    StubLobby server;
    // Listening on the same port lets the link's next retry get through and greet.
    QVERIFY(server.listen(QHostAddress::LocalHost, port));
    QTRY_COMPARE_WITH_TIMEOUT(server.receivedOfType(QStringLiteral("hello")).size(), 1, 10000);
}

void TestLobbyLink::repeatedAccountRecordsRewriteNothing()
{
    // Without a server: the records are fed to the routing point, as a read of the socket would.
    LobbyLink* link = makeLink(setupFor(1, false));
    const QJsonObject record =
        message("account", {{"name", "Ann"}, {"login", "ann_login"}, {"session", "tok-1"}});
    link->onServerMessage(record);
    QCOMPARE(m_store->value(QStringLiteral("session")).toString(), QStringLiteral("tok-1"));
    // The file is written once per new value: a server repeating the record (a flood of them)
    // does not rewrite the settings file for each one.
    m_store->setValue(QStringLiteral("session"), QStringLiteral("edited"));
    for (int i = 0; i < 200; ++i)
        link->onServerMessage(record);
    QCOMPARE(m_store->value(QStringLiteral("session")).toString(), QStringLiteral("edited"));
    link->onServerMessage(message("account", {{"name", "Ann"}, {"login", "ann_login"}, {"session", "tok-2"}}));
    QCOMPARE(m_store->value(QStringLiteral("session")).toString(), QStringLiteral("tok-2"));
    // After a logout deleted it, the same token is stored again at the next login.
    link->onServerMessage(message("logged_out"));
    QVERIFY(!m_store->contains(QStringLiteral("session")));
    link->onServerMessage(message("account", {{"name", "Ann"}, {"login", "ann_login"}, {"session", "tok-2"}}));
    QCOMPARE(m_store->value(QStringLiteral("session")).toString(), QStringLiteral("tok-2"));
}

void TestLobbyLink::unsavableSessionIsToldOnceAndKept()
{
    // A settings file under a regular file can never be written (whoever runs the test).
    QFile blocker(m_dir.filePath(QStringLiteral("not_a_folder")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LinkSetup setup = setupFor(1, false);
    // A regular file used as a directory in the path makes every write fail.
    setup.store = SettingsStore(blocker.fileName() + QStringLiteral("/launcher_native.ini"));
    LobbyLink* link = makeLink(setup);
    QSignalSpy unsaved(link, &LobbyLink::sessionNotSaved);
    const QJsonObject record =
        message("account", {{"name", "Ann"}, {"login", "ann_login"}, {"session", "tok-1"}});
    for (int i = 0; i < 3; ++i)
        link->onServerMessage(record);
    // Three identical records give one sessionNotSaved carrying the store's path, while the token
    // is still kept in memory.
    QCOMPARE(unsaved.count(), 1);
    QCOMPARE(unsaved.first().first().toString(), setup.store->path());
    QVERIFY(link->loggedIn());
    QCOMPARE(link->sessionToken(), QStringLiteral("tok-1"));
    // A new token that cannot be saved either is told again; so is one handed over later.
    link->onServerMessage(message("account", {{"name", "Ann"}, {"session", "tok-2"}}));
    QCOMPARE(unsaved.count(), 2);
    // adoptSession tries to save as well, and its failure is reported again.
    link->adoptSession(QStringLiteral("tok-3"));
    QCOMPARE(unsaved.count(), 3);
    QCOMPARE(link->sessionToken(), QStringLiteral("tok-3"));
}

void TestLobbyLink::silentServerTimesOutAndRetries_data()
{
    QTest::addColumn<bool>("tls");
    // A plain listener answering a TLS client never completes the handshake; on a plain link
    // the connection comes up but no "welcome" follows.
    QTest::newRow("handshake never answered") << true;
    QTest::newRow("no welcome") << false;
}

void TestLobbyLink::silentServerTimesOutAndRetries()
{
    QFETCH(bool, tls);
    StubLobby server;
    QVERIFY(server.start());
    LinkSetup setup = setupFor(server.serverPort(), tls);
    // 150 ms is the time allowed for the handshake or the welcome before the attempt counts as
    // failed.
    setup.connectTimeoutMs = 150;
    LobbyLink* link = makeLink(setup);
    QSignalSpy retry(link, &LobbyLink::reconnectScheduled);
    QSignalSpy lost(link, &LobbyLink::serverLost);
    link->connectServer();
    // A timeout counts as one loss of a link never welcomed: one serverLost and a retry at
    // kOtherRetry.
    QTRY_COMPARE_WITH_TIMEOUT(retry.count(), 1, 10000);
    QCOMPARE(retry.first().first().toInt(), kOtherRetry);
    QCOMPARE(lost.count(), 1);
    QVERIFY(!link->linkUp());
    // The rhythm goes on: a new attempt, which times out again.
    QTRY_VERIFY_WITH_TIMEOUT(server.connectionCount() >= 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(retry.count() >= 2, 10000);
    // An attempt that is welcomed in time stays up.
    delete m_link;
    m_link = nullptr;
    StubLobby answering;
    QVERIFY(answering.start());
    setup = setupFor(answering.serverPort(), false);
    setup.connectTimeoutMs = 150;
    link = makeLink(setup);
    QSignalSpy lostLater(link, &LobbyLink::serverLost);
    bringUp(link, answering);
    answering.send(message("welcome"));
    QTRY_VERIFY_WITH_TIMEOUT(link->welcomed(), 5000);
    // 400 ms is well past the 150 ms timeout; a welcomed link must not be dropped by it.
    QTest::qWait(400);
    QVERIFY(link->linkUp());
    QCOMPARE(lostLater.count(), 0);
}

void TestLobbyLink::bannedNeverRetries()
{
    StubLobby server;
    QVERIFY(server.start());
    LobbyLink* link = makeLink(setupFor(server.serverPort(), false));
    QSignalSpy retry(link, &LobbyLink::reconnectScheduled);
    bringUp(link, server);
    server.send(message("welcome"));
    server.send(message("error", {{"msg", "banned"}}));
    QTRY_VERIFY_WITH_TIMEOUT(link->serverBanned(), 5000);
    server.closeLatest();
    QTRY_VERIFY_WITH_TIMEOUT(!link->linkUp(), 5000);
    // After the ban and the close, waiting five retry periods gives no reconnectScheduled and no
    // second connection.
    QTest::qWait(5 * kOtherRetry);
    QCOMPARE(retry.count(), 0);
    QCOMPARE(server.connectionCount(), 1);
}

void TestLobbyLink::closingNeverRetries()
{
    StubLobby server;
    QVERIFY(server.start());
    LobbyLink* link = makeLink(setupFor(server.serverPort(), false));
    QSignalSpy retry(link, &LobbyLink::reconnectScheduled);
    QSignalSpy lost(link, &LobbyLink::serverLost);
    bringUp(link, server);
    // abort is a deliberate close: no serverLost and no retry follow. After it, connectServer
    // gives no new connection within 100 ms.
    link->abort();
    QTest::qWait(5 * kOtherRetry);
    QCOMPARE(lost.count(), 0);
    QCOMPARE(retry.count(), 0);
    QCOMPARE(server.connectionCount(), 1);
    link->connectServer();
    QTest::qWait(100);
    QCOMPARE(server.connectionCount(), 1);
}

// Builds a main with a QCoreApplication that runs every private slot of the class.
QTEST_GUILESS_MAIN(TestLobbyLink)
#include "tst_lobby_link.moc"
