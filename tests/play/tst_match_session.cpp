// SPDX-License-Identifier: MIT
// The match session and its set, driven through a link whose sends are captured and a game
// whose status the test writes: the start in the game, playing and result reported once, the
// session rematch that never reports the previous game's winner, the opponent gone, the set's
// texts and what a new set and leaving clear.
#include "../support/capturing_link.h"
#include "game/game_status.h"
#include "net/lobby/messages_match.h"
#include "play/play_session.h"
#include "play/set_rules.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace kq;
using kq::testing::CapturingLink;

namespace {

// If the text is invalid JSON or not an object, this gives an empty object.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Status text is one "key value" pair per line, for example "state result\nwinner 1\n".
GameStatus status(const char* text)
{
    return parseGameStatus(QByteArray(text));
}

// Builds a ranked queue start for player "Me" (char 5, rank 15) against "Rival" (char 3, costume
// 2, rank 16). The ranks reappear in the rematch command "rank1=15 rank2=16", and
// sessionContinuation changes one field of this message at a time.
QJsonObject startMessage(const QString& id, int role = 1, int stage = 3)
{
    return QJsonObject{{"t", "start"},
                       {"match_id", id},
                       {"role", role},
                       {"ranked", true},
                       {"queue", true},
                       {"stage", stage},
                       {"seed", 42},
                       {"p1", QJsonObject{{"name", "Me"}, {"char", 5}, {"rank", 15}}},
                       {"p2", QJsonObject{{"name", "Rival"}, {"char", 3}, {"costume", 2}, {"rank", 16}}}};
}

} // namespace

// QTest calls init before and cleanup after every slot, and for every data row, so each case
// starts with a fresh store, link and session.
class TestMatchSession : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void sessionContinuation_data();
    void sessionContinuation();
    void setTexts();
    void failureTexts_data();
    void failureTexts();

    void malformedStartIsRefused();
    void goStartsTheGameAndResultIsReportedOnce();
    void startCommandIsWrittenAgainUntilTheGameMoves();
    void sessionRematchNeverReportsTheOldWinner();
    void opponentGoneIsSentOnce();
    void automaticRematchStopsWhenTheSetIsOver();
    void searchAgainRepeatsTheKindPlayed();
    void newSetAndLeavingClearTheSet();
    void blockNeedsTwoPressesWithinFourSeconds();

private:
    /// Start, go and a first fight to its result.
    void playFirstGame(const QString& id);
    // Counts the captured sends whose "t" equals type.
    int count(const char* type) const;

    // Holds the settings file for the store, which is re-created in each init.
    QTemporaryDir m_dir;
    std::optional<SettingsStore> m_store;
    std::unique_ptr<CapturingLink> m_link;
    std::unique_ptr<PlaySession> m_play;
    // A fake clock returned by the nowMs hook. Tests move it forward to cross the resend, block
    // and return timeouts.
    qint64 m_now = 0;
    // Game commands given to the startInGame hook. A rematch must not add to these.
    QList<GameCommand> m_started;
    // Commands written to a game that is already running, such as start resends and "rematch …".
    QList<GameCommand> m_commands;
    // Reasons passed to the endGame hook.
    QStringList m_ended;
    int m_parks = 0;
    bool m_gameRuns = true;
    bool m_hasAccount = true;
    // Copied into the hooks only in init. The automatic-rematch case sets it between cleanup and
    // init, and cleanup restores -1.
    int m_autoRematch = -1;
};

void TestMatchSession::init()
{
    m_store.emplace(m_dir.filePath("launcher.ini"));
    LinkSetup setup;
    setup.store = *m_store;
    m_link = std::make_unique<CapturingLink>(setup);
    m_play = std::make_unique<PlaySession>();
    m_now = 1000;
    m_started.clear();
    m_commands.clear();
    m_ended.clear();
    m_parks = 0;
    m_gameRuns = true;
    PlayHooks hooks;
    hooks.nowMs = [this] { return m_now; };
    hooks.searchFacts = [this] { return SearchFacts{m_link->up, false, false, m_hasAccount}; };
    hooks.gamePort = [] { return 7000; };
    hooks.peerEndpoint = [] { return std::make_pair(QStringLiteral("203.0.113.12"), 7002); };
    hooks.bestPingMs = [] { return 23; };
    hooks.specOutPath = [] { return QStringLiteral("/x y/runs/online_1/spec_out.bin"); };
    hooks.startInGame = [this](const GameCommand& c) { m_started << c; };
    hooks.sendGameCommand = [this](const GameCommand& c) { m_commands << c; };
    hooks.gameRuns = [this] { return m_gameRuns; };
    hooks.parkedReady = [] { return true; };
    hooks.endGame = [this](const QString& reason) { m_ended << reason; };
    hooks.parkGame = [this] { ++m_parks; };
    hooks.playerName = [] { return QStringLiteral("Me"); };
    hooks.autoRematch = m_autoRematch;
    // The automatic-rematch case feeds exactly this many result polls before checking for a
    // "ready".
    hooks.rematchPolls = 80;
    m_play->attach(m_link.get(), hooks);
}

void TestMatchSession::cleanup()
{
    // The session, which was given the link's raw pointer in attach, is destroyed before the link.
    m_play.reset();
    m_link.reset();
    m_autoRematch = -1;
    m_hasAccount = true;
}

int TestMatchSession::count(const char* type) const
{
    return int(m_link->types().count(QLatin1String(type)));
}

void TestMatchSession::playFirstGame(const QString& id)
{
    // The start alone does not launch the game. Only "go" below must reach startInGame, exactly
    // once.
    m_link->onServerMessage(startMessage(id));
    m_link->onServerMessage(QJsonObject{{"t", "go"}, {"match_id", id}});
    QCOMPARE(m_started.size(), 1);
    QVERIFY(m_play->state().inMatch);
    m_play->onStatus(status("state loading\n"));
    m_play->onStatus(status("state fight\nround 1\n"));
    m_play->onStatus(status("state result\nwinner 1\n"));
}

void TestMatchSession::sessionContinuation_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("continues");
    // In every row the match id differs ("a" versus "b"), so the id alone never ends a session.
    QTest::newRow("same") << "" << true;
    QTest::newRow("stage") << "stage" << false;
    QTest::newRow("costume") << "costume" << false;
    QTest::newRow("spectated") << "spec" << false;
    QTest::newRow("rank only") << "rank" << true;
}

void TestMatchSession::sessionContinuation()
{
    QFETCH(QString, change);
    QFETCH(bool, continues);
    // Both sides pass through MatchRecord, so the comparison is on the parsed record and not the
    // raw message.
    const QJsonObject before = msg::MatchRecord::fromJson(startMessage("a")).toJson();
    QJsonObject after = startMessage("b");
    if (change == "stage")
        after["stage"] = 4;
    if (change == "spec")
        after["spec"] = true;
    QJsonObject p2 = after["p2"].toObject();
    if (change == "costume")
        p2["costume"] = 1;
    if (change == "rank")
        p2["rank"] = 17;
    after["p2"] = p2;
    QCOMPARE(continuesSession(before, msg::MatchRecord::fromJson(after).toJson()), continues);
}

void TestMatchSession::setTexts()
{
    // The second argument is this player's role. Role 2 shows its own wins first, so [1,0] reads
    // "0 – 1".
    QCOMPARE(setScoreLine(msg::SetScore::parse(json(R"({"wins":[1,0],"target":2})")), 2),
             QStringLiteral("Set 0 – 1  ·  first to 2"));
    // A target of 0 leaves out the "first to" part.
    QCOMPARE(setScoreLine(msg::SetScore::parse(json(R"({"wins":[3,4],"target":0})")), 1), QStringLiteral("Set 3 – 4"));
    QCOMPARE(ratingLineOf(msg::Rated::parse(json(R"({"elo_delta":18,"elo":613,"set":[2,1]})")), 1),
             QStringLiteral("Set 2 – 1   ·   MMR +18 (613)"));
    QCOMPARE(ratingLineOf(msg::Rated::parse(json(R"({"elo_delta":-18,"elo":590,"set":[2,1]})")), 2),
             QStringLiteral("Set 1 – 2   ·   MMR -18 (590)"));
    // "quit" equal to this player's role gives the double-loss text; "left" naming the other role
    // gives the win text.
    QCOMPARE(ratingLineOf(msg::Rated::parse(json(R"({"elo_delta":-30,"elo":470,"quit":1})")), 1),
             QStringLiteral("You left the match: double loss   ·   MMR -30 (470)"));
    QCOMPARE(ratingLineOf(msg::Rated::parse(json(R"({"elo_delta":12,"elo":512,"left":2})")), 1),
             QStringLiteral("The opponent left the set: you win   ·   MMR +12 (512)"));
    const auto lag = msg::LagWarn::parse(json(R"({"who":["Rival"],"ping":80,"expected10":50,"behind10":123})"));
    // The tenths fields are divided by 10, so expected10 50 becomes "5.0" and behind10 123 becomes
    // "12.3".
    QCOMPARE(lagWarningText(lag, "Me"), QStringLiteral("Rival's game lagged behind yours. Ping 80 ms should mean "
                                                       "about 5.0 frames behind, it was 12.3. You can leave now "
                                                       "without penalty."));
    // When the viewer is the one named in "who", the text speaks of their own game.
    QVERIFY(lagWarningText(lag, "Rival").startsWith("Your game lagged behind your opponent's"));
    const auto timeout = [](const char* loser) {
        return msg::SetOver::parse(QJsonObject{{"why", "next_timeout"}, {"loser", loser}});
    };
    // An empty loser means neither player pressed Next game.
    QCOMPARE(setOverText(timeout(""), "Me"),
             QStringLiteral("Nobody pressed Next game in 30 s – the set ended without MMR change."));
    QCOMPARE(setOverText(timeout("Me"), "Me"), QStringLiteral("You did not press Next game in 30 s – set lost."));
    QCOMPARE(setOverText(timeout("Rival"), "Me"),
             QStringLiteral("Rival did not press Next game in 30 s – you win the set."));
    // A set that ended normally ("done") gives no extra text.
    QCOMPARE(setOverText(msg::SetOver::parse(json(R"({"why":"done","winner":"Me"})")), "Me"), QString());
}

void TestMatchSession::failureTexts_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("text");
    // A no-connection reason is replaced by a fixed explanation.
    QTest::newRow("no connection") << "no connection to the opponent at 203.0.113.5:7000"
                                   << "No connection to the opponent's game (their firewall or router blocks it).";
    // Otherwise addresses, with or without ports, are removed and the runs of spaces collapse to
    // one.
    QTest::newRow("addresses removed") << "bind failed on 10.0.0.1:7000  and   192.168.1.2"
                                       << "bind failed on and";
}

void TestMatchSession::failureTexts()
{
    QFETCH(QString, reason);
    QFETCH(QString, text);
    QCOMPARE(startFailureText(reason), text);
}

void TestMatchSession::malformedStartIsRefused()
{
    // The first start lacks "match_id" and the second has role 3. Neither may set a current match
    // or begin connecting.
    m_link->onServerMessage(json(R"({"t":"start","role":1})"));
    m_link->onServerMessage(json(R"({"t":"start","match_id":"m1","role":3})"));
    QVERIFY(m_play->state().currentMatch.isEmpty());
    QVERIFY(!m_play->state().connecting);
}

void TestMatchSession::goStartsTheGameAndResultIsReportedOnce()
{
    playFirstGame("m1");
    const GameCommand& start = m_started.first();
    QCOMPARE(start.verb, QStringLiteral("start"));
    // The remote comes from the peerEndpoint hook.
    QCOMPARE(start.value("remote"), QStringLiteral("203.0.113.12:7002"));
    QCOMPARE(start.value("delay"), QStringLiteral("1"));
    QCOMPARE(start.value("char2"), QStringLiteral("97"));
    // The path is passed verbatim, space included.
    QCOMPARE(start.value("specout"), QStringLiteral("/x y/runs/online_1/spec_out.bin"));
    for (int i = 0; i < 20; ++i)
        m_play->onStatus(status("state result\nwinner 1\nslow 3\nlag 2\n"));
    QCOMPARE(count("playing"), 1);
    QCOMPARE(count("result"), 1);
    // The reported result carries the game's winner and the id of the match it belongs to.
    const QJsonObject result = m_link->sent.at(m_link->types().indexOf("result"));
    QCOMPARE(result.value("winner").toInt(), 1);
    QCOMPARE(result.value("match_id").toString(), QStringLiteral("m1"));
    QVERIFY(m_play->state().resultSeen);
    QVERIFY(m_play->state().matchStatus.contains("Winner: Me"));
}

void TestMatchSession::startCommandIsWrittenAgainUntilTheGameMoves()
{
    m_link->onServerMessage(startMessage("m1"));
    m_link->onServerMessage(QJsonObject{{"t", "go"}, {"match_id", "m1"}});
    // The first "ready" status writes nothing.
    m_play->onStatus(status("state ready\n"));
    QVERIFY(m_commands.isEmpty());
    m_now += 3100;
    // After 3100 ms still in "ready", the start command is written again, and after another 3000
    // ms once more, for two writes.
    m_play->onStatus(status("state ready\n"));
    m_now += 3000;
    m_play->onStatus(status("state ready\n"));
    QCOMPARE(m_commands.size(), 2);
    QCOMPARE(m_commands.first().verb, QStringLiteral("start"));
    // Far past 90 s the game is still only loading, so it is ended with this reason.
    m_now += 200000;
    m_play->onStatus(status("state loading\n"));
    QCOMPARE(m_ended, QStringList{QStringLiteral("start took over 90 s")});
}

void TestMatchSession::sessionRematchNeverReportsTheOldWinner()
{
    playFirstGame("m1");
    m_link->onServerMessage(json(R"({"t":"set","wins":[1,0],"target":2,"next_seconds":30})"));
    // Pressing Next game during a set sends "ready" with "rematch" true.
    m_play->continueAfterGame();
    QCOMPARE(m_link->sent.last().value("t").toString(), QStringLiteral("ready"));
    QVERIFY(m_link->sent.last().value("rematch").toBool());
    const int reportsBefore = count("ping_report");
    m_link->onServerMessage(startMessage("m2"));
    QVERIFY(m_play->state().sessionRematch);
    // The new start reports the best ping (23 ms from the hook) once, and the set score carries
    // over.
    QCOMPARE(count("ping_report"), reportsBefore + 1);
    QCOMPARE(m_link->sent.last().value("ms").toInt(), 23);
    QCOMPARE(m_play->state().setScore, (QList<int>{1, 0}));
    m_link->onServerMessage(QJsonObject{{"t", "go"}, {"match_id", "m2"}});
    QCOMPARE(m_started.size(), 1); // no new start: the running game continues
    // The running game gets a "rematch" line with both ranks instead of a new start.
    QCOMPARE(m_commands.last().toLine(), QStringLiteral("rematch rank1=15 rank2=16"));
    // The previous game's winner is still in the status: not a result for m2.
    for (int i = 0; i < 5; ++i)
        m_play->onStatus(status("state result\nwinner 1\n"));
    QCOMPARE(count("result"), 1);
    m_play->onStatus(status("state fight\n"));
    // Only after "fight" is "playing" sent for m2, so the next winner counts.
    QCOMPARE(count("playing"), 2);
    m_play->onStatus(status("state result\nwinner 2\n"));
    QCOMPARE(count("result"), 2);
    // The second result is reported under m2, not m1.
    QCOMPARE(m_link->sent.at(m_link->types().lastIndexOf("result")).value("match_id").toString(), QStringLiteral("m2"));
}

void TestMatchSession::opponentGoneIsSentOnce()
{
    m_link->onServerMessage(startMessage("m1"));
    m_link->onServerMessage(QJsonObject{{"t", "go"}, {"match_id", "m1"}});
    m_play->onStatus(status("state fight\n"));
    for (int i = 0; i < 10; ++i)
        m_play->onStatus(status("state fight\ndisconnected\n"));
    QCOMPARE(count("opp_gone"), 1);
    QCOMPARE(m_parks, 1);
    QVERIFY(!m_play->state().inMatch);
}

void TestMatchSession::automaticRematchStopsWhenTheSetIsOver()
{
    // The hooks read m_autoRematch only in init, so the session is rebuilt with 5.
    cleanup();
    m_autoRematch = 5;
    init();
    playFirstGame("m1");
    for (int i = 0; i < 80; ++i)
        m_play->onStatus(status("state result\nwinner 1\n"));
    // After the 80 polls of the hook setting, one automatic "ready" has gone out and a rematch is
    // pending.
    QCOMPARE(count("ready"), 1);
    QVERIFY(m_play->state().rematchPending);

    // A second game that ends the set: no more Next game, only the return after 4 s.
    m_link->onServerMessage(startMessage("m2"));
    m_link->onServerMessage(QJsonObject{{"t", "go"}, {"match_id", "m2"}});
    m_play->onStatus(status("state fight\n"));
    m_play->onStatus(status("state result\nwinner 1\n"));
    m_link->onServerMessage(json(R"({"t":"rated","elo_delta":16,"elo":516,"set":[2,0],"rank":15})"));
    m_link->onServerMessage(json(R"({"t":"set_over","why":"done","winner":"Me","loser":"Rival"})"));
    // Each poll moves the clock 100 ms. The loop stops once the match ends, and is capped at 100
    // polls (10 s).
    for (int i = 0; i < 100; ++i) {
        m_now += 100;
        m_play->onStatus(status("state result\nwinner 1\n"));
        if (!m_play->state().inMatch)
            break;
    }
    QCOMPARE(count("ready"), 1);
    QVERIFY(!m_play->state().inMatch);
    QCOMPARE(m_parks, 1);
    // The set being over means the session leaves rather than sending another "ready".
    QCOMPARE(m_link->sent.last().value("t").toString(), QStringLiteral("leave"));
    // The rating line uses role 1, so "set" [2,0] reads "2 – 0".
    QCOMPARE(m_play->state().ratingLine, QStringLiteral("Set 2 – 0   ·   MMR +16 (516)"));
    QVERIFY(m_play->state().setScore.isEmpty());
}

void TestMatchSession::searchAgainRepeatsTheKindPlayed()
{
    QJsonObject casual = startMessage("c1");
    casual["ranked"] = false;
    m_link->onServerMessage(casual);
    m_link->onServerMessage(QJsonObject{{"t", "go"}, {"match_id", "c1"}});
    m_play->onStatus(status("state fight\n"));
    m_play->onStatus(status("state result\nwinner 2\n"));
    m_link->onServerMessage(json(R"({"t":"set_over","why":"left"})"));
    // The set ended with "left", so Next game turns into searching again once the game is parked.
    m_play->continueAfterGame(); // pressed by hand: search again once parked
    QVERIFY(m_play->state().searchAgainAfterMatch);
    // At the hold, the new search repeats the casual kind: "quick" with no "ranked" key.
    m_play->atHold();
    QCOMPARE(m_link->sent.last().value("t").toString(), QStringLiteral("quick"));
    QVERIFY(!m_link->sent.last().contains("ranked"));
}

void TestMatchSession::newSetAndLeavingClearTheSet()
{
    playFirstGame("m1");
    m_link->onServerMessage(json(R"({"t":"set","wins":[1,0],"target":2,"next_seconds":30})"));
    m_link->onServerMessage(json(R"({"t":"lag_warn","who":["Rival"],"ping":80,"expected10":50,"behind10":120})"));
    QCOMPARE(m_play->state().setScore.size(), 2);
    QVERIFY(!m_play->state().lagNotes.isEmpty());
    // Leaving clears the set score, the lag notes and the lag warning, and parks once.
    m_play->leaveMatch(); // after the result: park and leave
    QCOMPARE(m_parks, 1);
    QVERIFY(m_play->state().setScore.isEmpty());
    QVERIFY(m_play->state().lagNotes.isEmpty());
    QVERIFY(!m_play->state().lagWarned);
    // A new set starts clean.
    m_link->onServerMessage(startMessage("n1"));
    // The new start leaves no rating line or set-over mark from the set before.
    QVERIFY(m_play->state().ratingLine.isEmpty());
    QVERIFY(!m_play->state().setOver);
}

void TestMatchSession::blockNeedsTwoPressesWithinFourSeconds()
{
    playFirstGame("m1");
    m_play->blockOpponent();
    QVERIFY(m_play->blockArmed());
    // Exactly 4000 ms after arming counts as too late, so this press only arms again.
    m_now += 4000; // too late: the next press arms again
    m_play->blockOpponent();
    QCOMPARE(count("block"), 0);
    m_now += 1000;
    m_play->blockOpponent();
    // A second press 1000 ms after re-arming sends "block".
    QCOMPARE(count("block"), 1);
    // Mid-set, blocking leaves the match (after the result: park and leave).
    QCOMPARE(m_link->sent.last().value("t").toString(), QStringLiteral("leave"));
    QCOMPARE(m_parks, 1);
}

// Each slot runs under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestMatchSession)
#include "tst_match_session.moc"
