// SPDX-License-Identifier: MIT
// Matchmaking on a live server on loopback with plain launcher stand-ins: the search and its
// answers, the pairing messages, the ping gate, the offer with accept, decline, timeout and
// leaving, the test switches, and players who repeat themselves. Time is the test's own clock.
#include "control_channel.h"
#include "lobby_server.h"
#include "matchmaker.h"
#include "test_client.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <memory>

using namespace kq::server;

namespace {
/// "error:<code>" for errors, else the type.
QString kind(const QJsonObject& m)
{
    const QString t = m.value("t").toString();
    // Non-error messages map to their "t" value, while an error folds its "msg" in, so
    // {"t":"error","msg":"login first"} becomes "error:login first" and a whole reply can be
    // compared as one string.
    return t == QLatin1String("error") ? QStringLiteral("error:") + m.value("msg").toString() : t;
}

// Builds the profile every player sends after login; the fixed char 5 and costume 1 are the values
// pairingAndBothAccept later finds in the lobby and start messages, and side decides which of two
// paired players hosts.
QJsonObject profile(int side, bool voice = false, const QString& region = QStringLiteral("EU"))
{
    return QJsonObject{{"t", "profile"}, {"char", 5},       {"costume", 1},     {"custom", ""},
                       {"side", side},   {"region", region}, {"region_lock", false}, {"strict", false},
                       {"wifi", false},  {"no_wifi", false}, {"voice", voice}};
}
} // namespace

// Each private slot is one test; QtTest calls init before and cleanup after every one of them, so
// each test starts with a fresh server and an empty transcript.
class TestMatchmaking : public QObject
{
    Q_OBJECT
private slots:
    // Starts the server with the ping gate off; the ping tests call startServer(true) again, which
    // replaces this server.
    void init();
    // Destroys the server before deleting the transcript, so transcriptHasTheMatchmaking reads
    // only lines written during its own test.
    void cleanup();

    void searchNeedsALoginAndRankedAnAccount();
    void cancelAndLeaveWhileQueued();
    void pairingAndBothAccept();
    void declinePutsTheOtherBack();
    void offerTimeout();
    void leaveDuringTheOffer();
    void disconnectDuringTheOffer();
    void pingGate();
    void pingTooHighSendsBothBack();
    void silentPingReport();
    void unansweredOffers();
    void sameNetworkRankedIsRefused();
    void repeatedMessagesCostNothing();
    void transcriptHasTheMatchmaking();

private:
    void startServer(bool pingGate);
    std::unique_ptr<TestClient> player(const QString& name, int side, bool account = false, bool voice = false);
    /// The kinds of the next n messages.
    QStringList next(TestClient& c, int n);
    /// Pairs two casual players without the ping gate; both stand at the offer.
    void pairAtOffer(TestClient& a, TestClient& b, QString* matchId, QString* tokenOfA = nullptr);
    // True when nothing arrives within 150 ms, so it proves silence only for that window, not
    // forever.
    bool quiet(TestClient& c) { return !QTest::qWaitFor([&] { return c.hasPending(); }, 150); }
    // The matchmaker reads m_now through the clock installed in startServer; tick is called right
    // after the change so it acts on the new time at once and the test can check the effect.
    void advance(qint64 ms)
    {
        m_now += ms;
        m_server->matchmaker().tick();
    }

    // One temporary directory for the whole run; each test gets its own data subfolder inside it,
    // while the transcript file is shared and removed in cleanup.
    QTemporaryDir m_dir;
    std::unique_ptr<LobbyServer> m_server;
    // Test time in milliseconds, as advance(15000) against the 15 "seconds" of an offer shows; it
    // is never reset between tests, so only differences between readings matter.
    qint64 m_now = 1000000;
};

void TestMatchmaking::init()
{
    QVERIFY(m_dir.isValid());
    startServer(false);
}

void TestMatchmaking::cleanup()
{
    m_server.reset();
    QFile::remove(m_dir.filePath("transcript.jsonl"));
}

void TestMatchmaking::startServer(bool pingGate)
{
    // Drops any running server first, so a second call inside a test ends the server that init
    // started before the new one is built.
    m_server.reset();
    ServerOptions o;
    // Port 0 on both sockets lets the system pick free ports; the tests read them back through
    // port() and udpPort().
    o.port = 0;
    o.udpPort = 0;
    o.plain = true;
    // These tests repeat messages on purpose; the rate limits have tests of their own.
    o.messageBurst = 100000;
    o.byteBurst = 1 << 30;
    // The folder is named after the running test, so accounts registered in one test are absent in
    // the others; the two startServer calls within one ping test share the same folder.
    o.dataDir = m_dir.filePath(QStringLiteral("data%1").arg(QTest::currentTestFunction()));
    o.transcriptPath = m_dir.filePath("transcript.jsonl");
    o.hashOps = 1;
    o.hashMemory = 8192;
    o.pingGate = pingGate;
    m_server = std::make_unique<LobbyServer>(o);
    QString error;
    // On failure the server's error text becomes the failure message.
    QVERIFY2(m_server->start(&error), qPrintable(error));
    // Installed after start; the lambda captures this, so every timeout the matchmaker measures
    // follows m_now and advance() alone moves it.
    m_server->matchmaker().setClock([this] { return m_now; });
}

// Returns nullptr when the connection, the hello or the login fails, which is why every caller
// checks the pointer with QVERIFY.
std::unique_ptr<TestClient> TestMatchmaking::player(const QString& name, int side, bool account, bool voice)
{
    auto c = std::make_unique<TestClient>(m_server->port());
    // Each player sends its own machine string built from its name, although all players connect
    // from loopback.
    if (!c->ready() || c->hello(QStringLiteral("machine-") + name).value("t") != QLatin1String("welcome"))
        return nullptr;
    // Registration uses one shared password; without an account the player logs in as a guest, and
    // both paths must answer "account".
    if (account)
        c->send(QJsonObject{{"t", "register"}, {"name", name}, {"password", "secret1"}});
    else
        c->send(QJsonObject{{"t", "guest"}, {"name", name}});
    if (c->next().value("t") != QLatin1String("account"))
        return nullptr;
    // The profile gets no answer read here; in every test the first message read after this is the
    // reply to the player's own search.
    c->send(profile(side, voice));
    return c;
}

// Each message is awaited for up to 5000 ms, so a missing message makes the comparison fail
// instead of hanging the test.
QStringList TestMatchmaking::next(TestClient& c, int n)
{
    QStringList kinds;
    for (int i = 0; i < n; ++i)
        kinds << kind(c.next(5000));
    return kinds;
}

void TestMatchmaking::pairAtOffer(TestClient& a, TestClient& b, QString* matchId, QString* tokenOfA)
{
    // Ann's "queued" is read before Bob searches, so she is alone in the queue and the pairing
    // happens the moment Bob joins; with the gate off each side then gets lobby, start and confirm
    // in that order.
    a.send(QJsonObject{{"t", "quick"}});
    QCOMPARE(next(a, 1), QStringList{"queued"});
    b.send(QJsonObject{{"t", "quick"}});
    QCOMPARE(next(b, 1), QStringList{"queued"});
    QCOMPARE(next(a, 1), QStringList{"lobby"});
    const QJsonObject start = a.next();
    QCOMPARE(kind(start), QStringLiteral("start"));
    // The token comes from "start", not "confirm", because only "start" carries it;
    // unansweredOffers uses it for the UDP punch.
    if (tokenOfA)
        *tokenOfA = start.value("token").toString();
    const QJsonObject confirm = a.next();
    QCOMPARE(kind(confirm), QStringLiteral("confirm"));
    QCOMPARE(next(b, 3), (QStringList{"lobby", "start", "confirm"}));
    *matchId = confirm.value("match_id").toString();
}

void TestMatchmaking::searchNeedsALoginAndRankedAnAccount()
{
    TestClient stranger(m_server->port());
    QVERIFY(stranger.ready());
    stranger.hello();
    // Each matchmaking message sent before login is refused with the same error, and each gets
    // exactly one reply.
    for (const char* type : {"quick", "quick_cancel", "accept", "ping_report", "leave"}) {
        stranger.send(QJsonObject{{"t", type}});
        QCOMPARE(kind(stranger.next()), QStringLiteral("error:login first"));
    }
    auto guest = player("Guesty", 0);
    QVERIFY(guest);
    // A guest asking for ranked is refused and never enters the ranked queue, as the zero count
    // checks.
    guest->send(QJsonObject{{"t", "quick"}, {"ranked", true}});
    QCOMPARE(next(*guest, 1), QStringList{"error:ranked_needs_account"});
    QCOMPARE(m_server->matchmaker().stats().value("queued_ranked").toInt(), 0);

    auto member = player("Member", 0, true);
    QVERIFY(member);
    member->send(QJsonObject{{"t", "quick"}, {"ranked", true}, {"wifi", false}, {"voice", true}});
    const QJsonObject queued = member->next();
    QCOMPARE(kind(queued), QStringLiteral("queued"));
    QCOMPARE(queued.value("ranked"), QJsonValue(true));
    // Asking again switches the queue.
    member->send(QJsonObject{{"t", "quick"}});
    QCOMPARE(member->next().value("ranked"), QJsonValue(false));
    const QJsonObject stats = m_server->matchmaker().stats();
    QCOMPARE(stats.value("queued_ranked").toInt(), 0);
    QCOMPARE(stats.value("queued_casual").toInt(), 1);
}

void TestMatchmaking::cancelAndLeaveWhileQueued()
{
    auto a = player("Ann", 0);
    QVERIFY(a);
    // Cancelling a search the server does not have is answered too, so the launcher stops waiting;
    // a "leave" outside matchmaking is not.
    a->send(QJsonObject{{"t", "quick_cancel"}});
    QCOMPARE(next(*a, 1), QStringList{"left"});
    a->send(QJsonObject{{"t", "leave"}});
    QVERIFY(quiet(*a));
    // Each of the three messages, logout included, takes Ann out of the queue with reason
    // "cancelled" and leaves the casual queue empty.
    for (const char* type : {"quick_cancel", "leave", "logout"}) {
        a->send(QJsonObject{{"t", "quick"}});
        QCOMPARE(next(*a, 1), QStringList{"queued"});
        a->send(QJsonObject{{"t", type}});
        const QJsonObject left = a->next();
        QCOMPARE(kind(left), QStringLiteral("left"));
        QCOMPARE(left.value("reason").toString(), QStringLiteral("cancelled"));
        QCOMPARE(m_server->matchmaker().stats().value("queued_casual").toInt(), 0);
    }
    // Nobody is paired with a player who left.
    auto b = player("Bob", 0);
    QVERIFY(b);
    b->send(QJsonObject{{"t", "quick"}});
    QCOMPARE(next(*b, 1), QStringList{"queued"});
    // A tick with Bob alone in the queue sends him nothing, which shows Ann's cancelled searches
    // left nothing behind to pair with.
    advance(1000);
    QVERIFY(quiet(*b));
}

void TestMatchmaking::pairingAndBothAccept()
{
    // Ann takes side 1 with voice on and Bob side 2 without it; these choices show up later as Ann
    // hosting and in the opp_voice flags.
    auto a = player("Ann", 1, false, true);
    auto b = player("Bob", 2);
    QVERIFY(a && b);
    a->send(QJsonObject{{"t", "quick"}, {"wifi", false}, {"voice", true}});
    QCOMPARE(next(*a, 1), QStringList{"queued"});
    b->send(QJsonObject{{"t", "quick"}});
    QCOMPARE(next(*b, 1), QStringList{"queued"});

    QJsonObject lobbies[2], starts[2], confirms[2];
    TestClient* clients[2] = {a.get(), b.get()};
    for (int i = 0; i < 2; ++i) {
        lobbies[i] = clients[i]->next();
        starts[i] = clients[i]->next();
        confirms[i] = clients[i]->next();
        QCOMPARE(kind(lobbies[i]), QStringLiteral("lobby"));
        QCOMPARE(kind(starts[i]), QStringLiteral("start"));
        QCOMPARE(kind(confirms[i]), QStringLiteral("confirm"));
        // The host gets 1 in both "you" and "role" and the guest gets 2; Ann is index 0 and hosts,
        // so she gets 1.
        QCOMPARE(lobbies[i].value("you").toInt(), i + 1);
        QCOMPARE(starts[i].value("role").toInt(), i + 1);
    }
    // Ann wanted the left side and Bob the right one: Ann hosts.
    const QJsonObject lobby = lobbies[0].value("lobby").toObject();
    QCOMPARE(lobby.value("queue"), QJsonValue(true));
    QCOMPARE(lobby.value("ranked"), QJsonValue(false));
    QCOMPARE(lobby.value("state").toString(), QStringLiteral("playing"));
    QCOMPARE(lobby.value("mode").toString(), QStringLiteral("versus"));
    QCOMPARE(lobby.value("health").toString(), QStringLiteral("plus1"));
    QCOMPARE(lobby.value("ft").toInt(), 0);
    QCOMPARE(lobby.value("first").toString(), QStringLiteral("Ann"));
    QCOMPARE(lobby.value("host").toObject().value("name").toString(), QStringLiteral("Ann"));
    QCOMPARE(lobby.value("host").toObject().value("char").toInt(), 5);
    QCOMPARE(lobby.value("host").toObject().value("region").toString(), QStringLiteral("EU"));
    QCOMPARE(lobby.value("host").toObject().value("rank_name").toString(), QStringLiteral("Unranked"));
    QCOMPARE(lobby.value("guest").toObject().value("name").toString(), QStringLiteral("Bob"));
    QVERIFY(!lobby.value("id").toString().isEmpty());
    QCOMPARE(lobbies[0].value("quick"), QJsonValue(true));
    // Both players receive the same lobby object, and only Ann's lobby message is checked for the
    // "quick" flag.
    QCOMPARE(lobbies[1].value("lobby").toObject(), lobby);

    const QString matchId = starts[0].value("match_id").toString();
    QVERIFY(!matchId.isEmpty());
    QCOMPARE(starts[1].value("match_id").toString(), matchId);
    QCOMPARE(starts[0].value("p1").toObject().value("name").toString(), QStringLiteral("Ann"));
    QCOMPARE(starts[0].value("p2").toObject().value("name").toString(), QStringLiteral("Bob"));
    QCOMPARE(starts[0].value("p1").toObject().value("costume").toInt(), 1);
    QCOMPARE(starts[0].value("queue"), QJsonValue(true));
    QCOMPARE(starts[0].value("stage").toInt(), -1);
    QCOMPARE(starts[0].value("health").toString(), QStringLiteral("plus1"));
    QCOMPARE(starts[0].value("mode").toString(), QStringLiteral("versus"));
    QCOMPARE(starts[0].value("udp_port").toInt(), m_server->udpPort());
    QCOMPARE(starts[0].value("seed"), starts[1].value("seed"));
    const QString tokenA = starts[0].value("token").toString();
    const QString tokenB = starts[1].value("token").toString();
    QVERIFY(!tokenA.isEmpty() && !tokenB.isEmpty() && tokenA != tokenB);
    // tokenOwner maps each token to its match id and role, so Ann's token gives (matchId, 1) and
    // Bob's gives (matchId, 2), matching the roles in "start".
    QVERIFY(m_server->matchmaker().tokenOwner(tokenA) == std::make_optional(std::make_pair(matchId, 1)));
    QVERIFY(m_server->matchmaker().tokenOwner(tokenB) == std::make_optional(std::make_pair(matchId, 2)));

    QCOMPARE(confirms[0].value("match_id").toString(), matchId);
    // The gate is off, so the offer reports ping 0; the 15 seconds here is the window that
    // offerTimeout runs out.
    QCOMPARE(confirms[0].value("ping").toInt(), 0);
    QCOMPARE(confirms[0].value("seconds").toInt(), 15);
    // opp_voice carries the other player's voice flag: Ann has voice on, so Bob's offer shows true
    // and Ann's shows false.
    QCOMPARE(confirms[0].value("opp_voice"), QJsonValue(false));
    QCOMPARE(confirms[1].value("opp_voice"), QJsonValue(true));

    // An accept for another match, or before the own, changes nothing.
    a->send(QJsonObject{{"t", "accept"}, {"match_id", "ffff"}, {"yes", true}});
    a->send(QJsonObject{{"t", "accept"}, {"match_id", matchId}, {"yes", true}});
    a->send(QJsonObject{{"t", "accept"}, {"match_id", matchId}, {"yes", true}});
    // Ann sent two valid accepts after the one for "ffff", yet Bob receives a single "accepted"
    // and the quiet checks show that nothing else reaches either side.
    const QJsonObject accepted = b->next();
    QCOMPARE(kind(accepted), QStringLiteral("accepted"));
    QCOMPARE(accepted.value("match_id").toString(), matchId);
    QVERIFY(quiet(*b));
    QVERIFY(quiet(*a));
    b->send(QJsonObject{{"t", "accept"}, {"match_id", matchId}, {"yes", true}});
    // Bob's accept completes the pair: Ann hears "accepted" and then "go", and the server counts
    // one running match.
    QCOMPARE(next(*a, 2), (QStringList{"accepted", "go"}));
    const QJsonObject go = b->next();
    QCOMPARE(kind(go), QStringLiteral("go"));
    QCOMPARE(go.value("match_id").toString(), matchId);
    QCOMPARE(m_server->matchmaker().stats().value("matches").toInt(), 1);

    // After "go" the offer's timeout no longer runs; leaving in the middle of the game forfeits
    // it and ends the set for both.
    advance(60000);
    QVERIFY(quiet(*a));
    a->send(QJsonObject{{"t", "leave"}});
    // The leaver gets "set_over" before "left"; Bob wins by "quit", and the match count drops back
    // to 0.
    QCOMPARE(next(*a, 2), (QStringList{"set_over", "left"}));
    const QJsonObject over = b->next();
    QCOMPARE(kind(over), QStringLiteral("set_over"));
    QCOMPARE(over.value("why").toString(), QStringLiteral("quit"));
    QCOMPARE(over.value("winner").toString(), QStringLiteral("Bob"));
    QVERIFY(quiet(*b));
    QCOMPARE(m_server->matchmaker().stats().value("matches").toInt(), 0);
}

void TestMatchmaking::declinePutsTheOtherBack()
{
    auto a = player("Ann", 1);
    auto b = player("Bob", 2);
    QVERIFY(a && b);
    QString matchId;
    pairAtOffer(*a, *b, &matchId);
    // Bob declines: he gets "cancel" with you=true and stays out of the queue, while Ann gets
    // you=false and is queued again, so the counts show one queued and no pairings.
    b->send(QJsonObject{{"t", "accept"}, {"match_id", matchId}, {"yes", false}});
    const QJsonObject mine = b->next();
    QCOMPARE(kind(mine), QStringLiteral("cancel"));
    QCOMPARE(mine.value("reason").toString(), QStringLiteral("declined"));
    QCOMPARE(mine.value("you"), QJsonValue(true));
    QCOMPARE(mine.value("match_id").toString(), matchId);
    const QJsonObject theirs = a->next();
    QCOMPARE(theirs.value("reason").toString(), QStringLiteral("declined"));
    QCOMPARE(theirs.value("you"), QJsonValue(false));
    QCOMPARE(next(*a, 1), QStringList{"queued"});
    QVERIFY(quiet(*b));
    const QJsonObject stats = m_server->matchmaker().stats();
    QCOMPARE(stats.value("queued_casual").toInt(), 1);
    QCOMPARE(stats.value("pairings").toInt(), 0);
    // The one put back is paired with the next player at once.
    auto c = player("Cid", 0);
    QVERIFY(c);
    c->send(QJsonObject{{"t", "quick"}});
    // Cid's search is answered with "queued" and then paired straight away with Ann, who was put
    // back in the queue.
    QCOMPARE(next(*c, 4), (QStringList{"queued", "lobby", "start", "confirm"}));
    QCOMPARE(next(*a, 3), (QStringList{"lobby", "start", "confirm"}));
}

void TestMatchmaking::offerTimeout()
{
    auto a = player("Ann", 1);
    auto b = player("Bob", 2);
    QVERIFY(a && b);
    QString matchId;
    pairAtOffer(*a, *b, &matchId);
    a->send(QJsonObject{{"t", "accept"}, {"match_id", matchId}, {"yes", true}});
    QCOMPARE(next(*b, 1), QStringList{"accepted"});
    advance(15000); // the window, but not the grace second
    QVERIFY(quiet(*a));
    // At 16000 ms the offer lapses: Ann, who accepted, gets you=false and is queued again, while
    // Bob, who never answered, gets you=true and is not.
    advance(1000);
    const QJsonObject theirs = a->next();
    QCOMPARE(kind(theirs), QStringLiteral("cancel"));
    QCOMPARE(theirs.value("reason").toString(), QStringLiteral("timeout"));
    QCOMPARE(theirs.value("you"), QJsonValue(false));
    QCOMPARE(next(*a, 1), QStringList{"queued"});
    const QJsonObject mine = b->next();
    QCOMPARE(mine.value("reason").toString(), QStringLiteral("timeout"));
    QCOMPARE(mine.value("you"), QJsonValue(true));
    QVERIFY(quiet(*b));
    QCOMPARE(m_server->matchmaker().stats().value("queued_casual").toInt(), 1);
}

void TestMatchmaking::leaveDuringTheOffer()
{
    // Logging out counts as leaving.
    for (const char* type : {"leave", "quick_cancel", "logout"}) {
        // Fresh players in every pass; both clients are destroyed at the end of the pass, and
        // Bob's cancel has already emptied the queue, so the next pairing starts clean.
        auto a = player("Ann", 1);
        auto b = player("Bob", 2);
        QVERIFY(a && b);
        QString matchId;
        pairAtOffer(*a, *b, &matchId);
        // Searching again while paired is ignored.
        a->send(QJsonObject{{"t", "quick"}});
        a->send(QJsonObject{{"t", type}});
        const QJsonObject mine = a->next();
        QCOMPARE(kind(mine), QStringLiteral("cancel"));
        QCOMPARE(mine.value("reason").toString(), QStringLiteral("left"));
        QCOMPARE(mine.value("you"), QJsonValue(true));
        // The leaver gets "cancel" with reason "left" and then "left", while Bob is told the other
        // side left and is queued again.
        QCOMPARE(next(*a, 1), QStringList{"left"});
        const QJsonObject theirs = b->next();
        QCOMPARE(theirs.value("reason").toString(), QStringLiteral("left"));
        QCOMPARE(theirs.value("you"), QJsonValue(false));
        QCOMPARE(next(*b, 1), QStringList{"queued"});
        b->send(QJsonObject{{"t", "quick_cancel"}});
        QCOMPARE(next(*b, 1), QStringList{"left"});
    }
}

void TestMatchmaking::disconnectDuringTheOffer()
{
    auto a = player("Ann", 1);
    auto b = player("Bob", 2);
    QVERIFY(a && b);
    QString matchId;
    pairAtOffer(*a, *b, &matchId);
    // Destroying the client drops its connection, which the server treats as leaving: Bob gets
    // reason "left" and is put back in the queue.
    a.reset();
    const QJsonObject theirs = b->next();
    QCOMPARE(kind(theirs), QStringLiteral("cancel"));
    QCOMPARE(theirs.value("reason").toString(), QStringLiteral("left"));
    QCOMPARE(theirs.value("you"), QJsonValue(false));
    QCOMPARE(next(*b, 1), QStringList{"queued"});
    // A queued player who disconnects is simply gone from the queue.
    b.reset();
    // The disconnect is seen asynchronously, so the test polls the count instead of checking it
    // once.
    QVERIFY(QTest::qWaitFor([&] { return m_server->matchmaker().stats().value("queued_casual").toInt() == 0; }));
}

void TestMatchmaking::pingGate()
{
    startServer(true);
    auto a = player("Ann", 1);
    auto b = player("Bob", 2, false, true);
    QVERIFY(a && b);
    a->send(QJsonObject{{"t", "quick"}});
    b->send(QJsonObject{{"t", "quick"}});
    // With the gate on, Ann's stream stops after "start": the offer is held back until the ping
    // reports arrive.
    QCOMPARE(next(*a, 3), (QStringList{"queued", "lobby", "start"}));
    QCOMPARE(next(*b, 2), (QStringList{"queued", "lobby"}));
    const QString matchId = b->next().value("match_id").toString();
    QVERIFY(quiet(*a));
    // A report for another match, or an accept before the offer, is not counted.
    a->send(QJsonObject{{"t", "ping_report"}, {"match_id", "other"}, {"ms", 5}, {"ok", true}});
    a->send(QJsonObject{{"t", "accept"}, {"match_id", matchId}, {"yes", true}});
    // This report counts; the 400 ms report with ok=false that follows does not replace it, since
    // both offers later carry 42 and the match is not cancelled.
    a->send(QJsonObject{{"t", "ping_report"}, {"match_id", matchId}, {"ms", 42}, {"ok", true}});
    a->send(QJsonObject{{"t", "ping_report"}, {"match_id", matchId}, {"ms", 400}, {"ok", false}});
    // Ann's reports alone do not release the offer; Bob hears nothing until he reports too.
    QVERIFY(quiet(*b));
    b->send(QJsonObject{{"t", "ping_report"}, {"match_id", matchId}, {"ms", 38}, {"ok", true}});
    for (TestClient* c : {a.get(), b.get()}) {
        const QJsonObject confirm = c->next();
        QCOMPARE(kind(confirm), QStringLiteral("confirm"));
        QCOMPARE(confirm.value("ping").toInt(), 42);
    }
    // Switched off, the offer follows "start" at once.
    ControlChannel control(*m_server);
    // The control command returns every switch, so turning off only ping_gate is seen to leave
    // answer_offers and punches on.
    const QJsonObject answer = control.execute(QJsonObject{{"cmd", "matchmaking"}, {"ping_gate", false}});
    QCOMPARE(answer.value("ping_gate"), QJsonValue(false));
    QCOMPARE(answer.value("answer_offers"), QJsonValue(true));
    QCOMPARE(answer.value("punches"), QJsonValue(true));
    auto c = player("Cid", 1);
    auto d = player("Dan", 2);
    QVERIFY(c && d);
    c->send(QJsonObject{{"t", "quick"}});
    d->send(QJsonObject{{"t", "quick"}});
    QCOMPARE(next(*c, 4), (QStringList{"queued", "lobby", "start", "confirm"}));
}

void TestMatchmaking::pingTooHighSendsBothBack()
{
    startServer(true);
    auto a = player("Ann", 1);
    auto b = player("Bob", 2);
    QVERIFY(a && b);
    a->send(QJsonObject{{"t", "quick"}});
    b->send(QJsonObject{{"t", "quick"}});
    QCOMPARE(next(*a, 3), (QStringList{"queued", "lobby", "start"}));
    QCOMPARE(next(*b, 2), (QStringList{"queued", "lobby"}));
    const QString matchId = b->next().value("match_id").toString();
    // Ann's report with ok=false cancels for both with reason "ping": neither side gets you=true,
    // both offers carry 180, and both go back to the queue.
    a->send(QJsonObject{{"t", "ping_report"}, {"match_id", matchId}, {"ms", 180}, {"ok", false}});
    b->send(QJsonObject{{"t", "ping_report"}, {"match_id", matchId}, {"ms", 175}, {"ok", true}});
    for (TestClient* c : {a.get(), b.get()}) {
        const QJsonObject cancel = c->next();
        QCOMPARE(kind(cancel), QStringLiteral("cancel"));
        QCOMPARE(cancel.value("reason").toString(), QStringLiteral("ping"));
        QCOMPARE(cancel.value("you"), QJsonValue(false));
        QCOMPARE(cancel.value("ping").toInt(), 180);
        QCOMPARE(next(*c, 1), QStringList{"queued"});
    }
    // They are not paired with each other again.
    advance(1000);
    QVERIFY(quiet(*a));
    QCOMPARE(m_server->matchmaker().stats().value("queued_casual").toInt(), 2);
}

void TestMatchmaking::silentPingReport()
{
    startServer(true);
    auto a = player("Ann", 1);
    auto b = player("Bob", 2);
    QVERIFY(a && b);
    a->send(QJsonObject{{"t", "quick"}});
    b->send(QJsonObject{{"t", "quick"}});
    QCOMPARE(next(*a, 3), (QStringList{"queued", "lobby", "start"}));
    QCOMPARE(next(*b, 2), (QStringList{"queued", "lobby"}));
    const QString matchId = b->next().value("match_id").toString();
    // Only Bob reports; Ann stays silent while the test clock is moved.
    b->send(QJsonObject{{"t", "ping_report"}, {"match_id", matchId}, {"ms", 30}, {"ok", true}});
    QVERIFY(quiet(*a));
    // 29 s after the pairing nothing has happened; the extra second reaches 30 s, and the match is
    // cancelled with reason "connection".
    advance(29000);
    QVERIFY(quiet(*a));
    advance(1000);
    // The silent player, Ann, gets you=true and is not queued again; Bob gets you=false and goes
    // back to the queue.
    const QJsonObject silent = a->next();
    QCOMPARE(silent.value("reason").toString(), QStringLiteral("connection"));
    QCOMPARE(silent.value("you"), QJsonValue(true));
    QVERIFY(quiet(*a));
    const QJsonObject other = b->next();
    QCOMPARE(other.value("reason").toString(), QStringLiteral("connection"));
    QCOMPARE(other.value("you"), QJsonValue(false));
    QCOMPARE(next(*b, 1), QStringList{"queued"});
    QCOMPARE(m_server->matchmaker().stats().value("queued_casual").toInt(), 1);
}

void TestMatchmaking::unansweredOffers()
{
    ControlChannel control(*m_server);
    // Both switches are turned off together, and the command answers with the new state.
    QCOMPARE(control.execute(QJsonObject{{"cmd", "matchmaking"}, {"answer_offers", false}, {"punches", false}})
                 .value("answer_offers"),
             QJsonValue(false));
    auto a = player("Ann", 1);
    auto b = player("Bob", 2);
    QVERIFY(a && b);
    QString matchId, token;
    pairAtOffer(*a, *b, &matchId, &token);
    // With offers unanswered, neither the accept nor the decline gets a reply, and even 120 s
    // later no timeout fires; the one pairing stays in place.
    a->send(QJsonObject{{"t", "accept"}, {"match_id", matchId}, {"yes", true}});
    b->send(QJsonObject{{"t", "accept"}, {"match_id", matchId}, {"yes", false}});
    advance(120000);
    QVERIFY(quiet(*a));
    QVERIFY(quiet(*b));
    QCOMPARE(m_server->matchmaker().stats().value("pairings").toInt(), 1);
    // The control channel's stats report the same pairing count as the matchmaker's own.
    const QJsonObject stats = control.execute(QJsonObject{{"cmd", "stats"}});
    QCOMPARE(stats.value("pairings").toInt(), 1);
    QCOMPARE(stats.value("queued_ranked").toInt(), 0);

    // With punches dropped the UDP port stays silent.
    QUdpSocket udp;
    QVERIFY(udp.bind(QHostAddress::LocalHost, 0));
    // The punch is a compact JSON datagram carrying the token from Ann's "start".
    const QByteArray punch = QJsonDocument(QJsonObject{{"t", "punch"}, {"token", token}}).toJson(QJsonDocument::Compact);
    udp.writeDatagram(punch, QHostAddress::LocalHost, m_server->udpPort());
    // With punches off, nothing comes back within 300 ms; after switching them on, the same
    // datagram gets a reply within 5 s.
    QVERIFY(!QTest::qWaitFor([&] { return udp.hasPendingDatagrams(); }, 300));
    control.execute(QJsonObject{{"cmd", "matchmaking"}, {"punches", true}});
    udp.writeDatagram(punch, QHostAddress::LocalHost, m_server->udpPort());
    QVERIFY(QTest::qWaitFor([&] { return udp.hasPendingDatagrams(); }, 5000));
}

void TestMatchmaking::sameNetworkRankedIsRefused()
{
    auto a = player("Alpha", 0, true);
    auto b = player("Bravo", 0, true);
    QVERIFY(a && b);
    a->send(QJsonObject{{"t", "quick"}, {"ranked", true}});
    QCOMPARE(next(*a, 1), QStringList{"queued"});
    b->send(QJsonObject{{"t", "quick"}, {"ranked", true}});
    // Both accounts connect from loopback, so Bravo is queued and then told same_network right
    // after.
    QCOMPARE(next(*b, 2), (QStringList{"queued", "error:same_network"}));
    // Told once per search.
    advance(1000);
    // A repeated search is answered with "queued" alone, and the tick after it sends nothing to
    // either player.
    b->send(QJsonObject{{"t", "quick"}, {"ranked", true}});
    QCOMPARE(next(*b, 1), QStringList{"queued"});
    advance(1000);
    QVERIFY(quiet(*b));
    QVERIFY(quiet(*a));
    // Once the same machine is allowed, the next tick pairs them in ranked: first to 2, the host
    // showing elo 500, and "quick" false.
    m_server->setAllowSameMachine(true);
    advance(250);
    const QJsonObject lobby = a->next();
    QCOMPARE(kind(lobby), QStringLiteral("lobby"));
    QCOMPARE(lobby.value("lobby").toObject().value("ranked"), QJsonValue(true));
    QCOMPARE(lobby.value("lobby").toObject().value("ft").toInt(), 2);
    QCOMPARE(lobby.value("lobby").toObject().value("host").toObject().value("elo").toInt(), 500);
    QCOMPARE(lobby.value("quick"), QJsonValue(false));
    const QJsonObject start = a->next();
    QCOMPARE(start.value("ranked"), QJsonValue(true));
}

void TestMatchmaking::repeatedMessagesCostNothing()
{
    auto a = player("Ann", 1);
    auto b = player("Bob", 2);
    QVERIFY(a && b);
    a->send(QJsonObject{{"t", "quick"}});
    QCOMPARE(next(*a, 1), QStringList{"queued"});
    constexpr int kRepeats = 2000;
    QByteArray burst;
    // 2000 identical searches go out in one raw write, as a client flooding the server would send
    // them.
    for (int i = 0; i < kRepeats; ++i)
        burst += kq::encodeLine(QJsonObject{{"t", "quick"}});
    a->sendRaw(burst);
    // Every repeated search gets its own "queued", yet the casual queue still holds one entry.
    for (int i = 0; i < kRepeats; ++i)
        QCOMPARE(kind(a->next()), QStringLiteral("queued"));
    QCOMPARE(m_server->matchmaker().stats().value("queued_casual").toInt(), 1);

    b->send(QJsonObject{{"t", "quick"}});
    QCOMPARE(next(*b, 4), (QStringList{"queued", "lobby", "start", "confirm"}));
    QCOMPARE(next(*a, 3), (QStringList{"lobby", "start", "confirm"}));
    burst.clear();
    // 6000 lines: accepts and ping reports for a match id that is not Ann's, plus searches while
    // she is paired.
    for (int i = 0; i < kRepeats; ++i) {
        burst += kq::encodeLine(QJsonObject{{"t", "accept"}, {"match_id", "abc"}, {"yes", true}});
        burst += kq::encodeLine(QJsonObject{{"t", "ping_report"}, {"match_id", "abc"}, {"ms", 1}, {"ok", true}});
        burst += kq::encodeLine(QJsonObject{{"t", "quick"}});
    }
    a->sendRaw(burst);
    // The ping goes out after the burst on the same connection, so once "pong" arrives the server
    // has handled every line before it.
    a->send(QJsonObject{{"t", "ping"}});
    QCOMPARE(next(*a, 1), QStringList{"pong"});
    // None of the burst reached Bob, the one pairing stands, and Ann's searches did not put her
    // back in the queue.
    QVERIFY(quiet(*b));
    const QJsonObject stats = m_server->matchmaker().stats();
    QCOMPARE(stats.value("pairings").toInt(), 1);
    QCOMPARE(stats.value("queued_casual").toInt(), 0);
}

void TestMatchmaking::transcriptHasTheMatchmaking()
{
    auto a = player("Ann", 1);
    auto b = player("Bob", 2);
    QVERIFY(a && b);
    QString matchId;
    pairAtOffer(*a, *b, &matchId);
    a->send(QJsonObject{{"t", "accept"}, {"match_id", matchId}, {"yes", true}});
    QCOMPARE(next(*b, 1), QStringList{"accepted"});
    QFile file(m_dir.filePath("transcript.jsonl"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList seen;
    // The last split piece is empty and parses to an empty object, which the filter below drops.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        const QJsonObject m = entry.value("msg").toObject();
        // Lobby messages are kept by type rather than by match id, since this test reads no match
        // id from them.
        if (m.value("match_id").toString() == matchId || m.value("t").toString() == QLatin1String("lobby"))
            seen << entry.value("dir").toString() + ":" + m.value("t").toString();
    }
    // Entries look like "dir:type"; Ann's accept is logged as "in" and Bob's notice as "out".
    for (const char* expected : {"out:lobby", "out:start", "out:confirm", "in:accept", "out:accepted"})
        QVERIFY2(seen.contains(QLatin1String(expected)), expected);
}

// Creates a core application without a GUI and runs the private slots in the order they are
// declared.
QTEST_GUILESS_MAIN(TestMatchmaking)
#include "tst_matchmaking.moc"
