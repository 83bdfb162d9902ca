// SPDX-License-Identifier: MIT
// The UDP side of the direct path on a live TLS server on loopback: two players paired by the
// matchmaker punch from their own UDP sockets, hear "seen" with the address the server saw, and
// "peer" with the other's addresses; rebinding, the shared router case, the tokens' reach, what
// the port does with junk, and the lobby ping probe started over the control channel.
#include "control_channel.h"
#include "lobby_server.h"
#include "matchmaker.h"
#include "punch_board.h"
#include "test_client.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <memory>

using namespace kq::server;

namespace {
// Two distinct loopback sources, so the server sees two players at different addresses. Using
// kHomeA for both stands for two players behind one router.
const QHostAddress kHomeA(QStringLiteral("127.0.0.1"));
const QHostAddress kHomeB(QStringLiteral("127.0.0.2"));

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// local is added only when given. The Undefined default tells "not sent" apart from any value the
// caller passes, including null.
QJsonObject punch(const QString& token, const QJsonValue& local = QJsonValue::Undefined)
{
    QJsonObject o{{"t", "punch"}, {"token", token}};
    if (!local.isUndefined())
        o.insert("local", local);
    return o;
}

// An address and port as a two-element array, the shape that "local", "public" and "addr" take on
// the wire.
QJsonArray pair(const QString& ip, int port)
{
    return QJsonArray{ip, port};
}

/// A player's UDP socket at its "game port".
class GamePort
{
public:
    // Port 0 lets the system choose a free port. A failed bind is kept in m_bound for bound()
    // rather than stopping the test here.
    explicit GamePort(const QHostAddress& address = kHomeA) { m_bound = m_socket.bind(address, 0); }
    bool bound() const { return m_bound; }
    int port() const { return m_socket.localPort(); }
    QString ip() const { return m_socket.localAddress().toString(); }
    void send(const QByteArray& bytes, quint16 serverPort)
    {
        m_socket.writeDatagram(bytes, QHostAddress::LocalHost, serverPort);
    }
    /// The next datagram's bytes; empty when none came in time.
    QByteArray next(int timeoutMs = 5000)
    {
        // qWaitFor keeps the event loop running while it waits, so datagrams are delivered during
        // the wait.
        if (!QTest::qWaitFor([&] { return m_socket.hasPendingDatagrams(); }, timeoutMs))
            return {};
        return m_socket.receiveDatagram().data();
    }
    // True when no datagram arrives within ms; used to prove the server did not answer.
    bool quiet(int ms = 200) { return !QTest::qWaitFor([&] { return m_socket.hasPendingDatagrams(); }, ms); }

private:
    QUdpSocket m_socket;
    bool m_bound = false;
};

struct Paired
{
    // Ordered by the role in each player's "start", not by who queued first.
    std::unique_ptr<TestClient> one, two; ///< the players in slot 1 and 2
    QString matchId;
    QString tokenOne, tokenTwo;
};
} // namespace

class TestPunchBoard : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void bothPunchesBringPeer();
    void sharedRouterAndRebinding();
    void localAddressIsCheckedAndKept();
    void malformedDatagramsAreCountedAndDropped();
    void tokensDieWithThePairing();
    void floodOfUnknownTokensKeepsNothing();
    void probeOverTheControlChannel();
    void probesExpireAndEndWithTheirPlayers();

private:
    std::unique_ptr<TestClient> player(const QString& name, const QHostAddress& from);
    /// Two casual players, the first from 127.0.0.1 and the second from `second`, paired and
    /// waiting at the ping gate.
    Paired pairUp(const QHostAddress& second = kHomeB);
    // The TCP counterpart of GamePort::quiet: true when no control message arrives within 200 ms.
    bool quiet(TestClient& c) { return !QTest::qWaitFor([&] { return c.hasPending(); }, 200); }
    // Opens a control channel per call and reads one counter from "stats". A missing or
    // non-integer value reads as -1, so it never equals a real count.
    qint64 stat(const char* key)
    {
        ControlChannel control(*m_server);
        return control.execute(QJsonObject{{"cmd", "stats"}}).value(QLatin1String(key)).toInteger(-1);
    }
    quint16 udp() const { return m_server->udpPort(); }
    // Replies are compared byte for byte, so this string fixes the exact form: compact, "addr"
    // before "t", and the address the server saw as [ip, port].
    static QByteArray seen(const GamePort& from)
    {
        return QByteArray(R"({"addr":[")") + from.ip().toLatin1() + "\"," + QByteArray::number(from.port()) +
               R"(],"t":"seen"})";
    }

    QTemporaryDir m_dir;
    std::unique_ptr<LobbyServer> m_server;
    // The fake clock handed to the matchmaker and punch board in init, in milliseconds
    // (kProbeLifetimeMs is added to it). Tests move time only by adding to it.
    qint64 m_now = 5000000;
    // Makes each machine id unique, even for two players with the same name.
    int m_players = 0;
};

void TestPunchBoard::init()
{
    QVERIFY(m_dir.isValid());
    ServerOptions o;
    // Port 0 for TCP and UDP alike, so the system picks free ports; tests read them back through
    // port() and udpPort().
    o.port = 0;
    o.udpPort = 0;
    o.certPath = QStringLiteral(KQ_TEST_TLS_DIR "/kq_cert.pem");
    o.keyPath = QStringLiteral(KQ_TEST_TLS_DIR "/kq_key.pem");
    // A data directory per test function, so stored state does not carry from one test to the
    // next.
    o.dataDir = m_dir.filePath(QStringLiteral("data%1").arg(QTest::currentTestFunction()));
    o.transcriptPath = m_dir.filePath("transcript.jsonl");
    o.hashOps = 1;
    o.hashMemory = 8192;
    // The tests send dozens of datagrams from one address; the limiter has tests of its own.
    o.udpRate = 100000;
    m_server = std::make_unique<LobbyServer>(o);
    QString error;
    QVERIFY2(m_server->start(&error), qPrintable(error));
    // The clocks are replaced after start(), so from here on both components read m_now.
    m_server->matchmaker().setClock([this] { return m_now; });
    m_server->punchBoard().setClock([this] { return m_now; });
}

void TestPunchBoard::cleanup()
{
    // The server goes first, then the transcript path shared by every test is removed. This way
    // bothPunchesBringPeer counts only its own lines.
    m_server.reset();
    QFile::remove(m_dir.filePath("transcript.jsonl"));
}

std::unique_ptr<TestClient> TestPunchBoard::player(const QString& name, const QHostAddress& from)
{
    auto c = std::make_unique<TestClient>(m_server->port(), true, from);
    // Any failed step returns nullptr, which callers catch with QVERIFY.
    if (!c->ready(true) ||
        c->hello(QStringLiteral("machine-%1-%2").arg(name).arg(++m_players)).value("t") != QLatin1String("welcome"))
        return nullptr;
    c->send(QJsonObject{{"t", "guest"}, {"name", name}});
    if (c->next().value("t") != QLatin1String("account"))
        return nullptr;
    // Sent without waiting for an answer; the next message a test reads comes after it.
    c->send(QJsonObject{{"t", "profile"}, {"char", 5}, {"costume", 1}, {"custom", ""}, {"side", 0},
                        {"region", "EU"}, {"region_lock", false}, {"strict", false}, {"wifi", false},
                        {"no_wifi", false}, {"voice", false}});
    return c;
}

Paired TestPunchBoard::pairUp(const QHostAddress& second)
{
    Paired p;
    auto a = player(QStringLiteral("Ann"), kHomeA);
    auto b = player(QStringLiteral("Bob"), second);
    // On any failure an empty Paired comes back, and callers check one and two before going on.
    if (!a || !b)
        return p;
    // The first player must be "queued" before the second asks, so the second "quick" is what
    // pairs them.
    a->send(QJsonObject{{"t", "quick"}});
    if (a->next().value("t") != QLatin1String("queued"))
        return p;
    b->send(QJsonObject{{"t", "quick"}});
    QJsonObject startA, startB;
    for (auto [c, start] : {std::pair{a.get(), &startA}, std::pair{b.get(), &startB}}) {
        // Reads up to four messages per client and keeps the first "start"; other messages before
        // it are skipped.
        for (int i = 0; i < 4 && start->isEmpty(); ++i) {
            const QJsonObject m = c->next();
            if (m.value("t") == QLatin1String("start"))
                *start = m;
        }
    }
    if (startA.isEmpty() || startB.isEmpty())
        return p;
    p.matchId = startA.value("match_id").toString();
    // Whichever start says role 1 decides the slot. Tokens and clients are swapped together, so
    // tokenOne always belongs to one.
    const bool aIsOne = startA.value("role").toInt() == 1;
    p.tokenOne = (aIsOne ? startA : startB).value("token").toString();
    p.tokenTwo = (aIsOne ? startB : startA).value("token").toString();
    p.one = std::move(aIsOne ? a : b);
    p.two = std::move(aIsOne ? b : a);
    return p;
}

void TestPunchBoard::bothPunchesBringPeer()
{
    Paired p = pairUp();
    QVERIFY(p.one && p.two);
    QVERIFY(!p.tokenOne.isEmpty() && p.tokenOne != p.tokenTwo);
    // Each UDP socket is bound to the address its TCP client connected from, so the server sees
    // both channels of a player come from one host.
    GamePort one(p.one->socket().localAddress()), two(p.two->socket().localAddress());
    QVERIFY(one.bound() && two.bound());

    // The first punch is only seen: the other side is not known yet.
    one.send(compact(punch(p.tokenOne, pair("192.168.1.20", 7000))), udp());
    QCOMPARE(one.next(), seen(one));
    QVERIFY(quiet(*p.one));
    QVERIFY(quiet(*p.two));

    two.send(compact(punch(p.tokenTwo)), udp());
    QCOMPARE(two.next(), seen(two));
    const QJsonObject toOne = p.one->next();
    // One learns two's public address with an empty "local", because two sent none. Two receives
    // the "local" that one sent.
    QCOMPARE(toOne, (QJsonObject{{"t", "peer"}, {"match_id", p.matchId}, {"public", pair(two.ip(), two.port())},
                                 {"local", QJsonArray{}}, {"same_nat", false}}));
    const QJsonObject toTwo = p.two->next();
    QCOMPARE(toTwo, (QJsonObject{{"t", "peer"}, {"match_id", p.matchId}, {"public", pair(one.ip(), one.port())},
                                 {"local", pair("192.168.1.20", 7000)}, {"same_nat", false}}));

    // Punches go on until "peer" arrives: each is seen, none repeats "peer".
    for (int i = 0; i < 3; ++i) {
        one.send(compact(punch(p.tokenOne, pair("192.168.1.20", 7000))), udp());
        two.send(compact(punch(p.tokenTwo)), udp());
        QCOMPARE(one.next(), seen(one));
        QCOMPARE(two.next(), seen(two));
    }
    QVERIFY(quiet(*p.one));
    QVERIFY(quiet(*p.two));
    QCOMPARE(stat("udp_peer_sent"), 2);
    QCOMPARE(stat("udp_seen"), 8);
    QCOMPARE(stat("punched_matches"), 1);

    // Both the datagrams and the messages are in the transcript.
    m_server->transcript().flush();
    QFile file(m_dir.filePath("transcript.jsonl"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray transcript = file.readAll();
    QCOMPARE(transcript.count(R"("dir":"udp_in")"), 8);
    QCOMPARE(transcript.count(R"("dir":"udp_out")"), 8);
    QCOMPARE(transcript.count(R"("t":"peer")"), 2);
}

void TestPunchBoard::sharedRouterAndRebinding()
{
    Paired p = pairUp(kHomeA);
    QVERIFY(p.one && p.two);
    // Both sockets on kHomeA, matching both TCP clients, so the server reports same_nat true.
    GamePort one, two;
    one.send(compact(punch(p.tokenOne, pair("192.168.1.20", 7000))), udp());
    two.send(compact(punch(p.tokenTwo, pair("192.168.1.21", 7002))), udp());
    QCOMPARE(one.next(), seen(one));
    QCOMPARE(two.next(), seen(two));
    QJsonObject toOne = p.one->next(), toTwo = p.two->next();
    QCOMPARE(toOne.value("same_nat"), QJsonValue(true));
    QCOMPARE(toTwo.value("same_nat"), QJsonValue(true));
    QCOMPARE(toOne.value("local").toArray(), pair("192.168.1.21", 7002));
    QCOMPARE(toTwo.value("local").toArray(), pair("192.168.1.20", 7000));

    // Seat 1's token from another port (its router rebound): only seat 1 changes, and only
    // seat 2 hears of it. A token never reaches the other seat, whoever sends it.
    GamePort rebound;
    rebound.send(compact(punch(p.tokenOne)), udp());
    QCOMPARE(rebound.next(), seen(rebound));
    toTwo = p.two->next();
    QCOMPARE(toTwo.value("public").toArray(), pair(rebound.ip(), rebound.port()));
    QCOMPARE(toTwo.value("local").toArray(), pair("192.168.1.20", 7000)); // kept from before
    QVERIFY(quiet(*p.one));
    // Two's address and local are unchanged, so this punch only brings "seen" and nobody hears
    // "peer".
    two.send(compact(punch(p.tokenTwo, pair("192.168.1.21", 7002))), udp());
    QCOMPARE(two.next(), seen(two));
    QVERIFY(quiet(*p.one));
    QVERIFY(quiet(*p.two));
}

void TestPunchBoard::localAddressIsCheckedAndKept()
{
    Paired p = pairUp();
    QVERIFY(p.one && p.two);
    GamePort one(p.one->socket().localAddress()), two(p.two->socket().localAddress());
    two.send(compact(punch(p.tokenTwo)), udp());
    QCOMPARE(two.next(), seen(two));

    // A "local" that is not an IPv4 address with a port 1-65535 is left out; the punch counts.
    const QJsonValue badLocals[] = {pair("192.168.1.256", 7000), pair("192.168.1.2", 0), pair("192.168.1.2", 65536),
                                    pair("::1", 7000),           pair("host.lan", 7000), pair("192.168.1.2", -5),
                                    QJsonArray{"192.168.1.2"},   QJsonArray{7000, "192.168.1.2"},
                                    QJsonValue("192.168.1.2:7000"), QJsonArray{"192.168.1.2", 7000.5}};
    // Two has punched already, so this first punch from one pairs them. Both get "peer", with an
    // empty local since the bad one was dropped.
    one.send(compact(punch(p.tokenOne, badLocals[0])), udp());
    QCOMPARE(one.next(), seen(one));
    QCOMPARE(p.two->next().value("local"), QJsonValue(QJsonArray{}));
    QVERIFY(p.one->next().value("t") == QLatin1String("peer"));

    // A valid local differs from what two last heard, so two gets a new "peer" carrying it.
    one.send(compact(punch(p.tokenOne, pair("10.1.2.3", 7000))), udp());
    QCOMPARE(one.next(), seen(one));
    QCOMPARE(p.two->next().value("local").toArray(), pair("10.1.2.3", 7000));
    for (const QJsonValue& local : badLocals) {
        one.send(compact(punch(p.tokenOne, local)), udp());
        QVERIFY2(one.next() == seen(one), compact(QJsonObject{{"local", local}}).constData());
    }
    // None of them replaced the good one: no new "peer".
    QVERIFY(quiet(*p.two));
    // A bad "local" never makes the datagram itself bad.
    QCOMPARE(stat("udp_bad"), 0);
}

void TestPunchBoard::malformedDatagramsAreCountedAndDropped()
{
    Paired p = pairUp();
    QVERIFY(p.one && p.two);
    const QByteArray token = p.tokenOne.toLatin1();
    struct Case
    {
        const char* what;
        QByteArray datagram;
        const char* counter;
    };
    const Case cases[] = {
        {"not JSON", "hello server", "udp_bad"},
        {"truncated", R"({"t":"punch","token":")" + token, "udp_bad"},
        {"an array", R"(["punch",")" + token + R"("])", "udp_bad"},
        {"a string", R"("punch")", "udp_bad"},
        {"an empty object", "{}", "udp_bad"},
        {"no type", R"({"token":")" + token + R"("})", "udp_bad"},
        {"another type", R"({"t":"hi","token":")" + token + R"("})", "udp_bad"},
        {"a number as type", R"({"t":7,"token":")" + token + R"("})", "udp_bad"},
        {"no token", R"({"t":"punch"})", "udp_bad"},
        {"a number as token", R"({"t":"punch","token":12345})", "udp_bad"},
        {"an array as token", R"({"t":"punch","token":[")" + token + R"("]})", "udp_bad"},
        {"an empty token", R"({"t":"punch","token":""})", "udp_bad"},
        {"a token too long", R"({"t":"punch","token":")" + QByteArray(65, 'a') + R"("})", "udp_bad"},
        {"trailing bytes", R"({"t":"punch","token":")" + token + R"("}xyz)", "udp_bad"},
        {"oversized", R"({"pad":")" + QByteArray(600, 'p') + R"(","t":"punch","token":")" + token + R"("})",
         "udp_bad"},
        {"far too big", QByteArray(4000, '{'), "udp_bad"},
        {"unknown token", R"({"t":"punch","token":"00112233445566778899aabbccddeeff"})", "udp_unknown_token"},
        {"a token's prefix", R"({"t":"punch","token":")" + token.left(16) + R"("})", "udp_unknown_token"},
    };
    // Each case goes from one's address. The server must count it under its counter and never
    // reply.
    GamePort port(p.one->socket().localAddress());
    for (const Case& c : cases) {
        const qint64 before = stat(c.counter);
        const qint64 received = stat("udp_in");
        port.send(c.datagram, udp());
        // Waits for udp_in to rise by one, so the counter check below does not run before the
        // datagram has been handled.
        QVERIFY2(QTest::qWaitFor([&] { return stat("udp_in") == received + 1; }, 5000), c.what);
        QVERIFY2(stat(c.counter) == before + 1, c.what);
        QVERIFY2(port.quiet(50), c.what);
    }
    QVERIFY(quiet(*p.one));
    QVERIFY(quiet(*p.two));
    // No case was taken as a punch: nothing was seen and no match got an address.
    QCOMPARE(stat("udp_seen"), 0);
    QCOMPARE(stat("punched_matches"), 0);
    // The server is still there and answers the real thing.
    port.send(compact(punch(p.tokenOne)), udp());
    QCOMPARE(port.next(), seen(port));
}

void TestPunchBoard::tokensDieWithThePairing()
{
    Paired p = pairUp();
    QVERIFY(p.one && p.two);
    GamePort one(p.one->socket().localAddress());
    one.send(compact(punch(p.tokenOne)), udp());
    QCOMPARE(one.next(), seen(one));
    QCOMPARE(stat("punched_matches"), 1);
    p.two->send(QJsonObject{{"t", "leave"}});
    QCOMPARE(p.one->next().value("t").toString(), QStringLiteral("cancel"));
    QCOMPARE(stat("punched_matches"), 0);
    // Leaving ended the pairing, so both tokens now read as unknown: no reply, and the counter
    // rises by 2.
    const qint64 unknown = stat("udp_unknown_token");
    for (const QString& token : {p.tokenOne, p.tokenTwo}) {
        one.send(compact(punch(token)), udp());
        QVERIFY(one.quiet());
    }
    QCOMPARE(stat("udp_unknown_token"), unknown + 2);
}

void TestPunchBoard::floodOfUnknownTokensKeepsNothing()
{
    // What one address sending random tokens costs, without the limiter in front: every one is
    // counted and leaves nothing behind.
    PunchBoard& board = m_server->punchBoard();
    const QHostAddress from(QStringLiteral("198.51.100.7"));
    for (int i = 0; i < 100000; ++i) {
        // Tokens are i × 7919 + 13 in hex, left-padded with '0' to 32 characters. For example, i =
        // 1 gives 7932, which is 1efc, so 28 zeros then 1efc. The value grows with i, so all
        // 100000 differ. Ports cycle through 1024 to 61023.
        const QByteArray token = QByteArray::number(i * 7919 + 13, 16).rightJustified(32, '0');
        const PunchBoard::Outcome outcome =
            board.receive(R"({"t":"punch","token":")" + token + R"("})", from, static_cast<quint16>(1024 + i % 60000));
        QVERIFY(!outcome.reply);
    }
    QCOMPARE(board.counters().unknownToken, 100000);
    QCOMPARE(board.matchesPunched(), 0);
    QCOMPARE(board.liveProbes(), 0);
}

void TestPunchBoard::probeOverTheControlChannel()
{
    auto ann = player(QStringLiteral("Ann"), kHomeA);
    auto bob = player(QStringLiteral("Bob"), kHomeB);
    QVERIFY(ann && bob);
    ControlChannel control(*m_server);
    // A missing b, an unknown b, and a b that differs from Ann only in case are each refused.
    for (const QJsonObject& wrong : {QJsonObject{{"cmd", "probe"}, {"a", "Ann"}},
                                     QJsonObject{{"cmd", "probe"}, {"a", "Ann"}, {"b", "Nobody"}},
                                     QJsonObject{{"cmd", "probe"}, {"a", "Ann"}, {"b", "ann"}}})
        QCOMPARE(control.execute(wrong).value("ok"), QJsonValue(false));
    QVERIFY(quiet(*ann));

    const QJsonObject answer = control.execute(QJsonObject{{"cmd", "probe"}, {"a", "Ann"}, {"b", "Bob"}});
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    const QString id = answer.value("id").toString();
    QVERIFY(!id.isEmpty());
    const QJsonObject probeA = ann->next(), probeB = bob->next();
    QCOMPARE(probeA.value("t").toString(), QStringLiteral("probe"));
    QCOMPARE(probeA.value("id").toString(), id);
    QCOMPARE(probeA.value("role").toInt(), 1);
    QCOMPARE(probeB.value("role").toInt(), 2);
    QCOMPARE(probeA.value("udp_port").toInt(), udp());
    QVERIFY(probeA.value("token").toString() != probeB.value("token").toString());
    QCOMPARE(stat("probes"), 1);

    GamePort a(kHomeA), b(kHomeB);
    // The first probe punch is only seen; the probe_peer replies come once both sides have
    // punched.
    a.send(compact(punch(probeA.value("token").toString(), pair("192.168.1.20", 7000))), udp());
    QCOMPARE(a.next(), seen(a));
    QVERIFY(quiet(*ann));
    b.send(compact(punch(probeB.value("token").toString(), pair("192.168.2.20", 7000))), udp());
    QCOMPARE(b.next(), seen(b));
    QCOMPARE(ann->next(), (QJsonObject{{"t", "probe_peer"}, {"id", id}, {"public", pair(b.ip(), b.port())},
                                       {"local", pair("192.168.2.20", 7000)}, {"same_nat", false}}));
    QCOMPARE(bob->next(), (QJsonObject{{"t", "probe_peer"}, {"id", id}, {"public", pair(a.ip(), a.port())},
                                       {"local", pair("192.168.1.20", 7000)}, {"same_nat", false}}));
    // A probe token is no match token: no "peer".
    QVERIFY(quiet(*ann));
}

void TestPunchBoard::probesExpireAndEndWithTheirPlayers()
{
    auto ann = player(QStringLiteral("Ann"), kHomeA);
    auto bob = player(QStringLiteral("Bob"), kHomeA);
    QVERIFY(ann && bob);
    PunchBoard& board = m_server->punchBoard();
    // Null connections start nothing and return an empty id.
    QVERIFY(!board.startProbe(nullptr, nullptr).size());
    const QList<ClientConnection*> connections = m_server->connections();
    QCOMPARE(connections.size(), 2);
    const QString first = board.startProbe(connections[0], connections[1]);
    QVERIFY(!first.isEmpty());
    const QString token = ann->next().value("token").toString();
    QVERIFY(!bob->next().isEmpty());

    GamePort a;
    // One millisecond before the lifetime the token is still known and the punch is seen. At the
    // full lifetime it no longer is.
    m_now += PunchBoard::kProbeLifetimeMs - 1;
    a.send(compact(punch(token)), udp());
    QCOMPARE(a.next(), seen(a));
    m_now += 1;
    a.send(compact(punch(token)), udp());
    QVERIFY(a.quiet());
    QCOMPARE(stat("probes"), 0); // the control channel's "stats" looks after expired ones

    // One player in many probes: the oldest end, the table stays small.
    for (int i = 0; i < 3 * PunchBoard::kProbesPerConnection; ++i) {
        m_now += 1;
        QVERIFY(!board.startProbe(connections[0], connections[1]).isEmpty());
    }
    QCOMPARE(board.liveProbes(), PunchBoard::kProbesPerConnection);
    // A player who leaves ends every probe they were in.
    bob->socket().abort();
    QVERIFY(QTest::qWaitFor([&] { return board.liveProbes() == 0; }, 5000));
}

// Needs the event loop that QTEST_MAIN sets up, for the sockets and qWaitFor.
QTEST_MAIN(TestPunchBoard)
#include "tst_punch_board.moc"
