// SPDX-License-Identifier: MIT
// Sets on a live server on loopback after "go": both sides' results, the score and the next
// game, ranked ratings stored in the database and sent as "rated", disagreeing and missing
// results, forfeits, leaving, the Next game deadline, casual rematches, the state check of
// "ready", and players who send what they should not. Time is the test's own clock.
#include "control_channel.h"
#include "lobby_server.h"
#include "matchmaker.h"
#include "ratings.h"
#include "set_play.h"
#include "test_client.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <memory>

using namespace kq::server;

namespace {
// Drives a real lobby server on loopback through TestClient connections and checks the messages
// each side receives, plus the accounts and game history read back through a ControlChannel. The
// helpers run in a fixed order: player() connects, signs in and sets a profile; toGo() queues two
// players and walks them through lobby, start, ping report, confirm and accept until both are told
// "go"; bothReport() and nextGame() then drive each game of the set. The matchmaker reads its time
// from m_now, so every deadline fires only when advance() moves that clock and ticks the
// matchmaker.
QString kind(const QJsonObject& m)
{
    const QString t = m.value("t").toString();
    return t == QLatin1String("error") ? QStringLiteral("error:") + m.value("msg").toString() : t;
}

// Builds a "result" report with neutral slow, lag and behind figures and a fixed ping; winner 1 or
// 2 names the side, and 0 is a draw that the ranked checks score as 0.5 for p1.
QJsonObject result(const QString& matchId, int winner)
{
    return QJsonObject{{"t", "result"}, {"match_id", matchId}, {"winner", winner}, {"slow", 0},
                       {"lag", 0},      {"behind", 0},         {"ping", 30}};
}

// Builds a "ready" (Next game) press with a fixed local address and rematch set; an empty state is
// treated by the server as unknown, so it matches any other state, as readyWithDifferentStates
// shows.
QJsonObject ready(const QString& state = QString(), bool randomStage = false)
{
    return QJsonObject{{"t", "ready"}, {"local_ip", "192.168.1.5"}, {"local_port", 7000}, {"state", state},
                       {"random_stage", randomStage}, {"rematch", true}};
}

// Builds the two-element win count in p1, p2 order, as the server sends it in "set" and "rated"
// messages.
QJsonArray pair(int a, int b)
{
    return QJsonArray{a, b};
}
} // namespace

// Each slot gets a fresh server and database from init() and loses it in cleanup(), so no test
// sees another's accounts or pairings.
class TestSetPlay : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void eloAndRanks();
    void rankedSet_data();
    void rankedSet();
    void resultsThatDoNotCount_data();
    void resultsThatDoNotCount();
    void forfeitInTheMiddleOfAGame_data();
    void forfeitInTheMiddleOfAGame();
    void leavingBetweenGamesLosesTheSet();
    void nextGameTimeout_data();
    void nextGameTimeout();
    void casualRematchLoop();
    void readyWithDifferentStates();
    void nextGameThatDoesNotConnect();
    void hostileInputs();

private:
    // Returns null if the connection, the hello or the account reply fails, so callers only need
    // QVERIFY on the pointers.
    std::unique_ptr<TestClient> player(const QString& name, int side, bool account);
    /// Two players of the given kind paired, both past the offer; fills the match id. Ranked
    /// sides are drawn by lot: a and b are swapped when needed so that a plays p1.
    bool toGo(std::unique_ptr<TestClient>& a, std::unique_ptr<TestClient>& b, bool ranked, QString* matchId);
    // Names are keyed by client pointer, so they stay right after toGo() swaps the unique_ptrs; an
    // unknown client gives an empty string.
    QString name(const std::unique_ptr<TestClient>& c) const { return m_names.value(c.get()); }
    /// Both report the same winner; the first message each receives after that is returned.
    void bothReport(TestClient& a, TestClient& b, const QString& matchId, int winner);
    /// Both press Next game and report their ping; returns the new match id.
    QString nextGame(TestClient& a, TestClient& b, QJsonObject* startA = nullptr);
    // Waits up to five seconds and returns an empty object on a wrong message type, so the
    // caller's following QCOMPAREs fail on missing fields instead of checking the wrong message.
    QJsonObject expect(TestClient& c, const QString& type)
    {
        const QJsonObject m = c.next(5000);
        if (kind(m) != type)
            qWarning("expected %s, got %s", qPrintable(type), qPrintable(kind(m)));
        return kind(m) == type ? m : QJsonObject{};
    }
    // True when nothing arrives within 150 ms; every "nothing happens" check in these tests is
    // only as strong as that window.
    bool quiet(TestClient& c) { return !QTest::qWaitFor([&] { return c.hasPending(); }, 150); }
    // One tick per call, so a deadline is crossed exactly when the sum of advances reaches it:
    // advance(wait - 1) must leave both sides quiet and advance(1) must then fire.
    void advance(qint64 ms)
    {
        m_now += ms;
        m_server->matchmaker().tick();
    }
    QJsonObject account(const QString& name)
    {
        return m_control->execute(QJsonObject{{"cmd", "account"}, {"name", name}}).value("account").toObject();
    }
    // Rows come newest first: rankedSet finds the last game at the front and the first game at the
    // back.
    QJsonArray history(int n)
    {
        return m_control->execute(QJsonObject{{"cmd", "history"}, {"n", n}}).value("rows").toArray();
    }

    // One temporary directory serves the whole run; init() gives each test function and data row
    // its own subdirectory so databases never carry over.
    QTemporaryDir m_dir;
    std::unique_ptr<LobbyServer> m_server;
    std::unique_ptr<ControlChannel> m_control;
    QHash<const TestClient*, QString> m_names;
    // Not reset by init(), so the clock keeps growing across tests; only the distances moved by
    // advance() matter to the checks.
    qint64 m_now = 1000000;
};

void TestSetPlay::init()
{
    QVERIFY(m_dir.isValid());
    ServerOptions o;
    // Port 0 lets the system pick free ports; clients connect through m_server->port().
    o.port = 0;
    o.udpPort = 0;
    o.plain = true;
    // The data tag is part of the path so that rows of one data-driven test do not share a
    // database.
    o.dataDir = m_dir.filePath(QStringLiteral("data_%1_%2").arg(QTest::currentTestFunction(),
                                                                 QString::fromLatin1(QTest::currentDataTag())));
    o.hashOps = 1;
    o.hashMemory = 8192;
    o.pingGate = true;
    m_server = std::make_unique<LobbyServer>(o);
    QString error;
    QVERIFY2(m_server->start(&error), qPrintable(error));
    // Installed after start() and before any client connects, so every deadline the matchmaker
    // sets is measured against m_now.
    m_server->matchmaker().setClock([this] { return m_now; });
    // All clients run on one machine over loopback, while player() still gives each a different
    // machine id in its hello.
    m_server->setAllowSameMachine(true);
    m_control = std::make_unique<ControlChannel>(*m_server);
}

// The control channel was built on the server, so it is destroyed first.
void TestSetPlay::cleanup()
{
    m_control.reset();
    m_server.reset();
}

std::unique_ptr<TestClient> TestSetPlay::player(const QString& name, int side, bool account)
{
    auto c = std::make_unique<TestClient>(m_server->port());
    // Each player says hello with its own machine id; anything but "welcome" ends the setup.
    if (!c->ready() || c->hello(QStringLiteral("machine-") + name).value("t") != QLatin1String("welcome"))
        return nullptr;
    // Registered accounts take part in ranked play and start at 500; guests are used for casual
    // sets.
    if (account)
        c->send(QJsonObject{{"t", "register"}, {"name", name}, {"password", "secret1"}});
    else
        c->send(QJsonObject{{"t", "guest"}, {"name", name}});
    if (c->next().value("t") != QLatin1String("account"))
        return nullptr;
    m_names.insert(c.get(), name);
    // The profile is sent without waiting for a reply; the requested side is only a preference,
    // since ranked sides are drawn by lot.
    c->send(QJsonObject{{"t", "profile"}, {"char", 5},     {"costume", 1},      {"custom", ""},
                        {"side", side},   {"region", "EU"}, {"region_lock", false}, {"strict", false},
                        {"wifi", false},  {"no_wifi", false}, {"voice", false}});
    return c;
}

bool TestSetPlay::toGo(std::unique_ptr<TestClient>& first, std::unique_ptr<TestClient>& second, bool ranked,
                       QString* matchId)
{
    TestClient& a = *first;
    TestClient& b = *second;
    int roleA = 0;
    // Both players must send the same kind of quick search so the matchmaker pairs them with each
    // other.
    const QJsonObject quick = ranked ? QJsonObject{{"t", "quick"}, {"ranked", true}} : QJsonObject{{"t", "quick"}};
    a.send(quick);
    if (kind(a.next()) != QLatin1String("queued"))
        return false;
    b.send(quick);
    if (kind(b.next()) != QLatin1String("queued"))
        return false;
    QString id;
    // Each client receives "lobby" and then "start"; the match id is taken from the start messages
    // and a's role is kept so the pointers can be ordered afterwards.
    for (TestClient* c : {&a, &b}) {
        if (kind(c->next()) != QLatin1String("lobby"))
            return false;
        const QJsonObject start = c->next();
        if (kind(start) != QLatin1String("start"))
            return false;
        id = start.value("match_id").toString();
        if (c == &a)
            roleA = start.value("role").toInt();
    }
    // Both ping reports are good, which is what lets the pairing reach the confirm step.
    for (TestClient* c : {&a, &b})
        c->send(QJsonObject{{"t", "ping_report"}, {"match_id", id}, {"ms", 30}, {"ok", true}});
    for (TestClient* c : {&a, &b}) {
        if (kind(c->next()) != QLatin1String("confirm"))
            return false;
    }
    // a accepts first, so b is told "accepted"; after b accepts, a sees b's "accepted" followed by
    // "go", and b sees only "go".
    a.send(QJsonObject{{"t", "accept"}, {"match_id", id}, {"yes", true}});
    if (kind(b.next()) != QLatin1String("accepted"))
        return false;
    b.send(QJsonObject{{"t", "accept"}, {"match_id", id}, {"yes", true}});
    if (kind(a.next()) != QLatin1String("accepted") || kind(a.next()) != QLatin1String("go") ||
        kind(b.next()) != QLatin1String("go"))
        return false;
    // "playing" marks the game as running; no reply is awaited.
    for (TestClient* c : {&a, &b})
        c->send(QJsonObject{{"t", "playing"}, {"match_id", id}});
    *matchId = id;
    // Role 2 means a is p2, so the pointers are swapped and the caller's first client is always
    // p1.
    if (roleA == 2)
        std::swap(first, second);
    return true;
}

void TestSetPlay::bothReport(TestClient& a, TestClient& b, const QString& matchId, int winner)
{
    // After only one report the server must stay silent and wait for the other side.
    a.send(result(matchId, winner));
    QVERIFY(quiet(a));
    b.send(result(matchId, winner));
}

QString TestSetPlay::nextGame(TestClient& a, TestClient& b, QJsonObject* startA)
{
    // After only one press neither side may hear anything; the game starts only when both have
    // pressed.
    a.send(ready());
    if (!quiet(a) || !quiet(b))
        return {};
    b.send(ready());
    const QJsonObject sa = a.next(5000);
    const QJsonObject sb = b.next(5000);
    if (kind(sa) != QLatin1String("start") || kind(sb) != QLatin1String("start"))
        return {};
    const QString id = sa.value("match_id").toString();
    if (startA)
        *startA = sa;
    a.send(QJsonObject{{"t", "ping_report"}, {"match_id", id}, {"ms", 30}, {"ok", true}});
    if (!quiet(a))
        return {};
    // The second report says the connection failed, yet both still receive "go", so inside a set
    // the reported outcome does not hold up the next game.
    b.send(QJsonObject{{"t", "ping_report"}, {"match_id", id}, {"ms", 30}, {"ok", false}});
    // No offer inside a set: "go" at once.
    if (kind(a.next(5000)) != QLatin1String("go") || kind(b.next(5000)) != QLatin1String("go"))
        return {};
    // Any deviation above returns an empty id, which callers check with QVERIFY.
    for (TestClient* c : {&a, &b})
        c->send(QJsonObject{{"t", "playing"}, {"match_id", id}});
    return id;
}

void TestSetPlay::eloAndRanks()
{
    // Equal ratings expect 0.5 each, so with the default K a win is worth +16 and doubling K gives
    // +32; all figures here are consistent with the logistic Elo curve on a 400-point scale with K
    // of 32, rounded: at 900 against 500 the favourite expects about 0.91, so a win gives about 32
    // × 0.09 ≈ 3.
    QCOMPARE(eloDelta(500, 500, 1.0), 16);
    QCOMPARE(eloDelta(500, 500, 0.0), -16);
    QCOMPARE(eloDelta(500, 500, 0.5), 0);
    QCOMPARE(eloDelta(500, 500, 1.0, 2 * kEloK), 32);
    // The favourite gains little, the outsider much.
    QCOMPARE(eloDelta(900, 500, 1.0), 3);
    QCOMPARE(eloDelta(500, 900, 1.0), 29);
    QCOMPARE(eloDelta(500, 900, 0.0), -3);
    // The second argument is the number of games played: after two the rank stays unranked, from
    // three the rating decides, with lower numbers for higher ratings (1500 gives 0, 1499 gives 1,
    // and 430 is the lowest rating above the floor rank 14).
    QCOMPARE(rankForElo(2000, 2), kUnrankedRank);
    QCOMPARE(rankForElo(2000, 3), 0);
    QCOMPARE(rankForElo(1500, 3), 0);
    QCOMPARE(rankForElo(1499, 3), 1);
    QCOMPARE(rankForElo(500, 10), 12);
    QCOMPARE(rankForElo(0, 10), 14);
    QCOMPARE(rankForElo(429, 10), 14);
    QCOMPARE(rankForElo(430, 10), 13);
}

void TestSetPlay::rankedSet_data()
{
    QTest::addColumn<QList<int>>("winners");
    // Each list gives one game's winner in order; the set ends when a side reaches two wins, so
    // "1-2 with a draw" takes four games because the draw counts for neither.
    QTest::newRow("2-0") << QList<int>{1, 1};
    QTest::newRow("2-1") << QList<int>{2, 1, 1};
    QTest::newRow("1-2 with a draw") << QList<int>{1, 0, 2, 2};
}

void TestSetPlay::rankedSet()
{
    QFETCH(QList<int>, winners);
    auto a = player("Ann", 1, true);
    auto b = player("Bob", 2, true);
    QVERIFY(a && b);
    QString id;
    QVERIFY(toGo(a, b, true, &id));
    const QString firstId = id;
    // New accounts start at 500; the test tracks both ratings itself and checks the server's
    // figures against eloDelta game by game.
    int eloA = 500;
    int eloB = 500;
    int wins[2] = {0, 0};
    QJsonObject firstStart;
    for (int game = 0; game < winners.size(); ++game) {
        const int w = winners.at(game);
        bothReport(*a, *b, id, w);
        if (w > 0)
            ++wins[w - 1];
        const QJsonObject ra = expect(*a, "rated");
        const QJsonObject rb = expect(*b, "rated");
        const int delta = ra.value("elo_delta").toInt();
        QCOMPARE(rb.value("elo_delta").toInt(), -delta);
        // Ann is p1 after toGo(), so her score is 1 for winner 1, 0 for winner 2 and 0.5 for a
        // draw.
        QCOMPARE(delta, eloDelta(eloA, eloB, w == 0 ? 0.5 : (w == 1 ? 1.0 : 0.0)));
        eloA += delta;
        eloB -= delta;
        QCOMPARE(ra.value("elo").toInt(), eloA);
        QCOMPARE(rb.value("elo").toInt(), eloB);
        QCOMPARE(ra.value("set").toArray(), pair(wins[0], wins[1]));
        QCOMPARE(rb.value("set").toArray(), pair(wins[0], wins[1]));
        QCOMPARE(ra.value("quit").toInt(), 0);
        QCOMPARE(ra.value("left").toInt(), 0);
        // Placement games keep the rank at "Unranked" until the third.
        QCOMPARE(ra.value("rank").toInt(), rankForElo(eloA, game + 1));
        QCOMPARE(account(name(a)).value("elo").toInt(), eloA);
        QCOMPARE(account(name(b)).value("elo").toInt(), eloB);
        // Between games each side gets "set" with the target and the Next game time; after the
        // deciding game "set_over" comes instead.
        if (game + 1 < winners.size()) {
            for (TestClient* c : {a.get(), b.get()}) {
                const QJsonObject set = expect(*c, "set");
                QCOMPARE(set.value("wins").toArray(), pair(wins[0], wins[1]));
                QCOMPARE(set.value("target").toInt(), 2);
                QCOMPARE(set.value("next_seconds").toInt(), 30);
            }
            QJsonObject start;
            const QString next = nextGame(*a, *b, &start);
            QVERIFY(!next.isEmpty());
            // Every game of the set gets its own match id, different from both the previous game
            // and the first.
            QVERIFY(next != id && next != firstId);
            // The same players and stage: the launcher continues in its running game.
            QCOMPARE(start.value("stage").toInt(), -1);
            QCOMPARE(start.value("p1").toObject().value("name").toString(), name(a));
            QCOMPARE(start.value("p1").toObject().value("char").toInt(), 5);
            QCOMPARE(start.value("p2").toObject().value("name").toString(), name(b));
            QCOMPARE(start.value("role").toInt(), 1);
            QCOMPARE(start.value("ranked"), QJsonValue(true));
            // The punch token lasts the whole set and names the running game.
            const QString token = start.value("token").toString();
            // The token issued at the start of the set must resolve to the newest match id.
            QVERIFY(m_server->matchmaker().tokenOwner(token) == std::make_optional(std::make_pair(next, 1)));
            // A late result of the last game counts for nothing.
            a->send(result(id, 2));
            b->send(result(id, 2));
            QVERIFY(quiet(*a) && quiet(*b));
            id = next;
        }
    }
    // Ranked sets end only when one side reaches the target, so the two counts differ here and a
    // tie cannot reach this point.
    const QString winner = wins[0] > wins[1] ? name(a) : name(b);
    const QString loser = wins[0] > wins[1] ? name(b) : name(a);
    for (TestClient* c : {a.get(), b.get()}) {
        const QJsonObject over = expect(*c, "set_over");
        QCOMPARE(over.value("why").toString(), QStringLiteral("done"));
        QCOMPARE(over.value("winner").toString(), winner);
        QCOMPARE(over.value("loser").toString(), loser);
    }
    const QJsonObject ann = account(name(a));
    // The draw is counted as a game played but as nobody's win.
    QCOMPARE(ann.value("games").toInt(), winners.size());
    QCOMPARE(ann.value("wins").toInt(), wins[0]);
    QCOMPARE(account(name(b)).value("wins").toInt(), wins[1]);
    const QJsonArray rows = history(10);
    // One history row per game, newest first, so the front is the deciding game and the back is
    // the first one.
    QCOMPARE(rows.size(), winners.size());
    const QJsonObject last = rows.first().toObject();
    QCOMPARE(last.value("match_id").toString(), id);
    QCOMPARE(last.value("reason").toString(), QStringLiteral("result"));
    QCOMPARE(last.value("ranked"), QJsonValue(true));
    QCOMPARE(last.value("winner").toInt(), winners.last());
    QCOMPARE(last.value("p1").toString(), name(a));
    QCOMPARE(last.value("p1_delta").toInt(), -last.value("p2_delta").toInt());
    QCOMPARE(rows.last().toObject().value("match_id").toString(), firstId);
    // Results and readies after the set are ignored; the pairing is gone.
    a->send(result(id, 1));
    a->send(ready());
    QVERIFY(quiet(*a) && quiet(*b));
    // Once the set is over no match remains in the matchmaker.
    QCOMPARE(m_server->matchmaker().stats().value("matches").toInt(), 0);
    QCOMPARE(account(name(a)).value("elo").toInt(), eloA);
}

void TestSetPlay::resultsThatDoNotCount_data()
{
    QTest::addColumn<int>("second"); ///< the second side's winner; -1: it never reports
    QTest::addColumn<QString>("code");
    QTest::newRow("disagreement") << 2 << "result_mismatch";
    QTest::newRow("only one report") << -1 << "result_missing";
}

void TestSetPlay::resultsThatDoNotCount()
{
    QFETCH(int, second);
    QFETCH(QString, code);
    auto a = player("Ann", 1, true);
    auto b = player("Bob", 2, true);
    QVERIFY(a && b);
    QString id;
    QVERIFY(toGo(a, b, true, &id));
    a->send(result(id, 1));
    QVERIFY(quiet(*a));
    // With -1 only Ann reports, so the result wait has to run out on the test clock.
    if (second >= 0) {
        b->send(result(id, second));
    } else {
        advance(SetRules::kResultWaitMs - 1);
        QVERIFY(quiet(*a) && quiet(*b));
        advance(1);
    }
    // Both sides get the error, then a "rated" with no change and a 0-0 set count, then "set": the
    // game is dropped but the set continues.
    for (TestClient* c : {a.get(), b.get()}) {
        QCOMPARE(kind(c->next()), "error:" + code);
        const QJsonObject rated = expect(*c, "rated");
        QCOMPARE(rated.value("elo_delta").toInt(), 0);
        QCOMPARE(rated.value("elo").toInt(), 500);
        QCOMPARE(rated.value("set").toArray(), pair(0, 0));
        const QJsonObject set = expect(*c, "set");
        QCOMPARE(set.value("wins").toArray(), pair(0, 0));
    }
    QCOMPARE(account(name(a)).value("elo").toInt(), 500);
    // A game that does not count also does not raise the games played.
    QCOMPARE(account(name(a)).value("games").toInt(), 0);
    const QJsonObject row = history(1).first().toObject();
    // The history row records the game with winner -1 and the error code as its reason.
    QCOMPARE(row.value("winner").toInt(), -1);
    QCOMPARE(row.value("reason").toString(), code);
    // A late second result changes nothing; the set goes on.
    b->send(result(id, 1));
    QVERIFY(quiet(*a) && quiet(*b));
    // The set still advances to a new game after the dropped one.
    QVERIFY(!nextGame(*a, *b).isEmpty());
}

void TestSetPlay::forfeitInTheMiddleOfAGame_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("forfeit") << "forfeit";
    QTest::newRow("leave") << "leave";
    QTest::newRow("connection lost") << "drop";
    QTest::newRow("opponent gone") << "opp_gone";
}

void TestSetPlay::forfeitInTheMiddleOfAGame()
{
    QFETCH(QString, how);
    auto a = player("Ann", 1, true);
    auto b = player("Bob", 2, true);
    QVERIFY(a && b);
    QString id;
    QVERIFY(toGo(a, b, true, &id));
    // Ann leaves the running game.
    if (how == "forfeit") {
        // An explicit forfeit, here flagged as a crash, is one of four ways Ann can leave the
        // running game.
        a->send(QJsonObject{{"t", "forfeit"}, {"match_id", id}, {"crash", true}});
    } else if (how == "leave") {
        a->send(QJsonObject{{"t", "leave"}});
    } else if (how == "drop") {
        // Dropping the socket leaves Ann unable to receive anything, which is why her checks below
        // are skipped for this row.
        a->socket().abort();
    } else {
        // Bob reports his opponent gone; Ann loses only when the grace period has fully run on the
        // test clock.
        b->send(QJsonObject{{"t", "opp_gone"}, {"match_id", id}});
        QVERIFY(quiet(*b));
        advance(SetRules::kGoneGraceMs - 1);
        QVERIFY(quiet(*b));
        advance(1);
    }
    // Quitting costs the whole set at the K multiplied by SetRules::kForfeitFactor, computed here
    // from equal 500 ratings.
    const int delta = eloDelta(500, 500, 1.0, SetRules::kForfeitFactor * kEloK);
    const QJsonObject rb = expect(*b, "rated");
    // The checks give "quit" as 1 to the side that quit and 2 to its opponent, and the game is
    // added to Bob's win count.
    QCOMPARE(rb.value("quit").toInt(), 2);
    QCOMPARE(rb.value("elo_delta").toInt(), delta);
    QCOMPARE(rb.value("set").toArray(), pair(0, 1));
    const QJsonObject over = expect(*b, "set_over");
    QCOMPARE(over.value("why").toString(), QStringLiteral("quit"));
    QCOMPARE(over.value("winner").toString(), name(b));
    QCOMPARE(over.value("loser").toString(), name(a));
    if (how != "drop") {
        const QJsonObject ra = expect(*a, "rated");
        QCOMPARE(ra.value("quit").toInt(), 1);
        QCOMPARE(ra.value("elo_delta").toInt(), -delta);
        QCOMPARE(kind(a->next()), QStringLiteral("set_over"));
        if (how == "leave")
            QCOMPARE(kind(a->next()), QStringLiteral("left"));
    }
    QCOMPARE(account(name(a)).value("elo").toInt(), 500 - delta);
    QCOMPARE(account(name(b)).value("elo").toInt(), 500 + delta);
    QCOMPARE(history(1).first().toObject().value("reason").toString(), QStringLiteral("quit"));
    // Nothing more reaches Bob once the set is over.
    QVERIFY(quiet(*b));
}

void TestSetPlay::leavingBetweenGamesLosesTheSet()
{
    auto a = player("Ann", 1, true);
    auto b = player("Bob", 2, true);
    QVERIFY(a && b);
    QString id;
    QVERIFY(toGo(a, b, true, &id));
    bothReport(*a, *b, id, 1);
    for (TestClient* c : {a.get(), b.get()}) {
        QCOMPARE(kind(c->next()), QStringLiteral("rated"));
        QCOMPARE(kind(c->next()), QStringLiteral("set"));
    }
    // Ann's rating after her first-game win is the base for checking what leaving costs her.
    const int afterFirst = account(name(a)).value("elo").toInt();
    // Ann won the first game and leaves: she loses the set.
    a->send(QJsonObject{{"t", "leave"}});
    const QJsonObject ra = expect(*a, "rated");
    QCOMPARE(ra.value("left").toInt(), 1);
    QCOMPARE(ra.value("quit").toInt(), 0);
    // Leaving loses the set even when leading, so the change is negative despite the earlier win.
    QVERIFY(ra.value("elo_delta").toInt() < 0);
    const QJsonObject overA = expect(*a, "set_over");
    QCOMPARE(overA.value("why").toString(), QStringLiteral("left"));
    QCOMPARE(overA.value("loser").toString(), name(a));
    QCOMPARE(kind(a->next()), QStringLiteral("left"));
    const QJsonObject rb = expect(*b, "rated");
    QCOMPARE(rb.value("left").toInt(), 2);
    QCOMPARE(rb.value("elo_delta").toInt(), -ra.value("elo_delta").toInt());
    QCOMPARE(expect(*b, "set_over").value("winner").toString(), name(b));
    QCOMPARE(account(name(a)).value("elo").toInt(), afterFirst + ra.value("elo_delta").toInt());
    QCOMPARE(history(1).first().toObject().value("reason").toString(), QStringLiteral("left"));
    // She is free to search again at once.
    a->send(QJsonObject{{"t", "quick"}});
    QCOMPARE(kind(a->next()), QStringLiteral("queued"));
}

void TestSetPlay::nextGameTimeout_data()
{
    QTest::addColumn<bool>("bobPresses");
    QTest::addColumn<bool>("ranked");
    QTest::newRow("nobody, casual") << false << false;
    QTest::newRow("only Bob, casual") << true << false;
    QTest::newRow("nobody, ranked") << false << true;
    QTest::newRow("only Bob, ranked") << true << true;
}

void TestSetPlay::nextGameTimeout()
{
    QFETCH(bool, bobPresses);
    QFETCH(bool, ranked);
    auto a = player("Ann", 1, ranked);
    auto b = player("Bob", 2, ranked);
    QVERIFY(a && b);
    QString id;
    QVERIFY(toGo(a, b, ranked, &id));
    bothReport(*a, *b, id, 2);
    for (TestClient* c : {a.get(), b.get()}) {
        if (ranked)
            QCOMPARE(kind(c->next()), QStringLiteral("rated"));
        QCOMPARE(kind(c->next()), QStringLiteral("set"));
    }
    // In casual sets there is no rating to compare, so the value is left at 0 and unused.
    const int eloAnn = ranked ? account(name(a)).value("elo").toInt() : 0;
    if (bobPresses)
        b->send(ready());
    // The Next game deadline is SetRules::kNextSeconds after the result (30 s, as rankedSet
    // shows), and one millisecond short of it nothing happens.
    advance(SetRules::kNextSeconds * 1000 - 1);
    QVERIFY(quiet(*a) && quiet(*b));
    advance(1);
    for (TestClient* c : {a.get(), b.get()}) {
        // A rating change is sent only in a ranked set where one side pressed; Ann, who did not,
        // is marked as the side that left.
        if (ranked && bobPresses) {
            const QJsonObject rated = expect(*c, "rated");
            QCOMPARE(rated.value("left").toInt(), c == a.get() ? 1 : 2);
        }
        const QJsonObject over = expect(*c, "set_over");
        QCOMPARE(over.value("why").toString(), QStringLiteral("next_timeout"));
        // When nobody pressed there is no winner and no loser, and the rating stays as it was.
        QCOMPARE(over.value("loser").toString(), bobPresses ? name(a) : QString());
        QCOMPARE(over.value("winner").toString(), bobPresses ? name(b) : QString());
    }
    if (ranked && !bobPresses)
        QCOMPARE(account(name(a)).value("elo").toInt(), eloAnn);
    if (ranked && bobPresses)
        QVERIFY(account(name(a)).value("elo").toInt() < eloAnn);
    QCOMPARE(m_server->matchmaker().stats().value("matches").toInt(), 0);
}

void TestSetPlay::casualRematchLoop()
{
    auto a = player("Ann", 1, false);
    auto b = player("Bob", 2, false);
    QVERIFY(a && b);
    QString id;
    QVERIFY(toGo(a, b, false, &id));
    // Five games with no end in sight show that a casual set has no target; the draw again counts
    // for nobody.
    const int winners[] = {1, 2, 2, 0, 2};
    int wins[2] = {0, 0};
    int stage = -1;
    for (const int w : winners) {
        bothReport(*a, *b, id, w);
        if (w > 0)
            ++wins[w - 1];
        // Casual: no rating, no target.
        for (TestClient* c : {a.get(), b.get()}) {
            const QJsonObject set = expect(*c, "set");
            QCOMPARE(set.value("wins").toArray(), pair(wins[0], wins[1]));
            QCOMPARE(set.value("target").toInt(), 0);
        }
        // Bob asks for a new random stage every other game.
        const bool random = wins[1] % 2 == 1;
        a->send(ready());
        b->send(ready(QString(), random));
        const QJsonObject start = expect(*a, "start");
        QCOMPARE(kind(b->next()), QStringLiteral("start"));
        // A random request must give a real stage different from the last one; otherwise the stage
        // is kept, starting from -1 for the running game.
        if (random) {
            QVERIFY(start.value("stage").toInt() != stage);
            QVERIFY(start.value("stage").toInt() >= 0);
        } else {
            QCOMPARE(start.value("stage").toInt(), stage);
        }
        stage = start.value("stage").toInt();
        QCOMPARE(start.value("ranked"), QJsonValue(false));
        id = start.value("match_id").toString();
        // Both report a good ping; inside a set there is no offer, so "go" follows directly.
        for (TestClient* c : {a.get(), b.get()})
            c->send(QJsonObject{{"t", "ping_report"}, {"match_id", id}, {"ms", 30}, {"ok", true}});
        QCOMPARE(kind(a->next()), QStringLiteral("go"));
        QCOMPARE(kind(b->next()), QStringLiteral("go"));
    }
    // Casual games still get history rows, with ranked false.
    QCOMPARE(history(10).size(), 5);
    QCOMPARE(history(1).first().toObject().value("ranked"), QJsonValue(false));
    // Bob finishes the sixth game and leaves before pressing Next game.
    bothReport(*a, *b, id, 1);
    QCOMPARE(kind(a->next()), QStringLiteral("set"));
    QCOMPARE(kind(b->next()), QStringLiteral("set"));
    // Bob leaves after the result but before pressing Next game, so he is recorded as the loser.
    b->send(QJsonObject{{"t", "leave"}});
    const QJsonObject over = expect(*a, "set_over");
    QCOMPARE(over.value("why").toString(), QStringLiteral("left"));
    QCOMPARE(over.value("loser").toString(), name(b));
    QCOMPARE(kind(b->next()), QStringLiteral("set_over"));
    QCOMPARE(kind(b->next()), QStringLiteral("left"));
}

void TestSetPlay::readyWithDifferentStates()
{
    auto a = player("Ann", 1, false);
    auto b = player("Bob", 2, false);
    QVERIFY(a && b);
    QString id;
    QVERIFY(toGo(a, b, false, &id));
    // A "ready" while the game runs means nothing.
    a->send(ready());
    bothReport(*a, *b, id, 1);
    QCOMPARE(kind(a->next()), QStringLiteral("set"));
    QCOMPARE(kind(b->next()), QStringLiteral("set"));
    a->send(ready("aaaa/1111"));
    b->send(ready("bbbb/2222"));
    // Two known states that differ block the start and return an error to each side, after which
    // both are quiet.
    QCOMPARE(kind(a->next()), QStringLiteral("error:state_mismatch"));
    QCOMPARE(kind(b->next()), QStringLiteral("error:state_mismatch"));
    QVERIFY(quiet(*a) && quiet(*b));
    // Pressed again with one state unknown: the next game starts.
    a->send(ready("aaaa/1111"));
    b->send(ready());
    QCOMPARE(kind(a->next()), QStringLiteral("start"));
    QCOMPARE(kind(b->next()), QStringLiteral("start"));
}

void TestSetPlay::nextGameThatDoesNotConnect()
{
    auto a = player("Ann", 1, true);
    auto b = player("Bob", 2, true);
    QVERIFY(a && b);
    QString id;
    QVERIFY(toGo(a, b, true, &id));
    bothReport(*a, *b, id, 1);
    for (TestClient* c : {a.get(), b.get()}) {
        QCOMPARE(kind(c->next()), QStringLiteral("rated"));
        QCOMPARE(kind(c->next()), QStringLiteral("set"));
    }
    const int elo = account(name(a)).value("elo").toInt();
    a->send(ready());
    b->send(ready());
    const QString next = expect(*a, "start").value("match_id").toString();
    QCOMPARE(kind(b->next()), QStringLiteral("start"));
    // Only Ann reports her ping for the new game, so when the ping report time runs out the set
    // ends with no connection and no winner.
    a->send(QJsonObject{{"t", "ping_report"}, {"match_id", next}, {"ms", 30}, {"ok", true}});
    advance(Matchmaker::kPingReportMs);
    for (TestClient* c : {a.get(), b.get()}) {
        const QJsonObject over = expect(*c, "set_over");
        QCOMPARE(over.value("why").toString(), QStringLiteral("no_connection"));
        QCOMPARE(over.value("winner").toString(), QString());
    }
    // A set ended this way leaves the rating from the counted game unchanged.
    QCOMPARE(account(name(a)).value("elo").toInt(), elo);
}

void TestSetPlay::hostileInputs()
{
    auto a = player("Ann", 1, true);
    auto b = player("Bob", 2, true);
    // Cid and Dan play a separate casual set, and Cid sends messages for Ann and Bob's match as
    // well as broken ones for his own.
    auto c = player("Cid", 0, false);
    auto d = player("Dan", 0, false);
    QVERIFY(a && b && c && d);
    QString id;
    QVERIFY(toGo(a, b, true, &id));
    QString other;
    QVERIFY(toGo(c, d, false, &other));
    const QJsonObject junk[] = {
        // A stranger's results and messages for a set it is not in.
        result(id, 1),
        QJsonObject{{"t", "forfeit"}, {"match_id", id}},
        QJsonObject{{"t", "opp_gone"}, {"match_id", id}},
        QJsonObject{{"t", "playing"}, {"match_id", id}},
        // Own match, nonsense values.
        QJsonObject{{"t", "result"}, {"match_id", other}, {"winner", 1e300}, {"slow", -1e300}, {"lag", "x"}},
        QJsonObject{{"t", "result"}, {"match_id", QString(5000, 'f')}, {"winner", 1}},
        QJsonObject{{"t", "result"}, {"winner", 2}},
        QJsonObject{{"t", "ready"}, {"state", QString(100000, 's')}, {"rematch", true}},
    };
    for (const QJsonObject& m : junk)
        c->send(m);
    // Ready floods in the middle of a game.
    for (int i = 0; i < 200; ++i)
        a->send(ready(QString::number(i)));
    QVERIFY(quiet(*a) && quiet(*b) && quiet(*d));
    // Cid's nonsense winner was read as a draw at most; Dan's side confirms nothing yet.
    advance(SetRules::kResultWaitMs);
    const QJsonObject err = c->next(5000);
    QVERIFY2(kind(err).startsWith("error:result_"), qPrintable(kind(err)));
    QCOMPARE(kind(c->next()), QStringLiteral("set"));
    QCOMPARE(kind(d->next()), kind(err));
    QCOMPARE(kind(d->next()), QStringLiteral("set"));
    // Ann and Bob's set was not touched.
    QCOMPARE(account(name(a)).value("elo").toInt(), 500);
    bothReport(*a, *b, id, 1);
    // Ann and Bob's first game is scored from the untouched 500 each, giving the +16 of
    // eloAndRanks.
    QCOMPARE(expect(*a, "rated").value("elo_delta").toInt(), 16);
    QCOMPARE(kind(b->next()), QStringLiteral("rated"));
    // Repeated results of a decided game are ignored.
    for (int i = 0; i < 50; ++i) {
        a->send(result(id, 2));
        b->send(result(id, 2));
    }
    QCOMPARE(kind(a->next()), QStringLiteral("set"));
    QCOMPARE(kind(b->next()), QStringLiteral("set"));
    QVERIFY(quiet(*a) && quiet(*b));
    // 500 + 16: only the one counted game changed the rating.
    QCOMPARE(account(name(a)).value("elo").toInt(), 516);
    // History asks with silly sizes are clamped.
    QCOMPARE(m_control->execute(QJsonObject{{"cmd", "history"}, {"n", -5}}).value("rows").toArray().size(), 1);
    QCOMPARE(m_control->execute(QJsonObject{{"cmd", "history"}, {"n", 1e12}}).value("rows").toArray().size(), 2);
    QCOMPARE(m_control->execute(QJsonObject{{"cmd", "account"}, {"name", "nobody"}}).value("ok"), QJsonValue(false));
    // The server still answers.
    a->send(QJsonObject{{"t", "ping"}});
    QCOMPARE(kind(a->next()), QStringLiteral("pong"));
}

// The test needs an event loop but no GUI; the class is declared in this source with Q_OBJECT, so
// its moc output is included here.
QTEST_GUILESS_MAIN(TestSetPlay)
#include "tst_set_play.moc"
