// SPDX-License-Identifier: MIT
// What one address or one connection may cost the lobby server: connections per address, the
// handshake, greeting and idle deadlines, unfinished lines before the login, unread output, the
// message rate, and the UDP port's answers. Each case runs the whole server in-process on
// loopback (inside the suite's own network namespace) with small limits.
#include "client_connection.h"
#include "datagram_limiter.h"
#include "link_limits.h"
#include "lobby_server.h"
#include "punch_board.h"
#include "test_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kq::server;

// Each case starts its own in-process server from baseOptions with one limit changed; m_server
// owns it and is reset in cleanup and before every start.
class TestConnectionLimits : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void connectionsPerAddressAreCapped();
    void silentHandshakeIsCut();
    void greetedButNeverLoggedInIsCut();
    void unfinishedLinesBeforeLogin_data();
    void unfinishedLinesBeforeLogin();
    void readerThatNeverReadsIsDropped();
    void floodOfMessagesDropsTheLink();
    void bigLinesSpendTheByteBudgetAndTheAddressCoolsDown();
    void udpAnswersAreLimitedPerAddress();
    void rateBucketsRefillWithTime_data();
    void rateBucketsRefillWithTime();

private:
    // Port 0 lets the system pick the TCP and UDP ports, which cases read back through port() and
    // udpPort(); plain means no TLS unless a case turns it off.
    ServerOptions baseOptions();
    LobbyServer* startServer(const ServerOptions& options);

    QTemporaryDir m_dir;
    std::unique_ptr<LobbyServer> m_server;
};

namespace {
// Reduces a reply to its type, adding the code for errors, so {"t":"error","code":"x"} gives
// "error:x".
QString kind(const QJsonObject& m)
{
    const QString t = m.value("t").toString();
    return t == QLatin1String("error") ? t + ":" + m.value("code").toString() : t;
}
} // namespace

void TestConnectionLimits::init()
{
    QVERIFY(m_dir.isValid());
}

void TestConnectionLimits::cleanup()
{
    m_server.reset();
}

ServerOptions TestConnectionLimits::baseOptions()
{
    ServerOptions o;
    o.port = 0;
    o.udpPort = 0;
    o.plain = true;
    o.dataDir = m_dir.filePath("data");
    o.hashOps = 1;
    o.hashMemory = 8192;
    o.onlineIntervalMs = 10;
    return o;
}

LobbyServer* TestConnectionLimits::startServer(const ServerOptions& options)
{
    // The previous server is destroyed first, so its sockets are closed before a new one starts.
    m_server.reset();
    m_server = std::make_unique<LobbyServer>(options);
    QString error;
    if (!m_server->start(&error)) {
        qWarning("server did not start: %s", qPrintable(error));
        return nullptr;
    }
    return m_server.get();
}

void TestConnectionLimits::connectionsPerAddressAreCapped()
{
    ServerOptions o = baseOptions();
    o.maxPerAddress = 4;
    LobbyServer* server = startServer(o);
    QVERIFY(server);
    const QHostAddress crowded(QStringLiteral("127.0.0.5"));
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<TestClient>(server->port(), false, crowded));
        QCOMPARE(kind(clients.back()->hello()), QStringLiteral("welcome"));
    }
    // The fifth from that address is turned away at once; the others stay.
    TestClient fifth(server->port(), false, crowded);
    QVERIFY(fifth.waitClosed());
    // The refused fifth never joined, so the count stays at 4.
    QCOMPARE(server->connections().size(), 4);
    // Another address is not affected, and a slot freed is a slot again.
    TestClient other(server->port(), false, QHostAddress(QStringLiteral("127.0.0.6")));
    QCOMPARE(kind(other.hello()), QStringLiteral("welcome"));
    // Destroying one crowded client takes the count from 5 (four crowded plus other) down to 4,
    // which the wait observes.
    clients.pop_back();
    QVERIFY(QTest::qWaitFor([&] { return server->connections().size() == 4; }, 10000));
    TestClient again(server->port(), false, crowded);
    QCOMPARE(kind(again.hello()), QStringLiteral("welcome"));
    // The refused fifth connection shows up in the server's refused count.
    QVERIFY(server->stats().value("refused").toInteger() >= 1);
}

void TestConnectionLimits::silentHandshakeIsCut()
{
    // A TLS port: a connection that never starts its handshake is cut long before the greeting
    // deadline.
    ServerOptions o = baseOptions();
    o.plain = false;
    o.certPath = QStringLiteral(KQ_TEST_TLS_DIR "/kq_cert.pem");
    o.keyPath = QStringLiteral(KQ_TEST_TLS_DIR "/kq_key.pem");
    o.handshakeTimeoutMs = 200;
    // The greeting deadline is an hour, so a cut within the wait can only come from the 200 ms
    // handshake deadline.
    o.helloTimeoutMs = 3600000;
    LobbyServer* server = startServer(o);
    QVERIFY(server);
    TestClient silent(server->port()); // plain TCP to the TLS port: no handshake ever
    QVERIFY(silent.ready());
    QVERIFY(silent.waitClosed());
    QVERIFY(QTest::qWaitFor([&] { return server->connections().isEmpty(); }, 10000));
    // A proper TLS client afterwards shows the port itself still works.
    TestClient proper(server->port(), true);
    QVERIFY(proper.ready(true));
    QCOMPARE(kind(proper.hello()), QStringLiteral("welcome"));
}

void TestConnectionLimits::greetedButNeverLoggedInIsCut()
{
    ServerOptions o = baseOptions();
    // Only a connection that has not logged in is cut after 200 ms idle.
    o.idleTimeoutMs = 200;
    LobbyServer* server = startServer(o);
    QVERIFY(server);
    TestClient idle(server->port());
    QCOMPARE(kind(idle.hello()), QStringLiteral("welcome"));
    TestClient player(server->port());
    QCOMPARE(kind(player.hello()), QStringLiteral("welcome"));
    player.send(QJsonObject{{"t", "guest"}, {"name", "Gus"}});
    QCOMPARE(kind(player.next()), QStringLiteral("account"));
    QVERIFY(idle.waitClosed());
    // A logged-in player may stay silent.
    QTest::qWait(600);
    QVERIFY(!player.closed());
    player.send(QJsonObject{{"t", "ping"}});
    QCOMPARE(kind(player.next()), QStringLiteral("pong"));
}

void TestConnectionLimits::unfinishedLinesBeforeLogin_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("dropped");
    // Before login, 8 KiB of unfinished line is allowed while 64 KiB gets the connection dropped;
    // after login, 64 KiB is accepted.
    QTest::newRow("small line before the login") << false << 8 * 1024 << false;
    QTest::newRow("64 KiB before the login") << false << 64 * 1024 << true;
    QTest::newRow("512 KiB before the login") << false << 512 * 1024 << true;
    QTest::newRow("64 KiB after the login") << true << 64 * 1024 << false;
}

void TestConnectionLimits::unfinishedLinesBeforeLogin()
{
    QFETCH(bool, loggedIn);
    QFETCH(int, bytes);
    QFETCH(bool, dropped);
    LobbyServer* server = startServer(baseOptions());
    QVERIFY(server);
    TestClient c(server->port());
    QCOMPARE(kind(c.hello()), QStringLiteral("welcome"));
    if (loggedIn) {
        c.send(QJsonObject{{"t", "guest"}, {"name", "Gus"}});
        QCOMPARE(kind(c.next()), QStringLiteral("account"));
    }
    // A message of an unknown type with a long field, in pieces, with its line feed held back.
    QByteArray line = "{\"t\":\"profile\",\"pad\":\"" + QByteArray(bytes, 'x') + "\"}";
    // Sent in 4096-byte pieces with short waits, so the server sees the partial line grow; sending
    // stops once the server closes.
    for (qsizetype at = 0; at < line.size() && !c.closed(); at += 4096) {
        c.sendRaw(line.mid(at, 4096));
        QTest::qWait(1);
    }
    if (dropped) {
        QVERIFY(c.waitClosed());
        return;
    }
    // Ending the line and sending a ping proves the connection still works after the large line.
    c.sendRaw("\n");
    c.send(QJsonObject{{"t", "ping"}});
    QCOMPARE(kind(c.next()), QStringLiteral("pong"));
    QVERIFY(!c.closed());
}

void TestConnectionLimits::readerThatNeverReadsIsDropped()
{
    ServerOptions o = baseOptions();
    LobbyServer* server = startServer(o);
    QVERIFY(server);
    // A bare socket with a tiny receive window that never reads a byte.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    // A small receive buffer makes the kernel hold little, so the server's own queue must fill up;
    // the setsockopt result is not checked.
    const int window = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    QVERIFY(QTest::qWaitFor([&] { return server->connections().size() == 1; }, 10000));
    ClientConnection* c = server->connections().first();
    // The QPointer becomes null once the server deletes the connection, which ends the sending
    // loop early.
    QPointer<ClientConnection> watched(c);
    // 8 MB of output: what the kernel holds is a few MB at most, the server's own queue is small.
    const QJsonObject big{{"t", "notice"}, {"text", QString(64 * 1024, 'n')}};
    // 128 notices of 64 Ki characters each, about 8 MiB in total.
    for (int i = 0; i < 128 && watched; ++i) {
        watched->sendObject(big);
        QTest::qWait(2);
    }
    QVERIFY(QTest::qWaitFor([&] { return server->connections().isEmpty(); }, 10000));
    ::close(fd);
}

void TestConnectionLimits::floodOfMessagesDropsTheLink()
{
    ServerOptions o = baseOptions();
    // A burst of 100 lines refilling at 10 per second: 50 pings fit within the burst, 2000 do not.
    o.messageBurst = 100;
    o.messageRate = 10;
    LobbyServer* server = startServer(o);
    QVERIFY(server);
    TestClient polite(server->port());
    QCOMPARE(kind(polite.hello()), QStringLiteral("welcome"));
    QByteArray some;
    for (int i = 0; i < 50; ++i)
        some += "{\"t\":\"ping\"}\n";
    polite.sendRaw(some);
    for (int i = 0; i < 50; ++i)
        QCOMPARE(kind(polite.next()), QStringLiteral("pong"));

    TestClient flood(server->port());
    QCOMPARE(kind(flood.hello()), QStringLiteral("welcome"));
    QByteArray many;
    for (int i = 0; i < 2000; ++i)
        many += "{\"t\":\"ping\"}\n";
    flood.sendRaw(many);
    QVERIFY(flood.waitClosed());
    // Limits apply per connection, so the polite client is untouched by the flood.
    QVERIFY(!polite.closed());
}

void TestConnectionLimits::bigLinesSpendTheByteBudgetAndTheAddressCoolsDown()
{
    ServerOptions o = baseOptions();
    // A burst of 256 KiB refilling at 16 KiB/s: 40 lines of just over 8 KiB make about 328 KB,
    // above the 262144-byte burst.
    o.byteBurst = 256 * 1024;
    o.byteRate = 16 * 1024;
    o.abuseCooldownMs = 60000;
    LobbyServer* server = startServer(o);
    QVERIFY(server);
    const QHostAddress other(QStringLiteral("127.0.0.2"));
    // Few lines, many bytes: 40 lines of 8 KiB are far below the line budget.
    TestClient flood(server->port(), false, other);
    QCOMPARE(kind(flood.hello()), QStringLiteral("welcome"));
    const QByteArray big = "{\"t\":\"ping\",\"pad\":\"" + QByteArray(8 * 1024, 'x') + "\"}\n";
    QByteArray all;
    for (int i = 0; i < 40; ++i)
        all += big;
    flood.sendRaw(all);
    QVERIFY(flood.waitClosed());
    // The address is refused for the cool-down; this machine's own address is not.
    TestClient again(server->port(), false, other);
    QVERIFY(again.waitClosed());
    TestClient own(server->port());
    QCOMPARE(kind(own.hello()), QStringLiteral("welcome"));
    TestClient third(server->port(), false, QHostAddress(QStringLiteral("127.0.0.3")));
    QCOMPARE(kind(third.hello()), QStringLiteral("welcome"));
}

void TestConnectionLimits::udpAnswersAreLimitedPerAddress()
{
    ServerOptions o = baseOptions();
    // Answers from one source are limited to 5 per second after a burst of 10.
    o.udpRate = 5; // a burst of 10
    LobbyServer* server = startServer(o);
    QVERIFY(server);
    TestClient a(server->port()), b(server->port());
    QVERIFY(a.ready() && b.ready());
    a.hello(QStringLiteral("machine-a"));
    b.hello(QStringLiteral("machine-b"));
    // The punch message carries a token obtained through both logged-in clients.
    const QByteArray punch = "{\"t\":\"punch\",\"token\":\"" + a.probeToken(*server, b).toLatin1() + "\"}";
    QUdpSocket udp;
    QVERIFY(udp.bind(QHostAddress(QStringLiteral("127.0.0.7")), 0));
    for (int i = 0; i < 100; ++i)
        udp.writeDatagram(punch, QHostAddress::LocalHost, server->udpPort());
    QTest::qWait(300);
    int answers = 0;
    while (udp.hasPendingDatagrams()) {
        const QNetworkDatagram reply = udp.receiveDatagram();
        // Each answer must be no larger than 64 bytes.
        QVERIFY(reply.data().size() <= 64);
        ++answers;
    }
    // The upper bound of 20 leaves room for the burst of 10 plus the tokens that refill during
    // sending and the 300 ms wait.
    QVERIFY2(answers >= 1 && answers <= 20, qPrintable(QString::number(answers)));
    // Another address has its own allowance.
    QUdpSocket other;
    QVERIFY(other.bind(QHostAddress(QStringLiteral("127.0.0.8")), 0));
    other.writeDatagram(punch, QHostAddress::LocalHost, server->udpPort());
    QVERIFY(QTest::qWaitFor([&] { return other.hasPendingDatagrams(); }, 10000));
}

void TestConnectionLimits::rateBucketsRefillWithTime_data()
{
    // Taken at times (ms) with rate 10/s and burst 5: how many of the takes succeed.
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<int>("allowed");
    QTest::newRow("burst at once") << QList<qint64>(8, 0) << 5;
    // Each 100 ms refills one token at 10/s, so every take on a full bucket succeeds: 8 of 8.
    QTest::newRow("spread at the rate") << QList<qint64>{0, 100, 200, 300, 400, 500, 600, 700} << 8;
    // Five of six succeed at 0; 1000 ms refills 10, capped at 5, so five more succeed: 10.
    QTest::newRow("refill after a pause") << QList<qint64>{0, 0, 0, 0, 0, 0, 1000, 1000, 1000, 1000, 1000, 1000}
                                          << 10;
    // One take at 0 leaves 4; the long pause refills only up to 5, so five of the next six
    // succeed: 6.
    QTest::newRow("refill stops at the burst") << QList<qint64>{0, 100000, 100000, 100000, 100000, 100000, 100000}
                                               << 6;
}

void TestConnectionLimits::rateBucketsRefillWithTime()
{
    QFETCH(QList<qint64>, times);
    QFETCH(int, allowed);
    // The line bucket and the datagram limiter share the same rate of 10 and burst of 5, so both
    // must admit the same number of takes.
    RateBucket lines;
    lines.reset(5, 0);
    DatagramLimiter datagrams(10, 5);
    // A documentation-range address; the limiter keys its allowance by source, and nothing is sent
    // here.
    const QHostAddress source(QStringLiteral("192.0.2.1"));
    int linesTaken = 0;
    int datagramsTaken = 0;
    for (const qint64 t : times) {
        linesTaken += lines.take(10, 5, t) ? 1 : 0;
        datagramsTaken += datagrams.allow(source, t) ? 1 : 0;
    }
    QCOMPARE(linesTaken, allowed);
    QCOMPARE(datagramsTaken, allowed);
}

QTEST_GUILESS_MAIN(TestConnectionLimits)
#include "tst_connection_limits.moc"
