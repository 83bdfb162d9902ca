// SPDX-License-Identifier: MIT
// The search and the match offer: the search button's decision, what each call-off means, the
// countdown's arithmetic, the in-game prompt text, and the session driven by server messages
// through a link whose sends are captured, with a clock the test moves.
#include "../support/capturing_link.h"
#include "net/lobby/lobby_link.h"
#include "net/lobby/messages_match.h"
#include "play/play_session.h"
#include "play/search_rules.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace kq;
using kq::testing::CapturingLink;

namespace {

// Parses a literal; text that is not valid JSON gives an empty object, because
// QJsonDocument::fromJson returns a null document then.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

// A queue lobby whose connecting and casual flags the rows pick; a queue lobby with neither flag
// is the ranked lobby whose path is not open yet.
PlayState queueLobby(bool connecting, bool casual)
{
    PlayState s;
    s.inLobby = true;
    s.lobbyQueue = true;
    s.connecting = connecting;
    s.casualQueueLobby = casual;
    return s;
}

// A cancel for match m1; ping defaults to 0, and cancelOutcomes passes 180 so the ping notices
// read 180 ms.
msg::Cancel cancel(const char* reason, bool you, int ping = 0)
{
    msg::Cancel c;
    c.matchId = QStringLiteral("m1");
    c.reason = QString::fromLatin1(reason);
    c.you = you;
    c.ping = ping;
    return c;
}

} // namespace

// These metatypes let the data rows carry the state, the search facts and the expected step.
Q_DECLARE_METATYPE(kq::PlayState)
Q_DECLARE_METATYPE(kq::SearchFacts)
Q_DECLARE_METATYPE(kq::SearchStep)

class TestSearchOffer : public QObject
{
    Q_OBJECT
private slots:
    void searchDecision_data();
    void searchDecision();
    void cancelOutcomes_data();
    void cancelOutcomes();
    void countdown_data();
    void countdown();
    void promptText_data();
    void promptText();

    // QTest runs init before each test function and cleanup after it, so every session test starts
    // with a fresh store, link and session.
    void init();
    void cleanup();
    void rankedRoadToGo();
    void answersAreGuarded();
    void declineThenCancelLeavesQueueAndTheOtherSearchesAgain();
    void messagesOfOtherMatchesChangeNothing();
    void unansweredOfferIsDroppedAfterGrace();
    void lostLinkUnlocksEverything();
    void searchWithoutLinkSaysSo();
    void refusedRankedSearchEndsTheWait();
    void casualQueueLobbyIsReadiedAtOnce();

private:
    // Drives the server through a full queue offer; see the definition below.
    void offer(const char* matchId = "m1", int seconds = 15);

    // Temporary folder that holds the settings file the link's store writes to.
    QTemporaryDir m_dir;
    // Optional, so init can emplace a new store for each test function.
    std::optional<SettingsStore> m_store;
    std::unique_ptr<CapturingLink> m_link;
    std::unique_ptr<PlaySession> m_play;
    // The session's clock: nowMs reads this value, so tests move time by adding to it. It starts
    // at 1000, and elapsed times are differences from that start.
    qint64 m_now = 1000;
    // Counts announceMatch calls.
    int m_announced = 0;
    // Counts bringForward calls.
    int m_forward = 0;
    // Records "open <match id>" and "close" in the order the session asks for match paths.
    QStringList m_paths;
    // Copied into the hooks in init. No test in this file sets it, so every offer here waits for
    // an explicit answer.
    bool m_autoAccept = false;
};

// The rows give the search button's state, the link facts and the ranked choice. In the facts, the
// first flag is the link being up, the second is what the rows call one process, the third is a
// running game, and the fourth is cleared in the guest rows.
void TestSearchOffer::searchDecision_data()
{
    QTest::addColumn<PlayState>("state");
    QTest::addColumn<SearchFacts>("facts");
    QTest::addColumn<bool>("ranked");
    QTest::addColumn<SearchStep>("step");

    const SearchFacts up{true, false, false, true};
    const SearchFacts onePc{true, true, false, true};
    const SearchFacts onePcGuest{true, true, false, false};
    const SearchFacts onePcGame{true, true, true, true};
    PlayState idle;
    PlayState searching;
    searching.searching = true;
    PlayState starting;
    starting.searchStarting = true;
    PlayState offerShown = queueLobby(true, false);
    offerShown.offerPending = true;

    // With default facts the answer is NotConnected whatever the state, even while searching.
    QTest::newRow("no link") << idle << SearchFacts{} << false << SearchStep::NotConnected;
    QTest::newRow("no link while searching") << searching << SearchFacts{} << false << SearchStep::NotConnected;
    QTest::newRow("idle queues") << idle << up << true << SearchStep::Queue;
    // A search that runs, or one sent but not yet confirmed, is cancelled by the button whatever
    // the ranked choice.
    QTest::newRow("searching toggles off") << searching << up << true << SearchStep::CancelSearch;
    QTest::newRow("unconfirmed search toggles off") << starting << up << false << SearchStep::CancelSearch;
    // In a queue lobby that is connecting, or in a casual one, the button leaves the lobby.
    QTest::newRow("queue lobby connecting leaves") << queueLobby(true, false) << up << true << SearchStep::LeaveLobby;
    QTest::newRow("casual queue lobby leaves") << queueLobby(false, true) << up << false << SearchStep::LeaveLobby;
    QTest::newRow("ranked queue lobby, path not open") << queueLobby(false, false) << up << true << SearchStep::Queue;
    // A pending offer overrides the connecting case, so the button queues instead of leaving.
    QTest::newRow("offer on screen does not leave") << offerShown << up << true << SearchStep::Queue;
    // In one process the rows require practice first, unless the search is a guest's ranked search
    // or the game already runs.
    QTest::newRow("one process: practice first") << idle << onePc << true << SearchStep::PracticeFirst;
    QTest::newRow("one process guest casual") << idle << onePcGuest << false << SearchStep::PracticeFirst;
    QTest::newRow("one process guest ranked") << idle << onePcGuest << true << SearchStep::Queue;
    QTest::newRow("one process, game runs") << idle << onePcGame << false << SearchStep::Queue;
}

// searchStep is a pure function of the three inputs; nothing is sent here.
void TestSearchOffer::searchDecision()
{
    QFETCH(PlayState, state);
    QFETCH(SearchFacts, facts);
    QFETCH(bool, ranked);
    QFETCH(SearchStep, step);
    QCOMPARE(searchStep(state, facts, ranked), step);
}

void TestSearchOffer::cancelOutcomes_data()
{
    QTest::addColumn<PlayState>("state");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("you");
    QTest::addColumn<QString>("diagnosis");
    QTest::addColumn<bool>("settingUp");
    QTest::addColumn<bool>("searching");
    QTest::addColumn<bool>("leave");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("status");

    // The queue case has an offer pending. The duel case is a plain lobby carrying a stored match
    // error, so the rows can see whether that error survives.
    PlayState queue = queueLobby(true, false);
    queue.offerPending = true;
    PlayState duel;
    duel.inLobby = true;
    duel.lastMatchError = QStringLiteral("Your game did not start.");

    // A decline or timeout by you ends the search; one by the other side keeps searching. Both
    // leave the lobby.
    QTest::newRow("declined by you") << queue << "declined" << true << "" << false << false << true
                                     << "You declined the match." << "";
    QTest::newRow("declined by the other")
        << queue << "declined" << false << "" << false << true << true
        << "The opponent did not accept – searching again." << "";
    QTest::newRow("timeout by you") << queue << "timeout" << true << "" << false << false << true
                                    << "You did not accept the match in time." << "";
    QTest::newRow("timeout by the other")
        << queue << "timeout" << false << "" << false << true << true
        << "The opponent did not accept – searching again." << "";
    QTest::newRow("left, path sound")
        << queue << "left" << false << "" << false << true << true
        << "The opponent could not connect or left – searching again." << "";
    // A non-empty diagnosis replaces the generic notice for an opponent who left.
    QTest::newRow("left, ports differ")
        << queue << "left" << false << "your router changes the port" << false << true << true
        << "The last match did not start: your router changes the port" << "";
    QTest::newRow("left by you in a queue") << queue << "left" << true << "" << false << false << true
                                            << "The match did not start." << "";
    // The ping notice quotes the cancel's own ping, here the 180 passed by cancelOutcomes.
    QTest::newRow("ping in a queue") << queue << "ping" << false << "" << false << true << true
                                     << "Ping 180 ms is above the limit – searching again." << "";
    // Outside a queue nothing searches and the lobby is kept, and the text goes to matchStatus
    // instead of searchNotice.
    QTest::newRow("ping in a lobby duel") << duel << "ping" << false << "" << false << false << false << ""
                                          << "Ping 180 ms is above the limit – the match did not start.";
    // Leaving a duel yourself shows the stored lastMatchError as the status.
    QTest::newRow("left by you in a duel keeps the last error")
        << duel << "left" << true << "" << false << false << false << "" << "Your game did not start.";
    QTest::newRow("opponent left a duel") << duel << "left" << false << "" << false << false << false << ""
                                          << "The opponent left – the match did not start.";
}

void TestSearchOffer::cancelOutcomes()
{
    QFETCH(PlayState, state);
    QFETCH(QString, reason);
    QFETCH(bool, you);
    QFETCH(QString, diagnosis);
    QFETCH(bool, settingUp);
    QFETCH(bool, searching);
    QFETCH(bool, leave);
    QFETCH(QString, notice);
    QFETCH(QString, status);
    // The reason is handed to the helper as Latin-1; settingUp is false in every row.
    const CancelOutcome out =
        cancelOutcome(state, cancel(reason.toLatin1().constData(), you, 180), CancelFacts{settingUp, diagnosis});
    QCOMPARE(out.searching, searching);
    QCOMPARE(out.leaveLobby, leave);
    QCOMPARE(out.searchNotice, notice);
    QCOMPARE(out.matchStatus, status);
}

// Rows give the offer window and the elapsed time in milliseconds, and the bar percent and whole
// seconds left.
void TestSearchOffer::countdown_data()
{
    QTest::addColumn<qint64>("window");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("seconds");

    QTest::newRow("fresh 15 s") << qint64(15000) << qint64(0) << 100 << 15;
    // 7500 of 15000 ms left gives 50 percent and 7 seconds, because seconds round down.
    QTest::newRow("half way") << qint64(15000) << qint64(7500) << 50 << 7;
    // 999 ms left of 15000 is 6.66 percent, shown as 6, and 0 whole seconds.
    QTest::newRow("last part of a second") << qint64(15000) << qint64(14001) << 6 << 0;
    // Elapsed time past the window is clamped to 0 for both values.
    QTest::newRow("over time") << qint64(15000) << qint64(20000) << 0 << 0;
    QTest::newRow("one second, full") << qint64(1000) << qint64(0) << 100 << 1;
    QTest::newRow("one second, gone") << qint64(1000) << qint64(1000) << 0 << 0;
    // A 1 ms window is still full at 100 percent, yet shows 0 seconds, since 1 ms rounds down.
    QTest::newRow("window below 2 ms") << qint64(1) << qint64(0) << 100 << 0;
    // A zero window gives 0 and 0 without dividing by it.
    QTest::newRow("empty window") << qint64(0) << qint64(0) << 0 << 0;
}

void TestSearchOffer::countdown()
{
    QFETCH(qint64, window);
    QFETCH(qint64, elapsed);
    QFETCH(int, percent);
    QFETCH(int, seconds);
    QCOMPARE(offerPercent(window, elapsed), percent);
    QCOMPARE(offerSecondsLeft(window, elapsed), seconds);
}

// Ranked prompts show only the ping, while casual ones add the cleaned name. Bars and carets are
// dropped from names because " | " and " ^ " separate the warning and voice parts. Each control
// character becomes a space.
void TestSearchOffer::promptText_data()
{
    QTest::addColumn<bool>("ranked");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("wifi");
    QTest::addColumn<bool>("linuxGame");
    QTest::addColumn<bool>("voice");
    QTest::addColumn<bool>("ownVoice");
    QTest::addColumn<QString>("text");

    QTest::newRow("ranked") << true << "Kai" << false << false << false << false << "Ping 42 ms";
    QTest::newRow("casual") << false << "Kai" << false << false << false << false << "vs Kai · 42 ms";
    QTest::newRow("bars and carets go")
        << false << "K|a^i" << false << false << false << false << "vs Kai · 42 ms";
    QTest::newRow("control characters go")
        << false << QString::fromUtf8("K\na\x1bi\tX") << false << false << false << false << "vs K a i X · 42 ms";
    QTest::newRow("wifi and linux") << true << "" << true << true << false << false
                                    << "Ping 42 ms | Opponent on Wi-Fi and Linux - the match might lag";
    QTest::newRow("wifi") << true << "" << true << false << false << false
                          << "Ping 42 ms | Opponent on Wi-Fi - the match might lag";
    QTest::newRow("linux") << true << "" << false << true << false << false
                           << "Ping 42 ms | Opponent on Linux - the match might lag";
    QTest::newRow("voice, own off")
        << true << "" << false << false << true << false
        << "Ping 42 ms ^ Opponent has voice chat on - turn on yours: START + SELECT, Voice chat";
    QTest::newRow("voice, own on") << true << "" << false << false << true << true
                                   << "Ping 42 ms ^ Opponent has voice chat on - you will hear each other";
}

// The ping is fixed at 42. Whatever the row, the prompt must stay on one line.
void TestSearchOffer::promptText()
{
    QFETCH(bool, ranked);
    QFETCH(QString, name);
    QFETCH(bool, wifi);
    QFETCH(bool, linuxGame);
    QFETCH(bool, voice);
    QFETCH(bool, ownVoice);
    QFETCH(QString, text);
    const QString prompt = offerPromptText(PromptFacts{ranked, name, 42, wifi, linuxGame, voice, ownVoice});
    QCOMPARE(prompt, text);
    QVERIFY(!prompt.contains(QLatin1Char('\n')));
}

// ---- the session against captured sends -----------------------------------------------------

void TestSearchOffer::init()
{
    // A fresh settings file in the temporary folder for each test function.
    m_store.emplace(m_dir.filePath("launcher.ini"));
    LinkSetup setup;
    setup.store = *m_store;
    m_link = std::make_unique<CapturingLink>(setup);
    m_play = std::make_unique<PlaySession>();
    // The same test object serves every function, so the clock and counters are reset here.
    m_now = 1000;
    m_announced = 0;
    m_forward = 0;
    m_paths.clear();
    PlayHooks hooks;
    hooks.nowMs = [this] { return m_now; };
    // Link state follows m_link->up. The other facts are fixed: not one process, no running game,
    // and the fourth flag set, so every search step here is Queue, cancel or leave.
    hooks.searchFacts = [this] { return SearchFacts{m_link->up, false, false, true}; };
    hooks.announceMatch = [this] { ++m_announced; };
    hooks.bringForward = [this] { ++m_forward; };
    // The second argument is ignored; only the opened match id is recorded.
    hooks.openMatchPath = [this](const msg::MatchRecord& match, bool) { m_paths << "open " + match.matchId; };
    hooks.closeMatchPath = [this] { m_paths << "close"; };
    // The port the session reports as local_port in its ready message.
    hooks.gamePort = [] { return 7000; };
    hooks.autoAccept = m_autoAccept;
    // After attach, messages fed to the link reach the session and its sends are captured in
    // m_link->sent.
    m_play->attach(m_link.get(), hooks);
}

void TestSearchOffer::cleanup()
{
    // The session is destroyed first, since it was given the raw link pointer in attach.
    m_play.reset();
    m_link.reset();
}

// Feeds queued, a ranked queue lobby, start and confirm for the given match, leaving an offer
// pending. Role 1 makes p2 the opponent, and seconds sets the offer window.
void TestSearchOffer::offer(const char* matchId, int seconds)
{
    m_link->onServerMessage(json(R"({"t":"queued","ranked":true})"));
    m_link->onServerMessage(json(R"({"t":"lobby","lobby":{"id":"q1","queue":true,"ranked":true},"you":1})"));
    m_link->onServerMessage(QJsonObject{{"t", "start"},
                                        {"match_id", QString::fromLatin1(matchId)},
                                        {"role", 1},
                                        {"ranked", true},
                                        {"queue", true},
                                        {"p1", QJsonObject{{"name", "Me"}}},
                                        {"p2", QJsonObject{{"name", "Rival"}}}});
    m_link->onServerMessage(QJsonObject{
        {"t", "confirm"}, {"match_id", QString::fromLatin1(matchId)}, {"ping", 37}, {"seconds", seconds}});
}

void TestSearchOffer::rankedRoadToGo()
{
    // The search is sent as "quick" with ranked set, and searchStarting holds until the server's
    // "queued".
    QCOMPARE(m_play->startSearch(true), SearchStep::Queue);
    QCOMPARE(m_link->sent.last().value("t").toString(), QStringLiteral("quick"));
    QVERIFY(m_link->sent.last().value("ranked").toBool());
    QVERIFY(m_play->state().searchStarting);

    m_link->onServerMessage(json(R"({"t":"queued","ranked":true})"));
    QVERIFY(m_play->state().searching && m_play->state().searchRanked);
    // With the clock 4000 ms past the start of the search, the elapsed time is exactly that.
    m_now += 4000;
    QCOMPARE(m_play->searchElapsedMs(), qint64(4000));

    // Entering the queue lobby ends the searching flag.
    m_link->onServerMessage(json(R"({"t":"lobby","lobby":{"id":"q1","queue":true,"ranked":true},"you":2})"));
    QVERIFY(m_play->state().inLobby && !m_play->state().searching);
    // Start opens the match path and marks the session connecting. With role 2 the opponent is p1.
    m_link->onServerMessage(
        json(R"({"t":"start","match_id":"m1","role":2,"ranked":true,"queue":true,"p1":{"name":"Rival"}})"));
    QCOMPARE(m_paths, QStringList{"open m1"});
    QVERIFY(m_play->state().connecting);
    QCOMPARE(m_announced, 0); // a queue match is announced by its offer

    // The confirm makes the offer pending, takes its ping and voice flag, and calls announceMatch
    // and bringForward once each.
    m_link->onServerMessage(json(R"({"t":"confirm","match_id":"m1","ping":37,"opp_voice":true})"));
    const PlayState& s = m_play->state();
    QVERIFY(s.offerPending && !s.offerAccepted && s.opponentVoice);
    QCOMPARE(s.offerPingMs, 37);
    QCOMPARE(s.offerWindowMs, qint64(15000)); // "seconds" absent
    QCOMPARE(m_announced, 1);
    QCOMPARE(m_forward, 1);
    QCOMPARE(opponentOf(s).value("name").toString(), QStringLiteral("Rival"));

    // Cleared, so types() lists only what accepting sends.
    m_link->sent.clear();
    m_play->acceptOffer();
    QCOMPARE(m_link->types(), QStringList{"accept"});
    QCOMPARE(m_link->sent.last().value("match_id").toString(), QStringLiteral("m1"));
    QVERIFY(m_link->sent.last().value("yes").toBool());

    m_link->onServerMessage(json(R"({"t":"accepted","match_id":"m1"})"));
    QVERIFY(m_play->state().opponentAccepted);
    // "go" closes the offer and replaces the offer ping with its own.
    m_link->onServerMessage(json(R"({"t":"go","match_id":"m1","ping":41})"));
    QVERIFY(!m_play->state().offerPending);
    QVERIFY(m_play->state().goReceived);
    QCOMPARE(m_play->state().offerPingMs, 41);
}

void TestSearchOffer::answersAreGuarded()
{
    // With no offer on screen, neither answer sends anything.
    m_play->acceptOffer(); // nothing on screen
    m_play->declineOffer();
    QVERIFY(m_link->sent.isEmpty());

    offer();
    m_link->sent.clear();
    m_play->acceptOffer();
    m_play->acceptOffer(); // a second accept sends nothing
    m_play->declineOffer(); // nor a decline after the accept
    QCOMPARE(m_link->types(), QStringList{"accept"});
}

void TestSearchOffer::declineThenCancelLeavesQueueAndTheOtherSearchesAgain()
{
    offer();
    m_link->sent.clear();
    // A decline is sent as an "accept" message with yes false.
    m_play->declineOffer();
    QCOMPARE(m_link->types(), QStringList{"accept"});
    QVERIFY(!m_link->sent.last().value("yes").toBool());
    // After the decline no further answer goes out for that match.
    m_play->acceptOffer();
    m_play->declineOffer();
    QCOMPARE(m_link->sent.size(), 1);
    QVERIFY(m_play->state().offerPending); // final only with the server's "cancel"

    // Only the server's cancel ends the offer. By you it also leaves the lobby, stops searching
    // and closes the match path.
    m_link->onServerMessage(json(R"({"t":"cancel","match_id":"m1","reason":"declined","you":true})"));
    QVERIFY(!m_play->state().offerPending && !m_play->state().inLobby && !m_play->state().searching);
    QCOMPARE(m_play->state().searchNotice, QStringLiteral("You declined the match."));
    QCOMPARE(m_paths.last(), QStringLiteral("close"));

    // The other side: the search runs on at once, before the server's "queued".
    offer("m2");
    m_link->onServerMessage(json(R"({"t":"cancel","match_id":"m2","reason":"declined","you":false})"));
    QVERIFY(m_play->state().searching);
    QCOMPARE(m_play->state().searchNotice, QStringLiteral("The opponent did not accept – searching again."));
}

void TestSearchOffer::messagesOfOtherMatchesChangeNothing()
{
    offer();
    // A snapshot of the state, so the checks below can show that messages for another match id
    // left it unchanged.
    const PlayState before = m_play->state();
    m_link->onServerMessage(json(R"({"t":"go","match_id":"other","ping":9})"));
    m_link->onServerMessage(json(R"({"t":"accepted","match_id":"other"})"));
    m_link->onServerMessage(json(R"({"t":"cancel","match_id":"other","reason":"timeout","you":true})"));
    m_link->onServerMessage(json(R"({"t":"confirm","match_id":"other","ping":99})"));
    const PlayState& after = m_play->state();
    QVERIFY(after.offerPending && !after.opponentAccepted && !after.goReceived);
    QCOMPARE(after.offerPingMs, before.offerPingMs);
    QCOMPARE(after.currentMatch, before.currentMatch);
}

void TestSearchOffer::unansweredOfferIsDroppedAfterGrace()
{
    // A 2-second window offered at clock 1000. At exactly window plus grace the offer still
    // stands, and 1 ms later tick drops it, so only time beyond the grace counts.
    offer("m1", 2);
    m_now += 2000 + kOfferGraceMs;
    m_play->tick();
    QVERIFY(m_play->state().offerPending); // not yet past the grace
    m_now += 1;
    m_play->tick();
    QVERIFY(!m_play->state().offerPending);
    QVERIFY(!navigationLocked(m_play->state()));
    QVERIFY(m_play->state().searchNotice.contains(QStringLiteral("did not answer")));
}

void TestSearchOffer::lostLinkUnlocksEverything()
{
    offer();
    m_play->acceptOffer();
    // Losing the server after accepting clears the offer, search, lobby and connecting flags, and
    // closes the match path.
    m_play->onServerLost();
    const PlayState& s = m_play->state();
    QVERIFY(!s.offerPending && !s.searching && !s.inLobby && !s.connecting);
    QVERIFY(!navigationLocked(s));
    QVERIFY(!matchUnderway(s));
    QCOMPARE(m_paths.last(), QStringLiteral("close"));
}

void TestSearchOffer::searchWithoutLinkSaysSo()
{
    // With the link down, searchFacts reports no link, so the session answers NotConnected and
    // never marks a start.
    m_link->up = false;
    QCOMPARE(m_play->startSearch(false), SearchStep::NotConnected);
    QCOMPARE(m_play->state().searchNotice, QStringLiteral("Not connected to the server."));
    QVERIFY(!m_play->state().searchStarting);
}

void TestSearchOffer::refusedRankedSearchEndsTheWait()
{
    m_play->startSearch(true);
    QVERIFY(m_play->state().searchStarting);
    // A server error during the start ends the wait and turns the error code into a readable
    // notice.
    m_link->onServerMessage(json(R"({"t":"error","msg":"ranked_needs_account"})"));
    QVERIFY(!m_play->state().searchStarting);
    QCOMPARE(m_play->state().searchNotice, QStringLiteral("Ranked needs an account."));
}

void TestSearchOffer::casualQueueLobbyIsReadiedAtOnce()
{
    m_link->onServerMessage(json(R"({"t":"queued"})"));
    m_link->sent.clear();
    // "quick" marks the queue lobby as casual. The session answers at once with ready, carrying
    // the game port.
    m_link->onServerMessage(json(R"({"t":"lobby","lobby":{"id":"q","queue":true},"you":1,"quick":true})"));
    QCOMPARE(m_link->types(), QStringList{"ready"});
    QCOMPARE(m_link->sent.last().value("local_port").toInt(), 7000);
    QVERIFY(m_play->state().casualQueueLobby && m_play->state().readySent);
    // Pressing the search button now leaves the lobby.
    m_link->sent.clear();
    // With the casual lobby readied, the search button sends "leave" instead of a new search.
    QCOMPARE(m_play->startSearch(false), SearchStep::LeaveLobby);
    QCOMPARE(m_link->types(), QStringList{"leave"});
}

// The GUI-less main is enough, since these tests open no windows.
QTEST_GUILESS_MAIN(TestSearchOffer)
#include "tst_search_offer.moc"
