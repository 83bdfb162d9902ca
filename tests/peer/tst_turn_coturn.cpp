// SPDX-License-Identifier: MIT
// The relay client against Debian's coturn on loopback, inside the test's own network namespace,
// with the shared-secret credentials the reference lobby server mints: two players allocate,
// bind each other and exchange 10,000 datagrams each way; wrong and expired credentials, a silent
// server, and port 3478 blocked with coturn also listening on 443.
#include "coturn_server.h"
#include "net/peer/turn_client.h"
#include "own_network.h"
#include "peer_test_main.h"
#include "relay_credentials.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QSet>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>
#include <memory>

using namespace kq;
using kq::test::CoturnServer;

namespace {

/// One player's relay client with its callbacks recorded.
struct Player
{
    TurnClient client;
    QStringList errors;
    bool allocated = false;
    bool bound = false;
    QList<QByteArray> received;

    Player()
    {
        client.onError = [this](const QString& text) { errors.append(text); };
        client.onAllocated = [this] { allocated = true; };
        client.onChannelBound = [this] { bound = true; };
        client.onData = [this](const QByteArray& bytes) { received.append(bytes); };
    }
};

QByteArray numbered(char sender, quint32 sequence)
{
    QByteArray payload(4, '\0');
    qToBigEndian(sequence, payload.data());
    payload.append(QByteArray(92, sender)); // a game datagram is about this size
    return payload;
}

/// Every sequence number 0 .. count-1 of the sender exactly once.
bool complete(const QList<QByteArray>& received, char sender, quint32 count)
{
    QSet<quint32> seen;
    for (const QByteArray& payload : received) {
        if (payload.size() != 96 || payload.at(4) != sender || payload.at(95) != sender)
            return false;
        seen.insert(qFromBigEndian<quint32>(payload.constData()));
    }
    return seen.size() == qsizetype(count) && qsizetype(count) == received.size() && !seen.contains(count);
}

} // namespace

class TestTurnCoturn : public QObject
{
    Q_OBJECT

    std::unique_ptr<CoturnServer> m_coturn;
    bool m_have443 = false;

    /// Starts coturn on 3478 with an auxiliary listener on 443 for the tests that need it.
    bool startCoturn()
    {
        if (m_coturn)
            return true;
        m_coturn = std::make_unique<CoturnServer>(CoturnServer::Options{3478, {443}, QStringLiteral("torvak.test")});
        QString error;
        if (!m_coturn->start(&error)) {
            // Port 443 may be refused where the test has no namespace of its own; 3478 suffices.
            m_coturn = std::make_unique<CoturnServer>(CoturnServer::Options{3478, {}, QStringLiteral("torvak.test")});
            QString second;
            if (!m_coturn->start(&second)) {
                qWarning("%s", qPrintable(second));
                m_coturn.reset();
                return false;
            }
            return true;
        }
        m_have443 = true;
        return true;
    }

    server::RelayGrant grant(const QString& match, int role, qint64 nowSeconds = QDateTime::currentSecsSinceEpoch()) const
    {
        const server::RelayCredentials minting(QStringLiteral("127.0.0.1"), 3478, m_coturn->secret(), 3600);
        return minting.mint(match, role, nowSeconds);
    }

    /// The coturn session ids whose log lines name the user.
    QStringList sessionsOf(const QString& user) const
    {
        QStringList sessions;
        for (const QString& line : m_coturn->logLines({QStringLiteral("user <%1>").arg(user)})) {
            const qsizetype at = line.indexOf(QLatin1String("session "));
            if (at >= 0) {
                const QString id = line.mid(at + 8, line.indexOf(u':', at) - at - 8);
                if (!sessions.contains(id))
                    sessions.append(id);
            }
        }
        return sessions;
    }

    /// The log lines of one session that contain the words.
    QStringList sessionLines(const QString& session, QStringList words) const
    {
        words.prepend(QStringLiteral("session %1:").arg(session));
        return m_coturn->logLines(words);
    }

    /// coturn's clock at the start of a log line: whole seconds since it started.
    static int logSecond(const QString& line) { return line.section(u':', 0, 0).toInt(); }

private slots:
    void initTestCase()
    {
        if (!test::inOwnNetworkNamespace())
            QSKIP("coturn runs only inside a network namespace of the test's own, which this system refuses");
        if (CoturnServer::program().isEmpty())
            QFAIL("coturn (turnserver) is not installed: run scripts/deps.sh");
    }

    void silentServerFailsInAboutFiveSeconds()
    {
        // A relay that reads everything and answers nothing, on its port and on 443.
        QUdpSocket silent;
        QVERIFY(silent.bind(QHostAddress::LocalHost, 0));
        QUdpSocket silent443;
        const bool have443 = silent443.bind(QHostAddress::LocalHost, 443);
        Player player;
        QElapsedTimer clock;
        clock.start();
        player.client.start(QStringLiteral("127.0.0.1"), silent.localPort(), QStringLiteral("u"), QStringLiteral("p"));
        QTRY_VERIFY_WITH_TIMEOUT(!player.errors.isEmpty(), 60000);
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(player.errors, QStringList{QStringLiteral("the relay server does not answer")});
        qInfo("silent relay given up after %lld ms", elapsed);
        QVERIFY2(elapsed >= 4900, qPrintable(QString::number(elapsed)));
        int heard = 0;
        while (silent.hasPendingDatagrams()) {
            silent.receiveDatagram();
            ++heard;
        }
        QCOMPARE(heard, 3);
        if (have443) {
            int heard443 = 0;
            while (silent443.hasPendingDatagrams()) {
                silent443.receiveDatagram();
                ++heard443;
            }
            QCOMPARE(heard443, 7);
        }
    }

    void twoPlayersRelayTenThousandDatagramsEachWay()
    {
        QVERIFY(startCoturn());
        const server::RelayGrant one = grant(QStringLiteral("m-relay-1"), 1);
        const server::RelayGrant two = grant(QStringLiteral("m-relay-1"), 2);
        Player a;
        Player b;
        QElapsedTimer allocation;
        allocation.start();
        a.client.start(one.host, one.port, one.user, one.cred);
        b.client.start(two.host, two.port, two.user, two.cred);
        QTRY_VERIFY_WITH_TIMEOUT(a.allocated && b.allocated, 20000);
        qInfo("both allocated after %lld ms", allocation.elapsed());
        QCOMPARE(a.errors, QStringList());
        QCOMPARE(b.errors, QStringList());
        QCOMPARE(a.client.relayedAddress(), QHostAddress(QStringLiteral("127.0.0.1")));
        QVERIFY(a.client.relayedPort() != 0 && a.client.relayedPort() != b.client.relayedPort());

        // Each is the other's peer, as the lobby server's "relay_peer" would tell them.
        a.client.setPeer(b.client.relayedAddress().toString(), b.client.relayedPort());
        b.client.setPeer(a.client.relayedAddress().toString(), a.client.relayedPort());
        QTRY_VERIFY_WITH_TIMEOUT(a.bound && b.bound, 20000);

        constexpr quint32 kCount = 10000;
        constexpr quint32 kBatch = 50; // in flight at once each way, well inside the socket buffers
        for (quint32 first = 0; first < kCount; first += kBatch) {
            for (quint32 i = first; i < first + kBatch; ++i) {
                a.client.send(numbered('a', i));
                b.client.send(numbered('b', i));
            }
            const qsizetype want = first + kBatch;
            QTRY_VERIFY_WITH_TIMEOUT(a.received.size() >= want && b.received.size() >= want, 20000);
        }
        QTest::qWait(100); // a duplicate would show up now
        QVERIFY(complete(b.received, 'a', kCount));
        QVERIFY(complete(a.received, 'b', kCount));
        QCOMPARE(a.errors, QStringList());
        QCOMPARE(b.errors, QStringList());
        // Each datagram counts its size plus 28 bytes: 100 bytes of ChannelData each way.
        QVERIFY(a.client.bytesSent() >= qint64(kCount) * (100 + 28));
        QVERIFY(a.client.bytesReceived() >= qint64(kCount) * (100 + 28));

        // What coturn saw of each player, in one session each: the challenge, then Allocate,
        // CreatePermission and ChannelBind under the player's name.
        QStringList sessions;
        for (const server::RelayGrant* g : {&one, &two}) {
            const QStringList own = sessionsOf(g->user);
            QCOMPARE(own.size(), 1);
            const QString session = own.first();
            sessions.append(session);
            QCOMPARE(sessionLines(session, {QStringLiteral("user <>"), QStringLiteral("error 401")}).size(), 1);
            for (const char* request : {"ALLOCATE", "CREATE_PERMISSION", "CHANNEL_BIND"}) {
                const QString processed = QStringLiteral("incoming packet %1 processed, success").arg(QLatin1String(request));
                QVERIFY2(!sessionLines(session, {QStringLiteral("user <%1>").arg(g->user), processed}).isEmpty(),
                         qPrintable(g->user + u' ' + processed));
            }
            QVERIFY(sessionLines(session, {QStringLiteral("closed")}).isEmpty());
        }

        // Stopping releases both allocations at once with a refresh of lifetime 0; coturn then
        // closes the sessions (left alone it would keep them for the 600 s of their lifetime).
        QElapsedTimer closing;
        closing.start();
        a.client.stop();
        b.client.stop();
        for (const QString& session : std::as_const(sessions))
            QTRY_VERIFY_WITH_TIMEOUT(!sessionLines(session, {QStringLiteral("closed")}).isEmpty(), 10000);
        qInfo("both sessions closed %lld ms after the stop", closing.elapsed());
        for (const QString& session : std::as_const(sessions)) {
            const QStringList released = sessionLines(session, {QStringLiteral("refreshed"), QStringLiteral("lifetime=0")});
            QCOMPARE(released.size(), 1);
            const QString closed = sessionLines(session, {QStringLiteral("closed")}).first();
            // Whole seconds of coturn's clock: 1 when the close came within a second, give or
            // take the tick of that clock.
            QVERIFY2(logSecond(closed) - logSecond(released.first()) <= 2, qPrintable(released.first() + u'\n' + closed));
        }
    }

    void wrongCredentialFails()
    {
        QVERIFY(startCoturn());
        const server::RelayGrant one = grant(QStringLiteral("m-relay-2"), 1);
        Player player;
        player.client.start(one.host, one.port, one.user, QStringLiteral("bm90IHRoZSBjcmVkZW50aWFs"));
        QTRY_VERIFY_WITH_TIMEOUT(!player.errors.isEmpty(), 20000);
        QCOMPARE(player.errors, QStringList{QStringLiteral("relay error 401 (Unauthorized)")});
        // coturn answered every Allocate of this client in one session: at most 8 of them.
        const QStringList own = sessionsOf(one.user);
        QCOMPARE(own.size(), 1);
        const QStringList answered = sessionLines(own.first(), {QStringLiteral("incoming packet")});
        qInfo("coturn answered %lld Allocate requests", static_cast<long long>(answered.size()));
        QVERIFY(!answered.isEmpty());
        QVERIFY(answered.size() <= 8);
        for (const QString& line : answered)
            QVERIFY2(line.contains(QLatin1String("error 401")), qPrintable(line));
        QVERIFY(sessionLines(own.first(), {QStringLiteral("success")}).isEmpty());
    }

    void expiredCredentialFails()
    {
        QVERIFY(startCoturn());
        const server::RelayGrant old = grant(QStringLiteral("m-relay-3"), 2, QDateTime::currentSecsSinceEpoch() - 7200);
        Player player;
        player.client.start(old.host, old.port, old.user, old.cred);
        QTRY_VERIFY_WITH_TIMEOUT(!player.errors.isEmpty(), 20000);
        QCOMPARE(player.errors, QStringList{QStringLiteral("relay error 401 (Unauthorized)")});
    }

    void blocked3478LandsOn443()
    {
        if (qEnvironmentVariableIntValue("KQ_TEST_RELAY_BLOCK") != 3478)
            QSKIP("runs as tst_turn_coturn_blocked, with KQ_TEST_RELAY_BLOCK=3478");
        QVERIFY(startCoturn());
        if (!m_have443)
            QSKIP("coturn cannot listen on port 443 here");
        const server::RelayGrant one = grant(QStringLiteral("m-relay-4"), 1);
        Player player;
        player.client.start(one.host, 3478, one.user, one.cred);
        QTRY_VERIFY_WITH_TIMEOUT(player.allocated, 20000);
        QCOMPARE(player.client.serverPort(), quint16(443));
        QCOMPARE(player.errors, QStringList());
        // coturn tells the listener of the session when it closes it.
        const QStringList own = sessionsOf(one.user);
        QCOMPARE(own.size(), 1);
        player.client.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!sessionLines(own.first(), {QStringLiteral("closed")}).isEmpty(), 10000);
        const QString closed = sessionLines(own.first(), {QStringLiteral("closed")}).first();
        QVERIFY2(closed.contains(QLatin1String("local 127.0.0.1:443,")), qPrintable(closed));
    }

    void cleanupTestCase()
    {
        m_coturn.reset();
    }
};

KQ_PEER_TEST_MAIN(TestTurnCoturn)
#include "tst_turn_coturn.moc"
