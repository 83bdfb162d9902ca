// SPDX-License-Identifier: MIT
// The match path and the lobby probe over real UDP sockets on loopback, in a network namespace
// of the test's own: a scripted server port answers punches and two paths find each other. The
// ticks are driven by the test and the ping clock is the test's, so nothing depends on speed.
#include "net/peer/lobby_probe.h"
#include "net/peer/match_path.h"
#include "own_network.h"
#include "peer_test_main.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

using namespace kq;
using namespace kq::peer;

namespace {

/// The server's UDP port as the test scripts it: records every datagram and answers a punch
/// with "seen" when asked to.
class FakeServerPort : public QObject
{
public:
    explicit FakeServerPort(const QHostAddress& at = QHostAddress::LocalHost)
    {
        // If the bind fails, QVERIFY marks the test failed and returns from the constructor before
        // the read handler is connected. Otherwise the system picks the port, which the tests read
        // back through socket.localPort().
        QVERIFY(socket.bind(at, 0));
        // One readyRead may stand for several queued datagrams, so the handler drains them all.
        // Each datagram is stored before any answer goes out, so punches() also counts punches
        // that were not answered.
        connect(&socket, &QUdpSocket::readyRead, this, [this] {
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = socket.receiveDatagram();
                received.append(d);
                // Only punches are answered, and the "seen" carries the sender's own address and
                // port back to it. On loopback nothing rewrites them, so a path learns a public
                // port equal to its local port.
                if (answerSeen && parsePathDatagram(d.data()).kind == DatagramKind::Punch)
                    socket.writeDatagram(seenDatagram({plainIpv4(d.senderAddress()), quint16(d.senderPort())}),
                                         d.senderAddress(), quint16(d.senderPort()));
            }
        });
    }
    // Counts only punches among everything received, so hellos or other datagrams reaching the
    // server port do not disturb counts that the tests compare against tick numbers.
    int punches() const
    {
        return int(std::count_if(received.cbegin(), received.cend(), [](const QNetworkDatagram& d) {
            return parsePathDatagram(d.data()).kind == DatagramKind::Punch;
        }));
    }
    QUdpSocket socket;
    QList<QNetworkDatagram> received;
    // False plays a server that records punches but never says "seen". The path's public port then
    // stays -1 unless the test writes a "seen" itself.
    bool answerSeen = true;
};

// Binds a throwaway socket to port 0 so the system picks an unused port, reads it, and releases it
// when the socket is destroyed at return. The caller can then bind that port as the game port.
quint16 freePort()
{
    QUdpSocket s;
    s.bind(QHostAddress::AnyIPv4, 0);
    return s.localPort();
}

/// One side of a match: its path, its hooks' records and a clock the test moves.
struct Side
{
    // Every hook writes into this Side's lists through a captured this, so the Side stays where it
    // was built; the tests keep each one as a local. nowMs reads through the clock pointer, so
    // sides built on one variable share a time that only the test moves. The pointer must outlive
    // the path.
    Side(int role, quint16 port, const FakeServerPort& server, qint64* clock)
    {
        MatchPathHooks h;
        h.report = [this](const msg::PingReport& r) { reports.append(r); };
        h.setStatus = [this](const QString& s) { statuses.append(s); };
        h.opponentHeard = [this](bool wifi, bool voice, bool linuxGame) { heard.append({wifi, voice, linuxGame}); };
        h.didNotStart = [this](const QString& reason) { failures.append(reason); };
        h.gamePort = [port] { return port; };
        h.serverHost = [] { return QStringLiteral("127.0.0.1"); };
        h.localIp = [] { return QStringLiteral("127.0.0.1"); };
        // Only role 2 reports voice chat as on, which side 1 sees as the second heard flag.
        h.voiceOn = [role] { return role == 2; };
        h.nowMs = [clock] { return *clock; };
        path = std::make_unique<MatchPath>(std::move(h));
        // With the timer off, punches, pings and deadlines advance only on the test's punchTick
        // calls. This makes tick counts such as odd ticks or thirty-one ticks exact.
        path->setTimerDriven(false);
        // Peer messages carrying any other match id are ignored, as the "other-match" call in
        // punchesOnOddTicksUntilPeer shows.
        record.matchId = QStringLiteral("m-42");
        record.role = role;
        record.token = QStringLiteral("token-%1").arg(role);
        // Points the path's punches at the fake server, so the tests can inspect them and their
        // tokens in server.received.
        record.udpPort = server.socket.localPort();
    }
    std::unique_ptr<MatchPath> path;
    msg::MatchRecord record;
    QList<msg::PingReport> reports;
    QStringList statuses;
    // Holds the three flags in the hook's order: wifi, voice, linuxGame.
    QList<std::array<bool, 3>> heard;
    QStringList failures;
};

// The public address is always 127.0.0.1. sameNat decides whether the local address becomes a
// candidate at all.
msg::Peer peerMessage(const QString& match, quint16 publicPort, quint16 localPort, bool sameNat,
                      const QString& localIp = QStringLiteral("127.0.0.1"))
{
    msg::Peer p;
    p.matchId = match;
    p.addresses.publicAddress = {QStringLiteral("127.0.0.1"), publicPort};
    p.addresses.localAddress = {localIp, localPort};
    p.addresses.sameNat = sameNat;
    return p;
}

/// Lets queued datagrams arrive and be answered.
void settle(int ms = 30)
{
    // qWait runs the event loop, so the readyRead handlers of the path and of the test's sockets
    // actually run; a plain sleep would leave datagrams unread.
    QTest::qWait(ms);
}

} // namespace

class MatchPathTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        if (!test::inOwnNetworkNamespace())
            QSKIP("needs a network namespace of its own");
    }
    void punchesOnOddTicksUntilPeer();
    void twoPathsFindEachOtherAndReportThePing();
    void sixAnswersEndTheMeasurementAtOnce();
    void noAnswersReportAfterThirtyOneTicks();
    void pingAboveTheQueueLimitIsNotOk_data();
    void pingAboveTheQueueLimitIsNotOk();
    void hostileDatagramsChangeNothing();
    void laterLanHelloWinsButNotTheReverse();
    void deadlineGivesTheDiagnosis();
    void heldPortStopsTheMatchAndClosingFreesItAtOnce();
    void probeMeasuresAndEndsAfterTwelveSeconds();
};

// Over ticks 1 to 6 the expected count (tick + 1) / 2 gives 1, 1, 2, 2, 3, 3, so a punch goes out
// on ticks 1, 3 and 5 only. Once peer info for this match has arrived, six more ticks add no
// punch.
void MatchPathTest::punchesOnOddTicksUntilPeer()
{
    FakeServerPort server;
    qint64 clock = 1000;
    Side a(1, freePort(), server, &clock);
    // The last two arguments are the queue flag and the ping limit, as
    // pingAboveTheQueueLimitIsNotOk varies them. False and 0 give a lobby duel with no limit.
    a.path->open(a.record, false, 0);
    QVERIFY(a.path->portBound());
    for (int tick = 1; tick <= 6; ++tick) {
        a.path->punchTick();
        settle(10);
        QCOMPARE(server.punches(), (tick + 1) / 2);
    }
    // The punch names the token and, for two players behind one router, this side's LAN address.
    const PathDatagram punch = parsePathDatagram(server.received.first().data());
    QCOMPARE(punch.token, QStringLiteral("token-1"));
    QCOMPARE(punch.local.port, a.path->localPort());
    // The fake server's "seen" came back during the settles, carrying this socket's own port.
    QCOMPARE(a.path->myPublicPort(), int(a.path->localPort()));

    a.path->onPeer(peerMessage(QStringLiteral("other-match"), 9, 9, false));
    QVERIFY(!a.path->peerInfoReceived());
    a.path->onPeer(peerMessage(QStringLiteral("m-42"), 9, 9, false));
    QCOMPARE(a.statuses.last(), QStringLiteral("Punching through…"));
    const int before = server.punches();
    for (int tick = 0; tick < 6; ++tick)
        a.path->punchTick();
    settle(10);
    QCOMPARE(server.punches(), before);
}

// Each side gets the other's local port as both its public and its local address, so hellos go
// straight across loopback. One punch tick each sends them, and QTRY_VERIFY runs the event loop
// until both have heard or its timeout passes.
void MatchPathTest::twoPathsFindEachOtherAndReportThePing()
{
    FakeServerPort server;
    qint64 clock = 5000;
    Side a(1, freePort(), server, &clock);
    Side b(2, freePort(), server, &clock);
    a.path->open(a.record, false, 0);
    b.path->open(b.record, false, 0);
    QCOMPARE(a.statuses.first(), QStringLiteral("Connecting to the opponent…"));
    a.path->onPeer(peerMessage(QStringLiteral("m-42"), b.path->localPort(), b.path->localPort(), false));
    b.path->onPeer(peerMessage(QStringLiteral("m-42"), a.path->localPort(), a.path->localPort(), false));
    a.path->punchTick();
    b.path->punchTick();
    QTRY_VERIFY(a.path->peerHeard() && b.path->peerHeard());
    QCOMPARE(a.path->peerEndpoint().port, b.path->localPort());
    // Hellos keep arriving on later ticks, yet the opponentHeard hook fires once.
    QCOMPARE(a.heard.size(), 1);
    QCOMPARE(a.heard.first()[1], true); // side 2 has voice chat on
    // The clock moves 7 ms per tick until both sides have reported or 40 ticks pass. A side that
    // reported first keeps ticking, so the size checks below show that it reports only once.
    for (int i = 0; i < 40 && (a.reports.isEmpty() || b.reports.isEmpty()); ++i) {
        a.path->punchTick();
        b.path->punchTick();
        clock += 7;
        settle(5);
    }
    QCOMPARE(a.reports.size(), 1);
    QCOMPARE(b.reports.size(), 1);
    QCOMPARE(a.reports.first().matchId, QStringLiteral("m-42"));
    QVERIFY(a.reports.first().ok);
    QVERIFY(a.path->bestPingMs() >= 0);
    // The report carries the best ping, with a negative best shown as 0.
    QCOMPARE(a.reports.first().ms, std::max(0, a.path->bestPingMs()));
    QVERIFY(a.statuses.last().startsWith(QStringLiteral("Ping ")) || a.statuses.last() == QStringLiteral("Connected"));
    QVERIFY(a.failures.isEmpty() && b.failures.isEmpty());
}

// The clock stays at 0, so every measured round trip is 0 ms. The test's socket sends a hello with
// the flags true, false, true, and they reach the hook in that same order.
void MatchPathTest::sixAnswersEndTheMeasurementAtOnce()
{
    FakeServerPort server;
    qint64 clock = 0;
    Side a(1, freePort(), server, &clock);
    a.path->open(a.record, false, 0);
    // The opponent is a socket the test answers with: it says hello and answers every ping.
    QUdpSocket opponent;
    QVERIFY(opponent.bind(QHostAddress::LocalHost, 0));
    a.path->onPeer(peerMessage(QStringLiteral("m-42"), opponent.localPort(), opponent.localPort(), false));
    opponent.writeDatagram(matchHelloDatagram(QStringLiteral("m-42"), 2, true, false, true), QHostAddress::LocalHost,
                           a.path->localPort());
    QTRY_VERIFY(a.path->peerHeard());
    QCOMPARE(a.heard.first(), (std::array<bool, 3>{true, false, true}));
    int ticks = 0;
    // The loop stops at 20 ticks, so a path that never reports fails the checks instead of
    // hanging.
    while (a.reports.isEmpty() && ticks < 20) {
        a.path->punchTick();
        ++ticks;
        settle(5);
        // Only ping requests are answered, echoing their match id and timestamp; every other
        // datagram from the path is read and dropped.
        while (opponent.hasPendingDatagrams()) {
            const QNetworkDatagram d = opponent.receiveDatagram();
            const PathDatagram p = parsePathDatagram(d.data());
            if (p.kind == DatagramKind::PingRequest)
                opponent.writeDatagram(pingAnswerDatagram("match", p.match, p.ts), d.senderAddress(),
                                       quint16(d.senderPort()));
        }
        // A second wait lets the answers reach the path before its next tick counts them.
        settle(5);
    }
    // Six answers arrive over the first six ticks; the seventh tick reports.
    QCOMPARE(a.reports.size(), 1);
    // Allows one tick of slack beyond the seventh.
    QVERIFY2(ticks <= 8, qPrintable(QString::number(ticks)));
    // The reporting tick still sent its request, which may have been answered too.
    QVERIFY(a.path->pongCount() >= 6);
    QCOMPARE(a.reports.first().ms, 0); // the test's clock stood still: a round trip of 0 ms
    QCOMPARE(a.statuses.last(), QStringLiteral("Ping 0 ms"));
}

// onPeer is never called, so the hello alone makes the opponent heard. The ticks run with no
// settle between them, so no ping answer can arrive while they pass.
void MatchPathTest::noAnswersReportAfterThirtyOneTicks()
{
    FakeServerPort server;
    qint64 clock = 0;
    Side a(1, freePort(), server, &clock);
    a.path->open(a.record, false, 0);
    QUdpSocket opponent;
    QVERIFY(opponent.bind(QHostAddress::LocalHost, 0));
    opponent.writeDatagram(matchHelloDatagram(QStringLiteral("m-42"), 2, false, false, false),
                           QHostAddress::LocalHost, a.path->localPort());
    QTRY_VERIFY(a.path->peerHeard());
    for (int tick = 1; tick <= 30; ++tick)
        a.path->punchTick();
    QVERIFY(a.reports.isEmpty());
    a.path->punchTick();
    // The thirty-first tick ends the measurement with no answer at all. The report is ok with 0
    // ms, and the status is "Connected" rather than a ping.
    QCOMPARE(a.reports.size(), 1);
    QCOMPARE(a.reports.first().ms, 0);
    QVERIFY(a.reports.first().ok);
    QCOMPARE(a.statuses.last(), QStringLiteral("Connected"));
}

// Every row measures 140 ms. A queue match over a limit of 100 is not ok; limit 0 means no limit;
// a lobby duel ignores the limit; 140 is within a limit of 150.
void MatchPathTest::pingAboveTheQueueLimitIsNotOk_data()
{
    QTest::addColumn<bool>("queue");
    QTest::addColumn<int>("maxPing");
    QTest::addColumn<bool>("ok");
    QTest::newRow("queue, limit 100, 140 measured") << true << 100 << false;
    QTest::newRow("queue, no limit") << true << 0 << true;
    QTest::newRow("lobby duel, limit 100") << false << 100 << true;
    QTest::newRow("queue, limit 150") << true << 150 << true;
}

// Each tick, the test answers the request and only then moves the clock by 140. The path reads the
// answer inside the QTRY wait, after the move, so every round trip measures exactly 140 ms.
void MatchPathTest::pingAboveTheQueueLimitIsNotOk()
{
    QFETCH(bool, queue);
    QFETCH(int, maxPing);
    QFETCH(bool, ok);
    FakeServerPort server;
    qint64 clock = 0;
    Side a(1, freePort(), server, &clock);
    a.path->open(a.record, queue, maxPing);
    QUdpSocket opponent;
    QVERIFY(opponent.bind(QHostAddress::LocalHost, 0));
    opponent.writeDatagram(matchHelloDatagram(QStringLiteral("m-42"), 2, false, false, false),
                           QHostAddress::LocalHost, a.path->localPort());
    QTRY_VERIFY(a.path->peerHeard());
    for (int tick = 0; tick < 10 && a.reports.isEmpty(); ++tick) {
        a.path->punchTick();
        QTRY_VERIFY(opponent.hasPendingDatagrams());
        while (opponent.hasPendingDatagrams()) {
            const QNetworkDatagram d = opponent.receiveDatagram();
            const PathDatagram p = parsePathDatagram(d.data());
            if (p.kind == DatagramKind::PingRequest)
                opponent.writeDatagram(pingAnswerDatagram("match", p.match, p.ts), d.senderAddress(),
                                       quint16(d.senderPort()));
        }
        // Every answer comes back 140 ms after its request.
        clock += 140;
        // Taken after the clock moved, so the wait below ends only once this tick's answer has
        // been counted.
        const int before = a.path->pongCount();
        QTRY_VERIFY(a.path->pongCount() > before);
    }
    QCOMPARE(a.path->bestPingMs(), 140);
    QCOMPARE(a.reports.size(), 1);
    QCOMPARE(a.reports.first().ms, 140);
    QCOMPARE(a.reports.first().ok, ok);
}

// The server answers no punch here, so a public port can come only from a "seen" the test sends.
// onPeer makes the opponent's port a candidate before anything arrives.
void MatchPathTest::hostileDatagramsChangeNothing()
{
    FakeServerPort server;
    server.answerSeen = false;
    qint64 clock = 0;
    Side a(1, freePort(), server, &clock);
    a.path->open(a.record, false, 0);
    QUdpSocket opponent;
    QVERIFY(opponent.bind(QHostAddress::LocalHost, 0));
    a.path->onPeer(peerMessage(QStringLiteral("m-42"), opponent.localPort(), opponent.localPort(), false));

    // A third party on another loopback address (127/8 is all loopback here).
    QUdpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    const QHostAddress to = QHostAddress::LocalHost;
    const quint16 port = a.path->localPort();
    // Covers bytes that are not JSON, a 5000-byte datagram, a "seen" not from the server, hellos
    // from an address that is no candidate (with the opponent's role and with this side's own), a
    // ping answer and a JSON array.
    const QList<QByteArray> junk{
        QByteArray("\xff\xfe\x00junk", 7),
        QByteArray(5000, '{'),
        R"({"t":"seen","addr":["6.6.6.6",666]})",
        R"({"t":"hi","match":"m-42","role":2})",
        R"({"t":"hi","match":"m-42","role":1})",
        R"({"t":"pq","match":"m-42","ts":0})",
        R"([{"t":"hi"}])",
    };
    for (const QByteArray& bytes : junk)
        stranger.writeDatagram(bytes, to, port);
    // "seen" from the opponent's address is not the server's either.
    opponent.writeDatagram(R"({"t":"seen","addr":["6.6.6.6",666]})", to, port);
    // A hello for another match and one of our own role from the candidate.
    opponent.writeDatagram(R"({"t":"hi","match":"m-41","role":2})", to, port);
    opponent.writeDatagram(R"({"t":"hi","match":"m-42","role":1})", to, port);
    // Gives every datagram above time to arrive and be handled before the checks that nothing
    // changed.
    settle(100);
    QCOMPARE(a.path->myPublicPort(), -1);
    QVERIFY(!a.path->peerHeard());
    QVERIFY(a.heard.isEmpty());

    // The real hello from the candidate (another port of its address is fine) opens the path.
    QUdpSocket candidateOtherPort;
    QVERIFY(candidateOtherPort.bind(QHostAddress::LocalHost, 0));
    candidateOtherPort.writeDatagram(R"({"t":"hi","match":"m-42","role":2})", to, port);
    QTRY_VERIFY(a.path->peerHeard());
    // The path takes the port the hello came from, not the one the peer message named.
    QCOMPARE(a.path->peerEndpoint().port, candidateOtherPort.localPort());
    // The server's own "seen" still counts.
    server.socket.writeDatagram(seenDatagram(endpointFrom(QStringLiteral("203.0.113.11"), 41000)), to, port);
    QTRY_COMPARE(a.path->myPublicPort(), 41000);
    QCOMPARE(a.path->myPublicIp(), QStringLiteral("203.0.113.11"));
}

// With sameNat set, the path holds two candidates, the LAN one first. The first hello fixes the
// path, a later LAN hello moves it, and a later public hello does not move it back.
void MatchPathTest::laterLanHelloWinsButNotTheReverse()
{
    FakeServerPort server;
    qint64 clock = 0;
    Side a(1, freePort(), server, &clock);
    a.path->open(a.record, false, 0);
    // The LAN address and the router's public address are two loopback addresses here.
    QUdpSocket viaLan;
    QUdpSocket viaPublic;
    QVERIFY(viaLan.bind(QHostAddress(QStringLiteral("127.0.0.3")), 0));
    QVERIFY(viaPublic.bind(QHostAddress::LocalHost, 0));
    a.path->onPeer(peerMessage(QStringLiteral("m-42"), viaPublic.localPort(), viaLan.localPort(), true,
                               QStringLiteral("127.0.0.3")));
    QCOMPARE(a.path->candidates().size(), 2);
    QCOMPARE(a.path->candidates().first().port, viaLan.localPort());
    const QByteArray hello = matchHelloDatagram(QStringLiteral("m-42"), 2, false, false, false);
    viaPublic.writeDatagram(hello, QHostAddress::LocalHost, a.path->localPort());
    QTRY_VERIFY(a.path->peerHeard());
    QCOMPARE(a.path->peerEndpoint().port, viaPublic.localPort());
    viaLan.writeDatagram(hello, QHostAddress::LocalHost, a.path->localPort());
    QTRY_COMPARE(a.path->peerEndpoint().port, viaLan.localPort());
    QCOMPARE(a.path->peerEndpoint().address.toString(), QStringLiteral("127.0.0.3"));
    // A later public hello does not move the path back.
    viaPublic.writeDatagram(hello, QHostAddress::LocalHost, a.path->localPort());
    settle(50);
    QCOMPARE(a.path->peerEndpoint().port, viaLan.localPort());
}

// With no "seen" and no peer, kDeadlineTicks ticks pass silently and the next one fails the start.
// The text opens like the diagnosis row where the server never saw this side.
void MatchPathTest::deadlineGivesTheDiagnosis()
{
    FakeServerPort server;
    server.answerSeen = false;
    qint64 clock = 0;
    Side a(1, freePort(), server, &clock);
    a.path->open(a.record, false, 0);
    for (int tick = 1; tick <= MatchPath::kDeadlineTicks; ++tick)
        a.path->punchTick();
    QVERIFY(a.failures.isEmpty());
    a.path->punchTick();
    QCOMPARE(a.failures.size(), 1);
    QVERIFY2(a.failures.first().startsWith(QStringLiteral("Your PC or router blocks the game's UDP traffic")),
             qPrintable(a.failures.first()));
    // The server hears at once that this pairing cannot be played.
    QCOMPARE(a.reports.size(), 1);
    QVERIFY(!a.reports.first().ok);

    // With "seen" but no "peer", the opponent's side is blamed.
    Side b(2, freePort(), server, &clock);
    b.path->open(b.record, false, 0);
    // Written from the server's own socket, since a "seen" from any other port is ignored. Because
    // answerSeen is false, this is the only one side 2 gets.
    server.socket.writeDatagram(seenDatagram({QHostAddress::LocalHost, b.path->localPort()}),
                                QHostAddress::LocalHost, b.path->localPort());
    QTRY_VERIFY(b.path->myPublicPort() > 0);
    // Runs kDeadlineTicks + 1 ticks, the count that made side 1 fail.
    for (int tick = 0; tick <= MatchPath::kDeadlineTicks; ++tick)
        b.path->punchTick();
    QCOMPARE(b.failures.size(), 1);
    QVERIFY(b.failures.first().startsWith(QStringLiteral("The opponent's PC or router blocks")));
}

// Inside the scope, another socket holds the port with sharing allowed, and open still refuses:
// exactly one failure and a closed path. Leaving the scope frees the port before it is used again.
void MatchPathTest::heldPortStopsTheMatchAndClosingFreesItAtOnce()
{
    FakeServerPort server;
    qint64 clock = 0;
    const quint16 port = freePort();
    {
        // The game holds the port: the launcher must not share it.
        QUdpSocket game;
        QVERIFY(game.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
        Side a(1, port, server, &clock);
        a.path->open(a.record, false, 0);
        QCOMPARE(a.failures, QStringList{QStringLiteral("The game's UDP port is in use.")});
        QVERIFY(!a.path->isOpen());
    }
    Side a(1, port, server, &clock);
    a.path->open(a.record, false, 0);
    QVERIFY(a.path->portBound());
    // A second "start" replaces the socket; the old one must not hold the port meanwhile.
    a.path->open(a.record, false, 0);
    QVERIFY(a.path->portBound());
    a.path->close();
    QUdpSocket game;
    // A DontShareAddress bind fails while any socket holds the port, so this bind succeeds only if
    // close released it at once.
    QVERIFY2(game.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress), "port still held");
}

// Two probes share the fake server and the test's clock and advance only on probeTick. The same
// start message serves role 1 and then, changed to role 2, the second probe and the lonely one.
void MatchPathTest::probeMeasuresAndEndsAfterTwelveSeconds()
{
    FakeServerPort server;
    qint64 clock = 0;
    struct ProbeSide
    {
        std::unique_ptr<LobbyProbe> probe;
        int changes = 0;
    };
    auto makeSide = [&clock](quint16 port, ProbeSide& side) {
        LobbyProbeHooks h;
        h.gamePort = [port] { return port; };
        h.serverHost = [] { return QStringLiteral("127.0.0.1"); };
        h.localIp = [] { return QStringLiteral("127.0.0.1"); };
        h.nowMs = [&clock] { return clock; };
        // The hooks capture side and clock by reference, and both outlive the probes made here.
        h.changed = [&side] { ++side.changes; };
        side.probe = std::make_unique<LobbyProbe>(std::move(h));
        side.probe->setTimerDriven(false);
    };
    ProbeSide one;
    ProbeSide two;
    makeSide(freePort(), one);
    makeSide(freePort(), two);
    msg::Probe start{QStringLiteral("p-7"), QStringLiteral("probe-token"), 1, server.socket.localPort()};
    QCOMPARE(one.probe->resultText(), QString());
    // Not in a lobby (or a match runs): no probe.
    one.probe->startProbe(start, false);
    QVERIFY(!one.probe->running());
    one.probe->startProbe(start, true);
    start.role = 2;
    two.probe->startProbe(start, true);
    QCOMPARE(one.probe->probeResult(), LobbyProbe::kMeasuring);
    QCOMPARE(one.probe->resultText(), QStringLiteral("measuring ping…"));
    one.probe->probeTick();
    settle(20);
    // The last datagram at the server is this tick's punch.
    const PathDatagram punch = parsePathDatagram(server.received.last().data());
    QCOMPARE(punch.token, QStringLiteral("probe-token"));
    QCOMPARE(punch.local.port, one.probe->localPort());

    // Gives each probe the other's local port as its only address, the public one.
    auto peerOf = [](const LobbyProbe& p) {
        msg::ProbePeer m;
        m.id = QStringLiteral("p-7");
        m.addresses.publicAddress = {QStringLiteral("127.0.0.1"), p.localPort()};
        return m;
    };
    one.probe->onProbePeer(peerOf(*two.probe));
    two.probe->onProbePeer(peerOf(*one.probe));
    // Twenty settled ticks, with the clock moving 3 ms each, let both probes hear each other and
    // measure.
    for (int tick = 0; tick < 20; ++tick) {
        one.probe->probeTick();
        two.probe->probeTick();
        clock += 3;
        settle(5);
    }
    QVERIFY(one.probe->probeResult() >= 0);
    QVERIFY(two.probe->probeResult() >= 0);
    QCOMPARE(one.probe->resultText(), QStringLiteral("ping %1 ms").arg(one.probe->probeResult()));
    const int best = one.probe->probeResult();
    // Only one probe keeps ticking: it stops and keeps the best result it had found.
    for (int tick = 0; tick < 120; ++tick)
        one.probe->probeTick();
    QVERIFY(!one.probe->running());
    QCOMPARE(one.probe->probeResult(), best);

    // A probe that hears nobody fails after the 120th tick.
    ProbeSide lonely;
    makeSide(freePort(), lonely);
    lonely.probe->startProbe(start, true);
    // Runs kLastTick + 1 ticks, and no probe peer is ever given.
    for (int tick = 0; tick <= LobbyProbe::kLastTick; ++tick)
        lonely.probe->probeTick();
    QCOMPARE(lonely.probe->probeResult(), LobbyProbe::kFailed);
    QCOMPARE(lonely.probe->resultText(), QStringLiteral("ping not measured (no direct connection yet)"));
}

KQ_PEER_TEST_MAIN(MatchPathTest)
#include "tst_match_path.moc"
