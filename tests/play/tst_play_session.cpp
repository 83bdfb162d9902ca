// SPDX-License-Identifier: MIT
// The play session model: the questions the window asks of a play state, the frame's view
// derived from it, and the parked game's hooks answered by it.
#include "play/play_session.h"
#include "ui/play_view.h"

#include <QSignalSpy>
#include <QTest>

using namespace kq;

namespace {

// A state with only the search flag set, so each row that uses it shows what searching alone
// implies.
PlayState searching()
{
    PlayState s;
    s.searching = true;
    return s;
}

// Builds a lobby state from four flags; the tourney flags default to false, so most rows pick only
// the queue and search flags.
PlayState lobby(bool queue, bool searchingToo, bool tourneyEntry = false, bool duelNamed = false)
{
    PlayState s;
    s.inLobby = true;
    s.lobbyQueue = queue;
    s.searching = searchingToo;
    s.tourneyEntry = tourneyEntry;
    s.tourneyDuelNamed = duelNamed;
    return s;
}

// Holds a current match (id m1) and role 1 but leaves inMatch unset, so the rows can tell a match
// session apart from a running match.
PlayState matchSession()
{
    PlayState s;
    s.currentMatch = QJsonObject{{QStringLiteral("match_id"), QStringLiteral("m1")}};
    s.myRole = 1;
    return s;
}

} // namespace

// Needed so QTest::addColumn<PlayState> and QFETCH can carry the struct through data rows.
Q_DECLARE_METATYPE(kq::PlayState)

class TestPlaySession : public QObject
{
    Q_OBJECT
private slots:
    // Each row pairs one state with the five answers the window expects: navigation locked, play
    // active, in a lobby or session, lobby search allowed and match underway.
    void questions_data()
    {
        QTest::addColumn<PlayState>("state");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("lobbyRoom");
        QTest::addColumn<bool>("lobbySearch");
        QTest::addColumn<bool>("underway");

        PlayState offer;
        offer.offerPending = true;
        PlayState starting;
        starting.searchStarting = true;
        PlayState running = matchSession();
        running.inMatch = true;
        PlayState code;
        code.lobbyCode = QStringLiteral("ABCD");

        // A default state answers false to all five questions.
        QTest::newRow("idle") << PlayState() << false << false << false << false << false;
        QTest::newRow("search starting") << starting << true << true << false << false << false;
        QTest::newRow("searching") << searching() << true << true << false << false << false;
        // A pending offer locks navigation and counts as underway, though it is not counted as a
        // lobby.
        QTest::newRow("offer") << offer << true << true << false << false << true;
        QTest::newRow("lobby") << lobby(false, false) << true << true << true << false << false;
        QTest::newRow("queue lobby searching") << lobby(true, true) << true << true << true << true << false;
        // A tourney entry that is idle leaves navigation free, and the next row shows that naming
        // the duel locks it again.
        QTest::newRow("tourney entry, idle") << lobby(false, false, true) << false << true << true << false << false;
        QTest::newRow("tourney entry, duel named") << lobby(false, false, true, true) << true << true << true
                                                   << false << false;
        // Both match rows keep navigation unlocked while play is active; underway holds with and
        // without inMatch, so holding currentMatch is enough.
        QTest::newRow("match session") << matchSession() << false << true << true << false << true;
        QTest::newRow("match running") << running << false << true << true << false << true;
        // A lobby code alone counts as lobby-or-session but not as active play, so it neither
        // locks navigation nor marks play active.
        QTest::newRow("holding a lobby code") << code << false << false << true << false << false;
    }
    // Checks the free functions against the row, then checks that the frame gets the same answers
    // through playView and applyTo.
    void questions()
    {
        QFETCH(PlayState, state);
        QFETCH(bool, locked);
        QFETCH(bool, active);
        QFETCH(bool, lobbyRoom);
        QFETCH(bool, lobbySearch);
        QFETCH(bool, underway);
        QCOMPARE(navigationLocked(state), locked);
        QCOMPARE(playActive(state), active);
        QCOMPARE(inLobbyOrSession(state), lobbyRoom);
        QCOMPARE(lobbySearchAllowed(state), lobbySearch);
        QCOMPARE(matchUnderway(state), underway);

        // The frame's view is the same answers, one function away.
        FrameSession frame;
        // Set before applyTo and checked afterwards, so applying a view built from default inputs
        // must not clear the frame's own login flag.
        frame.loggedIn = true;
        // Default inputs, so only the state drives the four answers compared next.
        const PlayView view = playView(state, PlayViewInputs{});
        view.applyTo(frame);
        QCOMPARE(frame.navigationLocked, locked);
        QCOMPARE(frame.playActive, active);
        QCOMPARE(frame.inLobbyOrSession, lobbyRoom);
        QCOMPARE(frame.lobbySearchAllowed, lobbySearch);
        QVERIFY(frame.loggedIn);
    }

    // Checks that the quick menu copies the inputs through and works out whether a search may
    // start from practice.
    void quickMenuFacts()
    {
        PlayViewInputs in;
        in.playerName = QStringLiteral("Ryn");
        in.loggedIn = true;
        in.practiceRunning = true;
        // Idle, logged in and running practice: the menu may offer a search from practice.
        QuickMenuFacts idle = playView(PlayState(), in).quickMenu;
        QCOMPARE(idle.playerName, QStringLiteral("Ryn"));
        QVERIFY(idle.practiceRunning);
        QVERIFY(idle.maySearchFromPractice);
        QVERIFY(!idle.searching);

        PlayState s = searching();
        s.lastSearchRanked = true;
        // While searching, the menu reports the search and its ranked flag, counts the player as
        // in a match or queue, and no longer offers a search from practice.
        const QuickMenuFacts queued = playView(s, in).quickMenu;
        QVERIFY(queued.searching && queued.lastSearchRanked && queued.inMatchOrQueue);
        QVERIFY(!queued.maySearchFromPractice);

        // Logging out alone is enough to take the search-from-practice choice away from an idle
        // state.
        in.loggedIn = false;
        QVERIFY(!playView(PlayState(), in).quickMenu.maySearchFromPractice);
    }

    void gameMarksAndTheCard()
    {
        PlaySession play;
        QSignalSpy changed(&play, &PlaySession::changed);
        // All calls below go through the MatchHooks interface that PlaySession converts to, so
        // they exercise what the game side sees.
        MatchHooks& hooks = play;
        QVERIFY(!hooks.matchRuns());
        // Starting an online match must mark the match running, show it in endFacts and emit
        // changed at least once.
        hooks.startOnlineMatch();
        QVERIFY(hooks.matchRuns());
        QVERIFY(hooks.endFacts().inMatch);
        QVERIFY(!changed.isEmpty());

        // Clearing the game marks undoes both marks set by startOnlineMatch.
        hooks.clearGameMarks();
        QVERIFY(!hooks.matchRuns());
        QVERIFY(!hooks.endFacts().inMatch);

        // Leaving with a card stores it as lastCard and ends the match session.
        hooks.leaveWithCard(MatchEndCard{QStringLiteral("Match over"), QStringLiteral("The game ended."), true});
        QCOMPARE(play.state().lastCard.title, QStringLiteral("Match over"));
        QVERIFY(!inMatchSession(play.state()));

        // A start failure replaces the card with a fixed title and the error flag; the given
        // message is not used as the title.
        play.onMatchStartFailed(QStringLiteral("The game did not get to its hold within 90 s."));
        QCOMPARE(play.state().lastCard.title, QStringLiteral("MATCH DID NOT START"));
        QVERIFY(play.state().lastCard.error);
    }
};

// QTEST_MAIN creates a full application object, unlike the GUI-less mains of the other test files.
QTEST_MAIN(TestPlaySession)
#include "tst_play_session.moc"
