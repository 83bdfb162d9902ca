// SPDX-License-Identifier: MIT
// The relay client against a scripted responder on loopback, with a clock the test moves:
// challenges, error answers, silence and the switch to port 443, answers from another port,
// permission, channel and refreshes, ChannelData in both directions, release on stop, and
// owners that stop, restart or delete the client from inside its callbacks.
#include "net/peer/stun_codec.h"
#include "net/peer/turn_client.h"
#include "peer_test_main.h"
#include "scripted_stun_server.h"

#include <QNetworkDatagram>
#include <QSet>
#include <QTest>
#include <QUdpSocket>
#include <memory>

using namespace kq;
using kq::test::ScriptedStunServer;
using Received = ScriptedStunServer::Received;

namespace {

// The same expiry:match:role shape that RelayCredentials mints; the scripted server checks it as
// given.
const QByteArray kUser = "1767225600:m-17:1";
const QByteArray kPassword = "c2JuzuP7NVMwHWBvofVgNZj=";
const QByteArray kRealm = "torvak.test";

/// A client on a clock the test moves, with its callbacks recorded.
struct Harness
{
    // Milliseconds on the test's clock, which the client reads through the lambda below; only
    // advance and the tests move it.
    qint64 now = 1000;
    // Held by pointer so a callback can destroy the client by resetting it; code running after
    // such a callback must check it for null.
    std::unique_ptr<TurnClient> client;
    QStringList errors;
    // When each error arrived on the test clock, for checking retry timing.
    QList<qint64> errorTimes;
    int allocatedCalls = 0;
    int boundCalls = 0;
    QList<QByteArray> data;

    // The client gets a clock function returning now, so its retransmissions and refreshes follow
    // advance rather than wall time.
    Harness()
        : client(std::make_unique<TurnClient>([this] { return now; }))
    {
        client->onError = [this](const QString& text) {
            errors.append(text);
            errorTimes.append(now);
        };
        client->onAllocated = [this] { ++allocatedCalls; };
        client->onChannelBound = [this] { ++boundCalls; };
        client->onData = [this](const QByteArray& bytes) { data.append(bytes); };
    }

    // Starts with the fixed user and the given password, host and port; calling it again restarts
    // the same client.
    void start(quint16 port, const QByteArray& password = kPassword, const QString& host = QStringLiteral("127.0.0.1"))
    {
        client->start(host, port, QString::fromUtf8(kUser), QString::fromUtf8(password));
    }

    /// Moves the clock in steps of the client's tick, ticking after each.
    void advance(qint64 ms)
    {
        // An ms that is not a multiple of kTickMs is rounded up to the next whole tick.
        for (qint64 done = 0; done < ms; done += TurnClient::kTickMs) {
            now += TurnClient::kTickMs;
            // A callback run by the previous tick may have reset the client.
            if (client)
                client->retransmitTick();
        }
    }
};

// Transaction IDs of the recorded requests in arrival order, used to tell retransmissions, which
// repeat an ID, from new transactions.
QList<QByteArray> ids(const QList<Received>& list)
{
    QList<QByteArray> result;
    for (const Received& r : list)
        result.append(r.message->transactionId);
    return result;
}

// Counts bytes as the client's counters do: each datagram's size plus kDatagramOverhead.
qint64 wireBytes(const QList<QByteArray>& datagrams)
{
    qint64 total = 0;
    for (const QByteArray& d : datagrams)
        total += d.size() + TurnClient::kDatagramOverhead;
    return total;
}

qint64 wireBytes(const QList<Received>& datagrams)
{
    qint64 total = 0;
    for (const Received& r : datagrams)
        total += r.datagram.size() + TurnClient::kDatagramOverhead;
    return total;
}

// Payloads of every received datagram that parses as ChannelData, in arrival order; STUN requests
// are left out.
QList<QByteArray> channelPayloads(const ScriptedStunServer& server)
{
    QList<QByteArray> payloads;
    for (const Received& r : server.received) {
        if (const std::optional<stun::ChannelData> data = stun::parseChannelData(r.datagram))
            payloads.append(data->payload.toByteArray());
    }
    return payloads;
}

// The long-term key the client's signed requests must verify with for this user, realm and
// password.
QByteArray key()
{
    return stun::longTermKey(kUser, kRealm, kPassword);
}

/// Waits until the client has read every answer of the server (nothing left to retransmit).
bool drained(Harness& h, const ScriptedStunServer& server)
{
    // The client's received count catching up with everything the server sent means every answer
    // has been read.
    return QTest::qWaitFor([&] { return h.client->bytesReceived() == wireBytes(server.sent); });
}

/// Allocates through a well-behaved responder; the harness is allocated afterwards.
bool allocate(Harness& h, ScriptedStunServer& server)
{
    // serveTurn challenges with nonce-1 and then answers credentialed requests, as the two
    // Allocates in allocatesAfterTheChallenge show.
    server.serveTurn(kUser, kPassword, kRealm, "nonce-1");
    h.start(server.port());
    // Waits on the real event loop without moving the clock, so nothing is retransmitted
    // meanwhile.
    return QTest::qWaitFor([&] { return h.allocatedCalls == 1; });
}

// One script per row of challengeAndErrorAnswers, choosing how the server answers each request.
enum class Script { NoNonce, SameNonceAgain, FreshNonceForever, StaleForever, Quota, Utf8Reason, NoRelayed, Ipv6Relayed };

} // namespace

class TestTurnClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Port 3478 looks blocked to every client of this process (read once, at the first send).
        qputenv("KQ_TEST_RELAY_BLOCK", "3478");
    }

    void allocatesAfterTheChallenge()
    {
        ScriptedStunServer server;
        QVERIFY(server.listening());
        server.serveTurn(kUser, kPassword, kRealm, "nonce-1", 0x7F000001, 50001);
        Harness h;
        h.start(server.port());
        // start reports nothing synchronously, even before any answer.
        QCOMPARE(h.errors, QStringList());
        QTRY_COMPARE(h.allocatedCalls, 1);

        const QList<Received> allocates = server.requests(stun::Allocate);
        // One unauthenticated Allocate that is challenged and one answer carrying the credentials;
        // nothing is retransmitted while the clock stands still.
        QCOMPARE(allocates.size(), 2);
        const stun::Message& first = *allocates[0].message;
        const stun::Message& second = *allocates[1].message;
        // The first carries no credentials, the answer to the challenge carries them all.
        QCOMPARE(first.attribute(stun::RequestedTransport), stun::udpTransportValue());
        QCOMPARE(first.attribute(stun::Lifetime), stun::u32Value(600));
        QVERIFY(!first.attribute(stun::Username));
        QVERIFY(!first.attribute(stun::MessageIntegrity));
        QVERIFY(stun::verifyFingerprint(allocates[0].datagram));
        QCOMPARE(second.attribute(stun::RequestedTransport), stun::udpTransportValue());
        QCOMPARE(second.attribute(stun::Lifetime), stun::u32Value(600));
        QCOMPARE(second.attribute(stun::Username), kUser);
        QCOMPARE(second.attribute(stun::Realm), kRealm);
        QCOMPARE(second.attribute(stun::Nonce), QByteArray("nonce-1"));
        QVERIFY(stun::verifyMessageIntegrity(allocates[1].datagram, key()));
        QVERIFY(stun::verifyFingerprint(allocates[1].datagram));
        QCOMPARE(first.transactionId.size(), 12);
        // The credentialed re-send opens a new transaction instead of repeating the first.
        QVERIFY(first.transactionId != second.transactionId);

        QVERIFY(h.client->allocated());
        QVERIFY(!h.client->channelBound());
        QCOMPARE(h.client->relayedAddress(), QHostAddress(QStringLiteral("127.0.0.1")));
        QCOMPARE(h.client->relayedPort(), quint16(50001));
        QCOMPARE(h.client->serverPort(), server.port());
        // Both byte counters agree with what the server saw, overhead included.
        QCOMPARE(h.client->bytesSent(), wireBytes(server.received));
        QCOMPARE(h.client->bytesReceived(), wireBytes(server.sent));
        QCOMPARE(h.errors, QStringList());
    }

    void challengeAndErrorAnswers_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("sends");
        // sends is how many Allocates go out before the error; a 401 without NONCE leaves nothing
        // to retry with.
        QTest::newRow("401 without NONCE") << Script::NoNonce << "relay error 401 (Unauthorized)" << 1;
        // A repeated challenge with unchanged realm and nonce ends the attempt after two sends.
        QTest::newRow("401 again to the same realm and nonce")
            << Script::SameNonceAgain << "relay error 401 (Unauthorized)" << 2;
        // Fresh nonces are followed only until seven sends have been used.
        QTest::newRow("401 with a new nonce every time")
            << Script::FreshNonceForever << "relay error 401 (Unauthorized)" << 7;
        QTest::newRow("438 with a new nonce every time") << Script::StaleForever << "relay error 438 (Stale Nonce)" << 7;
        QTest::newRow("486") << Script::Quota << "relay error 486 (Allocation Quota Reached)" << 1;
        QTest::newRow("UTF-8 reason phrase") << Script::Utf8Reason << QString::fromUtf8("relay error 403 (Verboten \u00e4)") << 1;
        // A success lacking XOR-RELAYED-ADDRESS fails the same way as one whose address is
        // unusable.
        QTest::newRow("success without a relayed address") << Script::NoRelayed << "no relayed address" << 1;
        QTest::newRow("IPv6 relayed address") << Script::Ipv6Relayed << "no relayed address" << 1;
    }
    void challengeAndErrorAnswers()
    {
        QFETCH(Script, script);
        QFETCH(QString, error);
        QFETCH(int, sends);
        ScriptedStunServer server;
        int answers = 0;
        server.onRequest = [&](const Received& r) {
            ++answers;
            // answers counts requests, so successive challenges carry nonce-1, nonce-2 and so on.
            const QByteArray fresh = "nonce-" + QByteArray::number(answers);
            switch (script) {
            case Script::NoNonce:
                server.reply(r, ScriptedStunServer::error(r, 401, "Unauthorized", kRealm));
                break;
            case Script::SameNonceAgain:
                server.reply(r, ScriptedStunServer::error(r, 401, "Unauthorized", kRealm, QByteArray("nonce-1")));
                break;
            case Script::FreshNonceForever:
                server.reply(r, ScriptedStunServer::error(r, 401, "Unauthorized", kRealm, fresh));
                break;
            case Script::StaleForever:
                server.reply(r, ScriptedStunServer::error(r, 438, "Stale Nonce", kRealm, fresh));
                break;
            case Script::Quota:
                server.reply(r, ScriptedStunServer::error(r, 486, "Allocation Quota Reached"));
                break;
            case Script::Utf8Reason:
                server.reply(r, ScriptedStunServer::error(r, 403, "Verboten \xc3\xa4"));
                break;
            case Script::NoRelayed:
                server.reply(r, ScriptedStunServer::success(r));
                break;
            case Script::Ipv6Relayed: {
                QByteArray attributes;
                // An XOR-RELAYED-ADDRESS of the IPv6 family, which the IPv4-only client cannot
                // use.
                stun::appendAttribute(attributes, stun::XorRelayedAddress,
                                      QByteArray::fromHex("0002a147 0113a9fa a5d3f179 bc25f4b5 bed2b9d9"));
                server.reply(r, ScriptedStunServer::success(r, attributes));
                break;
            }
            }
        };
        Harness h;
        h.start(server.port());
        // QTRY waits on the event loop for the single error without moving the test clock.
        QTRY_COMPARE(h.errors, QStringList{error});
        QCOMPARE(server.count(stun::Allocate), sends);
        // Every re-send after a challenge is a new transaction.
        const QList<QByteArray> sent = ids(server.requests(stun::Allocate));
        QCOMPARE(QSet<QByteArray>(sent.begin(), sent.end()).size(), sends);
        QVERIFY(!h.client->allocated());
        QVERIFY(!h.client->running());
        // Nothing more goes out after the failure.
        h.advance(5000);
        QTest::qWait(20);
        QCOMPARE(server.count(stun::Allocate), sends);
        QCOMPARE(h.errors.size(), 1);
    }

    void staleNonceKeepsTheSendCount()
    {
        ScriptedStunServer server;
        int answers = 0;
        // Challenges once with nonce-1, answers the credentialed request with 438, a new nonce and
        // no REALM, then leaves the third request unanswered.
        server.onRequest = [&](const Received& r) {
            ++answers;
            if (answers == 1)
                server.reply(r, ScriptedStunServer::error(r, 401, "Unauthorized", kRealm, QByteArray("nonce-1")));
            else if (answers == 2)
                server.reply(r, ScriptedStunServer::error(r, 438, "Stale Nonce", std::nullopt, QByteArray("nonce-2")));
            // then silence
        };
        Harness h;
        h.start(server.port());
        QTRY_COMPARE(server.count(stun::Allocate), 3);
        const QList<Received> allocates = server.requests(stun::Allocate);
        // The stale-nonce answer replaces only the nonce; the realm of the first challenge is
        // kept.
        QCOMPARE(allocates[2].message->attribute(stun::Nonce), QByteArray("nonce-2"));
        QCOMPARE(allocates[2].message->attribute(stun::Realm), kRealm);
        QVERIFY(stun::verifyMessageIntegrity(allocates[2].datagram, key()));
        // A re-send after 438 is a new transaction, as after 401.
        QVERIFY(allocates[1].message->transactionId != allocates[2].message->transactionId);

        // Three sends are used up: four more, then the failure. Something was heard, so no 443.
        const qint64 startedAt = h.now;
        // Small steps with event processing let the server record each retransmission as it goes
        // out; the ten-second bound ends the loop if no error comes.
        while (h.errors.isEmpty() && h.now - startedAt < 10000) {
            h.advance(100);
            QCoreApplication::processEvents();
        }
        QCOMPARE(h.errors, QStringList{QStringLiteral("the relay server does not answer")});
        QTRY_COMPARE(server.count(stun::Allocate), 7);
        // The third request went out at startedAt and was repeated four times 500 ms apart; the
        // failure follows 500 ms after the last, 5 * 500 = 2500 ms.
        QCOMPARE(h.errorTimes.first() - startedAt, qint64(5 * 500));
        const QList<QByteArray> sent = ids(server.requests(stun::Allocate));
        // Sends three to seven share the third's ID: retransmissions reuse the transaction.
        QCOMPARE(sent.mid(2), QList<QByteArray>(5, sent[2]));
    }

    void silentServerFailsAfterThe443Series()
    {
        ScriptedStunServer server;
        // A second silent responder on port 443, there only to count what arrives.
        ScriptedStunServer port443(443);
        Harness h;
        const qint64 startedAt = h.now;
        h.start(server.port());
        QTRY_COMPARE(server.count(stun::Allocate), 1);
        // No events are processed in this loop, so the responders record the sends only once QTRY
        // runs the event loop below.
        while (h.errors.isEmpty() && h.now - startedAt < 20000)
            h.advance(100);
        QCOMPARE(h.errors, QStringList{QStringLiteral("the relay server does not answer")});
        // 3 sends 500 ms apart on the given port, then 7 on port 443, the last one 500 ms old.
        QCOMPARE(h.errorTimes.first() - startedAt, qint64(5000));
        QTRY_COMPARE(server.count(stun::Allocate), 3);
        const QList<QByteArray> sent = ids(server.requests(stun::Allocate));
        // Every send on the given port repeats one transaction.
        QCOMPARE(sent, QList<QByteArray>(3, sent[0]));
        if (!port443.listening())
            QSKIP("port 443 cannot be bound here (no network namespace of its own)");
        QTRY_COMPARE(port443.count(stun::Allocate), 7);
        // The switch to 443 keeps that same transaction ID.
        QCOMPARE(ids(port443.requests(stun::Allocate)), QList<QByteArray>(7, sent[0]));
    }

    void blockedPortSwitchesTo443()
    {
        ScriptedStunServer blocked(3478);
        ScriptedStunServer port443(443);
        // Both fixed ports must be bound, so the test is skipped where they cannot be.
        if (!blocked.listening() || !port443.listening())
            QSKIP("ports 3478 and 443 cannot be bound here (no network namespace of its own)");
        blocked.serveTurn(kUser, kPassword, kRealm, "nonce-1");
        port443.serveTurn(kUser, kPassword, kRealm, "nonce-1");
        Harness h;
        // KQ_TEST_RELAY_BLOCK makes the client treat 3478 as blocked, so the responder listening
        // there receives nothing.
        h.start(3478);
        // The sends at 0, 500 and 1000 ms have all gone to 3478.
        h.advance(1000);
        QCOMPARE(port443.received.size(), 0);
        h.advance(500); // the fourth send goes to 443
        QTRY_COMPARE(h.allocatedCalls, 1);
        QCOMPARE(h.client->serverPort(), quint16(443));
        QCOMPARE(blocked.received.size(), 0);
        // On 443 the usual pair: the unauthenticated Allocate and its answer to the challenge.
        QCOMPARE(port443.count(stun::Allocate), 2);
        QCOMPARE(h.errors, QStringList());
    }

    void answersFromAnotherPortMoveTheServerPort()
    {
        ScriptedStunServer server;
        const QByteArray serverKey = key();
        // Challenges and the allocation answer come from the server's second port; other requests
        // are answered from the usual one.
        server.onRequest = [&](const Received& r) {
            if (!stun::verifyMessageIntegrity(r.datagram, serverKey))
                server.replyFromOtherPort(r, ScriptedStunServer::error(r, 401, "Unauthorized", kRealm, QByteArray("n")));
            else if (r.message->type == stun::Allocate)
                server.replyFromOtherPort(r, ScriptedStunServer::allocated(r, 0x7F000001, 50002));
            else
                server.reply(r, ScriptedStunServer::success(r));
        };
        Harness h;
        h.start(server.port());
        QTRY_COMPARE(h.allocatedCalls, 1);
        // An answer from another port makes that port the server port for later requests.
        QCOMPARE(h.client->serverPort(), server.otherPort());
        // setPeer after the allocation sends CreatePermission and ChannelBind at once.
        h.client->setPeer(QStringLiteral("127.0.0.1"), 40000);
        QTRY_COMPARE(server.count(stun::ChannelBind), 1);
        QCOMPARE(server.requests(stun::CreatePermission).first().toPort, server.otherPort());
        QCOMPARE(server.requests(stun::ChannelBind).first().toPort, server.otherPort());
    }

    void permissionChannelAndData()
    {
        ScriptedStunServer server;
        // While true, ChannelBind requests are kept unanswered in heldBinds so the unbound state
        // can be checked.
        bool holdChannelBind = true;
        QList<Received> heldBinds;
        const QByteArray serverKey = key();
        server.onRequest = [&](const Received& r) {
            if (!stun::verifyMessageIntegrity(r.datagram, serverKey))
                server.reply(r, ScriptedStunServer::error(r, 401, "Unauthorized", kRealm, QByteArray("n")));
            else if (r.message->type == stun::Allocate)
                server.reply(r, ScriptedStunServer::allocated(r, 0x7F000001, 50003));
            else if (r.message->type == stun::ChannelBind && holdChannelBind)
                heldBinds.append(r);
            else
                server.reply(r, ScriptedStunServer::success(r));
        };
        Harness h;
        h.start(server.port());
        // Given before the allocation, the peer is kept, and its permission and binding follow
        // once the allocation succeeds.
        h.client->setPeer(QStringLiteral("127.0.0.1"), 40001); // before the allocation
        QTRY_COMPARE(h.allocatedCalls, 1);
        QTRY_COMPARE(heldBinds.size(), 1);
        // Only one CreatePermission, although the binding is still unconfirmed.
        QCOMPARE(server.count(stun::CreatePermission), 1);

        const Received permission = server.requests(stun::CreatePermission).first();
        const std::optional<stun::Address> peer = stun::decodeXorAddress(*permission.message->attribute(stun::XorPeerAddress));
        QVERIFY(peer);
        QCOMPARE(peer->ipv4, 0x7F000001u);
        QCOMPARE(peer->port, quint16(40001));
        QVERIFY(stun::verifyMessageIntegrity(permission.datagram, serverKey));
        const Received& bind = heldBinds.first();
        // The first channel number the client uses is 0x4000.
        QCOMPARE(bind.message->attribute(stun::ChannelNumber), stun::channelNumberValue(0x4000));
        // Permission and binding name the same peer address bytes.
        QCOMPARE(bind.message->attribute(stun::XorPeerAddress), permission.message->attribute(stun::XorPeerAddress));
        QVERIFY(stun::verifyMessageIntegrity(bind.datagram, serverKey));

        // Before the binding is confirmed, data is dropped.
        h.client->send("early");
        // The owner hears of the binding only once the server confirms it; the dropped data is
        // absent from the payloads checked below.
        QCOMPARE(h.boundCalls, 0);
        // From here the handler answers binds itself; the held one is answered by hand next.
        holdChannelBind = false;
        server.reply(bind, ScriptedStunServer::success(bind));
        QTRY_COMPARE(h.boundCalls, 1);
        QVERIFY(h.client->channelBound());

        const qint64 sentBefore = h.client->bytesSent();
        h.client->send("hello");
        // An empty payload still goes out as a bare four-byte ChannelData header.
        h.client->send(QByteArray());
        h.client->send("1234");
        QTRY_COMPARE(channelPayloads(server), (QList<QByteArray>{"hello", QByteArray(), "1234"}));
        // Four payload bytes need no padding: header plus payload make 8 bytes.
        QCOMPARE(server.received.last().datagram, QByteArray("\x40\x00\x00\x04" "1234", 8));
        // Five payload bytes get three padding bytes: 4 + 5 + 3 = 12.
        QCOMPARE(server.received.at(server.received.size() - 3).datagram,
                 QByteArray("\x40\x00\x00\x05" "hello\0\0\0", 12));
        // The three datagrams are 12, 4 and 8 bytes, plus 28 bytes of overhead each.
        QCOMPARE(h.client->bytesSent() - sentBefore, qint64(12 + 4 + 8 + 3 * 28));

        // A new peer after the allocation is granted and bound at once; the channel is unbound
        // until the server confirms.
        h.client->setPeer(QHostAddress(QStringLiteral("::ffff:127.0.0.1")), 40002);
        QVERIFY(!h.client->channelBound());
        QTRY_COMPARE(server.count(stun::ChannelBind), 2);
        // A new peer's binding does call onChannelBound again, unlike a renewal.
        QTRY_COMPARE(h.boundCalls, 2);
        const std::optional<stun::Address> second =
            stun::decodeXorAddress(*server.requests(stun::CreatePermission).last().message->attribute(stun::XorPeerAddress));
        QCOMPARE(second->port, quint16(40002));
        QCOMPARE(second->ipv4, 0x7F000001u);
    }

    void refreshesEvery240Seconds()
    {
        ScriptedStunServer server;
        Harness h;
        QVERIFY(allocate(h, server));
        // With a bound channel the refresh round covers CreatePermission and ChannelBind as well.
        h.client->setPeer(QStringLiteral("127.0.0.1"), 40003);
        QTRY_COMPARE(h.boundCalls, 1);
        const qsizetype before = server.received.size();

        // Just short of kRefreshMs; the real wait lets anything sent arrive.
        h.advance(TurnClient::kRefreshMs - 100);
        QTest::qWait(20);
        QCOMPARE(server.received.size(), before); // nothing is due before 240 s

        h.advance(100);
        // At kRefreshMs the allocation, the permission and the channel binding are all renewed.
        QTRY_COMPARE(server.count(stun::Refresh), 1);
        QTRY_COMPARE(server.count(stun::CreatePermission), 2);
        QTRY_COMPARE(server.count(stun::ChannelBind), 2);
        const Received refresh = server.requests(stun::Refresh).first();
        QCOMPARE(refresh.message->attribute(stun::Lifetime), stun::u32Value(600));
        QVERIFY(stun::verifyMessageIntegrity(refresh.datagram, key()));
        // Waits until every answer is read before checking the callback count.
        QVERIFY(drained(h, server));
        QCOMPARE(h.boundCalls, 1); // a renewed binding is no news for the owner

        // The next round comes kRefreshMs after the previous one.
        h.advance(TurnClient::kRefreshMs);
        QTRY_COMPARE(server.count(stun::Refresh), 2);
        QTRY_COMPARE(server.count(stun::ChannelBind), 3);
        QCOMPARE(h.errors, QStringList());
    }

    void unansweredRefreshStopsTheClient()
    {
        ScriptedStunServer server;
        Harness h;
        QVERIFY(allocate(h, server));
        // With no handler the server records requests but never answers.
        server.onRequest = nullptr; // silent from now on
        h.advance(TurnClient::kRefreshMs);
        QTRY_COMPARE(server.count(stun::Refresh), 1);
        // Seven sends 500 ms apart span 3000 ms after the first, so no error yet.
        h.advance(3000);
        QCOMPARE(h.errors, QStringList());
        // The failure comes 500 ms after the seventh send.
        h.advance(500);
        QCOMPARE(h.errors, QStringList{QStringLiteral("the relay server stopped answering")});
        // Seven sends of the refresh, then the release that goes with every stop.
        QTRY_COMPARE(server.count(stun::Refresh), 8);
        QCOMPARE(server.requests(stun::Refresh).last().message->attribute(stun::Lifetime), stun::u32Value(0));
        QVERIFY(!h.client->allocated());
    }

    void channelDataFromTheServer()
    {
        ScriptedStunServer server;
        Harness h;
        QVERIFY(allocate(h, server));
        // The port the client sends from, taken from the last datagram the server got; the
        // stranger below aims at it.
        const quint16 clientPort = server.received.last().fromPort;
        const qint64 receivedBefore = h.client->bytesReceived();

        server.sendToClient(QByteArray::fromHex("40000005") + "hello" + QByteArray(3, '\0'));
        server.sendToClient(QByteArray::fromHex("40010002") + "no");        // another channel
        server.sendToClient(QByteArray::fromHex("40000009") + "short");     // longer than the datagram
        server.sendToClient(QByteArray::fromHex("400000"));                 // too short for anything
        server.sendToClient(QByteArray::fromHex("0101000c") + "not a stun message");
        QUdpSocket stranger;
        QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        stranger.writeDatagram(QByteArray::fromHex("40000004") + "evil", QHostAddress::LocalHost, clientPort);
        server.sendToClient(QByteArray::fromHex("40000003") + "end" + QByteArray(1, '\0'));

        // Only the two well-formed datagrams on channel 0x4000 from the server reach onData, in
        // order.
        QTRY_COMPARE(h.data, (QList<QByteArray>{"hello", "end"}));
        // Everything from the server counts; the stranger's datagram does not.
        const qint64 fromServer = 12 + 6 + 9 + 3 + 22 + 8 + 6 * TurnClient::kDatagramOverhead;
        QCOMPARE(h.client->bytesReceived() - receivedBefore, fromServer);
        QCOMPARE(h.errors, QStringList());
    }

    void stopReleasesAnAuthenticatedAllocation()
    {
        ScriptedStunServer server;
        Harness h;
        QVERIFY(allocate(h, server));
        // stop clears the state at once, without waiting for the release to be answered.
        h.client->stop();
        QVERIFY(!h.client->allocated());
        QVERIFY(!h.client->running());
        // The release is a single Refresh with LIFETIME 0, signed with the allocation's
        // credentials.
        QTRY_COMPARE(server.count(stun::Refresh), 1);
        const Received release = server.requests(stun::Refresh).first();
        QCOMPARE(release.message->attribute(stun::Lifetime), stun::u32Value(0));
        QCOMPARE(release.message->attribute(stun::Username), kUser);
        QVERIFY(stun::verifyMessageIntegrity(release.datagram, key()));
        QVERIFY(stun::verifyFingerprint(release.datagram));
        // Untracked: nothing is retransmitted and nothing fails.
        h.advance(10000);
        QTest::qWait(20);
        QCOMPARE(server.count(stun::Refresh), 1);
        QCOMPARE(h.errors, QStringList());
    }

    void stopWithoutChallengeSendsNoRelease()
    {
        ScriptedStunServer server;
        // Every request gets an allocation at once, so the client never learns a realm or nonce.
        server.onRequest = [&](const Received& r) { server.reply(r, ScriptedStunServer::allocated(r, 0x7F000001, 50004)); };
        Harness h;
        h.start(server.port());
        QTRY_COMPARE(h.allocatedCalls, 1);
        const qint64 sent = h.client->bytesSent();
        // Without a challenge there is nothing to sign a release with, so stop sends nothing.
        h.client->stop();
        QCOMPARE(h.client->bytesSent(), sent);
        QCOMPARE(server.count(stun::Refresh), 0);
    }

    void failuresInsideStartAreQueued_data()
    {
        QTest::addColumn<QString>("host");
        // A name under the reserved .invalid domain does not resolve.
        QTest::newRow("unknown name") << QStringLiteral("no-such-relay.invalid");
        // An IPv6 address is refused the same way by the IPv4-only client.
        QTest::newRow("IPv6 only") << QStringLiteral("::1");
        // An empty host ends the same way.
        QTest::newRow("empty") << QString();
    }
    void failuresInsideStartAreQueued()
    {
        QFETCH(QString, host);
        Harness h;
        h.start(3479, kPassword, host);
        QCOMPARE(h.errors, QStringList()); // never from inside start()
        // The generous timeout covers a slow name lookup.
        QTRY_COMPARE_WITH_TIMEOUT(h.errors, QStringList{QStringLiteral("relay server not found")}, 30000);
        QVERIFY(!h.client->running());
    }

    void stopDropsAQueuedFailure()
    {
        Harness h;
        // The name lookup is still running when stop is called.
        h.start(3479, kPassword, QStringLiteral("no-such-relay.invalid"));
        h.client->stop();
        // Long enough for a queued failure to arrive had stop kept it.
        QTest::qWait(200);
        QCOMPARE(h.errors, QStringList());
    }

    void nameIsLookedUp()
    {
        ScriptedStunServer server;
        server.serveTurn(kUser, kPassword, kRealm, "nonce-1");
        Harness h;
        // localhost goes through the name lookup and must resolve to the loopback address the
        // server listens on.
        h.start(server.port(), kPassword, QStringLiteral("localhost"));
        QTRY_COMPARE_WITH_TIMEOUT(h.allocatedCalls, 1, 30000);
    }

    void ownerDeletesTheClientInTheRetransmissionLoop()
    {
        ScriptedStunServer server;
        Harness h;
        QVERIFY(allocate(h, server));
        server.onRequest = nullptr;
        h.client->setPeer(QStringLiteral("127.0.0.1"), 40005); // two requests that will both run out
        QTRY_COMPARE(server.count(stun::ChannelBind), 1);
        int calls = 0;
        // This handler destroys the client while retransmitTick is still walking its pending
        // requests.
        h.client->onError = [&](const QString&) {
            ++calls;
            h.client.reset();
        };
        // 4000 ms exceeds the 3500 ms that seven sends and the failure take, so both requests have
        // run out by then.
        h.advance(4000);
        // One error only: the second request's expiry must not be handled once the client is gone.
        QCOMPARE(calls, 1);
        QVERIFY(!h.client);
        QTest::qWait(20); // the socket's deferred deletion runs
    }

    void ownerDeletesTheClientWhileDatagramsWait()
    {
        ScriptedStunServer server;
        Harness h;
        QVERIFY(allocate(h, server));
        int calls = 0;
        // The first delivered datagram destroys the client while four more are still waiting to be
        // read.
        h.client->onData = [&](const QByteArray&) {
            ++calls;
            h.client.reset();
        };
        // Several datagrams queue up before the client reads the first.
        for (int i = 0; i < 5; ++i)
            server.sendToClient(QByteArray::fromHex("40000001") + "x" + QByteArray(3, '\0'));
        QTRY_COMPARE(calls, 1);
        // Any further datagram would be delivered within this pause had the client kept reading.
        QTest::qWait(50);
        QCOMPARE(calls, 1);
    }

    void ownerRestartsTheClientFromItsCallbacks()
    {
        ScriptedStunServer server;
        server.serveTurn(kUser, kPassword, kRealm, "nonce-1");
        Harness h;
        int restarts = 0;
        // The first allocation restarts the client from inside onAllocated; the second does not.
        h.client->onAllocated = [&] {
            ++h.allocatedCalls;
            if (restarts++ == 0)
                h.start(server.port());
        };
        h.start(server.port());
        // The restart from the callback stops the first allocation and runs a second one to
        // completion.
        QTRY_COMPARE(h.allocatedCalls, 2);
        QVERIFY(h.client->allocated());
        // The first allocation was released when the second start stopped it.
        QTRY_COMPARE(server.count(stun::Refresh), 1);
        QCOMPARE(server.requests(stun::Refresh).first().message->attribute(stun::Lifetime), stun::u32Value(0));

        // A failure whose owner starts again: the new start runs on.
        ScriptedStunServer refusing;
        // Every request is refused with 508, so the first Allocate already fails.
        refusing.onRequest = [&](const Received& r) { refusing.reply(r, ScriptedStunServer::error(r, 508, "Insufficient Capacity")); };
        h.client->onAllocated = [&] { ++h.allocatedCalls; };
        h.client->onError = [&](const QString& text) {
            h.errors.append(text);
            // Restarting from inside onError points the client at the working server; the failure
            // that called it must not undo that start.
            h.start(server.port());
        };
        h.start(refusing.port());
        // The third allocation is the one started inside onError.
        QTRY_COMPARE(h.allocatedCalls, 3);
        // Just the one error: the restarted run succeeds.
        QCOMPARE(h.errors, QStringList{QStringLiteral("relay error 508 (Insufficient Capacity)")});
    }

    void reusedClientStartsClean()
    {
        ScriptedStunServer server;
        Harness h;
        QVERIFY(allocate(h, server));
        h.client->setPeer(QStringLiteral("127.0.0.1"), 40006);
        QTRY_COMPARE(h.boundCalls, 1);
        // Moves the clock 100 s past the first allocation, so a timer left from it would fall due
        // inside the window checked below.
        h.advance(100000);

        h.start(server.port());
        // start clears the previous allocation and binding at once.
        QVERIFY(!h.client->allocated());
        QVERIFY(!h.client->channelBound());
        QTRY_COMPARE(h.allocatedCalls, 2);
        const qsizetype before = server.received.size();
        // The old peer is gone (no permission without a new setPeer), and the refresh times
        // count from the new allocation.
        h.advance(TurnClient::kRefreshMs - 100);
        QTest::qWait(20);
        // Nothing beyond the new allocation's own traffic before its refresh is due.
        QCOMPARE(server.received.size(), before);
        QCOMPARE(server.count(stun::CreatePermission), 1);
        h.advance(100);
        QTRY_COMPARE(server.count(stun::Refresh), 2); // the release of the first start, then this one
        // The refresh round sends no CreatePermission, since the old peer was dropped.
        QCOMPARE(server.count(stun::CreatePermission), 1);
    }

    void credentialsStayOutOfMessages()
    {
        // Static because a QtMessageHandler is a plain function pointer, so the lambda may not
        // capture.
        static QStringList messages;
        messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { messages.append(text); });
        {
            // The scope ends server and client, and whatever they log on destruction, before the
            // old handler is restored.
            ScriptedStunServer server;
            server.serveTurn(kUser, kPassword, kRealm, "nonce-1");
            Harness h;
            h.start(server.port());
            QTRY_COMPARE(h.allocatedCalls, 1);
            // Restarting with a wrong password makes a refused, credentialed exchange that ends in
            // an error.
            h.start(server.port(), "wrong-password");
            QTRY_COMPARE(h.errors.size(), 1);
            // The owner-visible error texts are checked along with the log messages.
            for (const QString& error : std::as_const(h.errors))
                messages.append(error);
        }
        qInstallMessageHandler(previous);
        const QByteArray secretKey = key();
        for (const QString& text : std::as_const(messages)) {
            QVERIFY(!text.contains(QString::fromUtf8(kPassword)));
            QVERIFY(!text.contains(QLatin1String("wrong-password")));
            QVERIFY(!text.contains(QString::fromUtf8(kUser)));
            // The hex form of the derived key must not appear either.
            QVERIFY(!text.contains(QString::fromLatin1(secretKey.toHex())));
        }
    }
};

KQ_PEER_TEST_MAIN(TestTurnClient)
#include "tst_turn_client.moc"
