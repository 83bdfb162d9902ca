// SPDX-License-Identifier: MIT
// The lobby pages' decisions as tables: the list filter and its lines, the rows, the create
// card's summary, the lobby card's title and status, the list refresh limiter, and the match
// card's mode; then the play session's handling of "lobby" and "left" without a server.
#include "net/lobby/messages_lobby.h"
#include "play/lobby_rules.h"
#include "play/play_session.h"

#include <QJsonArray>
#include <QTest>

using namespace kq;

namespace {
// Builds a lobby object with a fixed host: name "Host" plus the id, the given region, elo 640 and
// rank 12. Keys in extra are inserted afterwards, so they add to the base keys or replace them.
// For example, lobby("x", "USA") has host name "Hostx" and yields "MMR 640", which rows() checks.
QJsonObject lobby(const QString& id, const QString& region, const QJsonObject& extra = {})
{
    QJsonObject o{{"id", id}, {"host", QJsonObject{{"name", "Host" + id}, {"region", region}, {"elo", 640}, {"rank", 12}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Collects the "id" string of each entry in list order, so a QCOMPARE against the expected list
// checks both which lobbies are kept and their order. An entry that is not an object gives an
// empty string.
QStringList ids(const QJsonArray& list)
{
    QStringList out;
    for (const QJsonValue& v : list)
        out << v.toObject().value("id").toString();
    return out;
}
} // namespace

// QTest runs each slot that has a _data twin once per row added by the twin, and QFETCH reads that
// row's columns by name and type.
class TestLobbyRules : public QObject
{
    Q_OBJECT
private slots:
    void filter_data();
    void filter();
    void filterLines();
    void emptyTexts_data();
    void emptyTexts();
    void rows_data();
    void rows();
    void createCard();
    void cardTitles_data();
    void cardTitles();
    void status_data();
    void status();
    void limiter();
    void cardModes_data();
    void cardModes();
    void actionHeights();
    void sessionFollowsTheLobby();
};

// Each row's kept list is in the order of the input list. The rows show that hideFull drops both
// the "full" lobby b and the "playing" lobby e. Private d appears only with showPrivate, and the
// foreign lobbies c and e appear only with allRegions.
void TestLobbyRules::filter_data()
{
    QTest::addColumn<bool>("hideFull");
    QTest::addColumn<bool>("allRegions");
    QTest::addColumn<bool>("showPrivate");
    QTest::addColumn<QStringList>("kept");
    // a: own region, no state (counts as open); b: own region, full; c: another region, open;
    // d: own region, private; e: another region, playing.
    QTest::newRow("own region, all states") << false << false << false << QStringList{"a", "b"};
    QTest::newRow("own region, full hidden") << true << false << false << QStringList{"a"};
    QTest::newRow("all regions") << false << true << false << QStringList{"a", "b", "c", "e"};
    QTest::newRow("all regions, full hidden") << true << true << false << QStringList{"a", "c"};
    QTest::newRow("private shown") << false << false << true << QStringList{"a", "b", "d"};
    QTest::newRow("everything") << false << true << true << QStringList{"a", "b", "c", "d", "e"};
}

void TestLobbyRules::filter()
{
    QFETCH(bool, hideFull);
    QFETCH(bool, allRegions);
    QFETCH(bool, showPrivate);
    QFETCH(QStringList, kept);
    // Lobbies a, b and d are in "EU", which matches the filter's own region, so only c ("USA") and
    // e ("ASIA") depend on allRegions.
    const QJsonArray list{lobby("a", "EU"), lobby("b", "EU", {{"state", "full"}}), lobby("c", "USA", {{"state", "open"}}),
                          lobby("d", "EU", {{"private", true}, {"state", "open"}}),
                          lobby("e", "ASIA", {{"state", "playing"}})};
    // The braced values follow the fetched columns: hideFull, allRegions, showPrivate, then the
    // viewer's region.
    LobbyFilter f{hideFull, allRegions, showPrivate, "EU"};
    QCOMPARE(ids(filteredLobbies(list, f)), kept);
}

void TestLobbyRules::filterLines()
{
    // The cycle starts from own region, nothing hidden and no private lobbies.
    LobbyFilter f{false, false, false, "EU"};
    QCOMPARE(lobbyFilterLine(f), "Your region only");
    // The console's one button cycles through the three views and back.
    f = nextConsoleFilter(f);
    QCOMPARE(lobbyFilterLine(f), "All regions · full lobbies shown");
    f = nextConsoleFilter(f);
    QCOMPARE(lobbyFilterLine(f), "All regions · full lobbies hidden");
    f = nextConsoleFilter(f);
    QCOMPARE(lobbyFilterLine(f), "Your region only");
    // After three steps the cycle is back at the first view, so both flags must be false again.
    QVERIFY(!f.hideFull && !f.allRegions);
}

void TestLobbyRules::emptyTexts_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("listed");
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("console");
    QTest::addColumn<QString>("text");
    // Being offline wins even when lobbies are listed and shown.
    QTest::newRow("offline") << false << 3 << 3 << false << "Not connected to the server.";
    // Any shown row gives an empty text, even when fewer are shown than listed (2 of 3).
    QTest::newRow("rows") << true << 3 << 2 << false << "";
    QTest::newRow("none, classic") << true << 0 << 0 << false << "No lobbies here yet. Create one on the right.";
    QTest::newRow("none, console") << true << 0 << 0 << true << "No lobbies here yet. Press A to create one.";
    // Listed but none shown (4 listed, 0 shown) gives the "all are full" text, not the "No lobbies
    // here yet" text that 0 listed gives.
    QTest::newRow("all filtered")
        << true << 4 << 0 << false << "No open lobby right now - all are full. Create one on the right.";
}

void TestLobbyRules::emptyTexts()
{
    QFETCH(bool, connected);
    QFETCH(int, listed);
    QFETCH(int, shown);
    QFETCH(bool, console);
    QFETCH(QString, text);
    // The last argument is the button name that the console text puts into "Press A to create
    // one."
    QCOMPARE(lobbyListEmptyText(connected, listed, shown, console, "A"), text);
}

// A non-group lobby counts 1 player, or 2 with a "guest". A group lobby shows count / max, and the
// "8 / 8" row expects max to be 8 when it is absent. A missing "ft" gives "Unlimited". The group
// row with room shows Join even though its state is "playing".
void TestLobbyRules::rows_data()
{
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("players");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("length");
    QTest::newRow("casual, open") << QJsonObject{{"ft", 2}} << "Casual" << "1 / 2 players" << "Join" << "FT2";
    QTest::newRow("ranked, full")
        << QJsonObject{{"ranked", true}, {"state", "full"}, {"guest", QJsonObject{{"name", "G"}}}} << "Ranked"
        << "2 / 2 players" << "FULL" << "Unlimited";
    QTest::newRow("team, playing")
        << QJsonObject{{"mode", "team"}, {"state", "playing"}, {"guest", QJsonObject{{"name", "G"}}}, {"ft", 5}}
        << "Team" << "2 / 2 players" << "PLAYING" << "FT5";
    QTest::newRow("group with room") << QJsonObject{{"group", true}, {"count", 3}, {"max", 6}, {"state", "playing"}}
                                     << "Group" << "3 / 6" << "Join" << "Unlimited";
    QTest::newRow("group, full") << QJsonObject{{"group", true}, {"count", 8}} << "Group" << "8 / 8" << "FULL"
                                 << "Unlimited";
}

void TestLobbyRules::rows()
{
    QFETCH(QJsonObject, extra);
    QFETCH(QString, type);
    QFETCH(QString, players);
    QFETCH(QString, action);
    QFETCH(QString, length);
    // The lobby is in "USA" and the viewer is in "EU", so foreignRegion must be set in every row.
    const LobbyRowText row = lobbyRowText(lobby("x", "USA", extra), "EU");
    QCOMPARE(row.type, type);
    QCOMPARE(row.players, players);
    QCOMPARE(row.action, action);
    QCOMPARE(row.setLength, length);
    // joinable must hold exactly when the action text is "Join", and in no other row.
    QCOMPARE(row.joinable, action == QLatin1String("Join"));
    QVERIFY(row.foreignRegion);
    QCOMPARE(row.mmr, "MMR 640");
    QCOMPARE(row.hostName, "Hostx");
    // With a guest the line names both players ("Hostx vs G"); without one it names only the host
    // ("vs Hostx").
    QCOMPARE(row.versus, extra.contains("guest") ? QString("Hostx vs G") : QString("vs Hostx"));
}

void TestLobbyRules::createCard()
{
    // A default choice is casual, public and for 2 players, as the first two checks expect.
    LobbyCreateChoice c;
    QCOMPARE(lobbyCreateSummary(c), "Casual · 2 players");
    QCOMPARE(lobbyCreateDescription(c), "Public: shown in the list.");
    c.ranked = true;
    c.isPrivate = true;
    c.mode = "team"; // ignored for ranked
    // With ranked set, the summary ignores the team mode but the description still reports
    // private.
    QCOMPARE(lobbyCreateSummary(c), "Ranked · 2 players");
    QCOMPARE(lobbyCreateDescription(c), "Private: only with the code you get.");
    c.ranked = false;
    QCOMPARE(lobbyCreateSummary(c), "Team battle");
    // The team text comes first and the private note is appended after it.
    QCOMPARE(lobbyCreateDescription(c),
             "Both choose their fighters and their order in the game. Private: only with the code you get.");
    c.group = true;
    c.players = 6;
    QCOMPARE(lobbyCreateSummary(c), "Group · 6 players");
    // With group set, the summary and description ignore the team mode, and the description drops
    // the private note.
    QCOMPARE(lobbyCreateDescription(c), "The winner stays, the next in line challenges, everybody else watches.");
    // Only the pattern of the three flags is pinned here. (false, true, false) gives no block
    // text, a true first flag gives the searching text, and (false, false, true) gives the
    // preparing text.
    QCOMPARE(lobbyCreateBlockedText(false, true, false), "");
    QCOMPARE(lobbyCreateBlockedText(true, true, false),
             "You can create a lobby when you are not searching and the game is ready.");
    QCOMPARE(lobbyCreateBlockedText(false, false, true),
             "The game is still preparing. You can create the lobby when it is ready.");
}

void TestLobbyRules::cardTitles_data()
{
    QTest::addColumn<QJsonObject>("lobbyObject");
    QTest::addColumn<bool>("tourney");
    QTest::addColumn<QString>("title");
    // Ranked wins over "public": true.
    QTest::newRow("ranked") << QJsonObject{{"ranked", true}, {"public", true}} << false << "Ranked match";
    // The tournament flag alone gives the duel title, even for an empty object.
    QTest::newRow("tournament") << QJsonObject{} << true << "Tournament duel";
    QTest::newRow("group") << QJsonObject{{"group", true}} << false << "Group lobby";
    QTest::newRow("private") << QJsonObject{{"public", false}} << false << "Private lobby";
    // Only a public non-ranked lobby appends the mode label after " · ".
    QTest::newRow("public team") << QJsonObject{{"public", true}, {"mode", "team"}} << false
                                 << "Public lobby · Team battle";
}

void TestLobbyRules::cardTitles()
{
    QFETCH(QJsonObject, lobbyObject);
    QFETCH(bool, tourney);
    QFETCH(QString, title);
    QCOMPARE(lobbyCardTitle(lobbyObject, tourney), title);
}

void TestLobbyRules::status_data()
{
    QTest::addColumn<bool>("guest");
    QTest::addColumn<bool>("readySent");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<double>("readyBy"); ///< seconds after "now", 0: no duel deadline
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("text");
    QTest::newRow("alone") << false << false << false << 0.0 << ""
                           << "Send the code to a friend or wait for someone from the list.";
    // The probe text is appended after a double-spaced " · " to the both-in and ready lines.
    QTest::newRow("both in") << true << false << false << 0.0 << "measuring ping…"
                             << "The match starts when both are ready.  ·  measuring ping…";
    QTest::newRow("ready") << true << true << false << 0.0 << "ping 42 ms"
                           << "Ready, waiting for the opponent.  ·  ping 42 ms";
    QTest::newRow("rematch") << true << true << true << 0.0 << "" << "Rematch: preparing the game…";
    // The deadline is printed as m:ss, so 75 seconds gives "1:15" and 9 seconds gives "0:09".
    QTest::newRow("duel, not ready") << true << false << false << 75.0 << ""
                                     << "Your opponent is here! Press Ready – 1:15 left (not ready in time = duel lost).";
    QTest::newRow("duel, ready") << true << true << false << 9.0 << ""
                                 << "Ready – waiting for the opponent (0:09 left for them).";
}

void TestLobbyRules::status()
{
    QFETCH(bool, guest);
    QFETCH(bool, readySent);
    QFETCH(bool, restart);
    QFETCH(double, readyBy);
    QFETCH(QString, probe);
    QFETCH(QString, text);
    PlayState s;
    s.inLobby = true;
    s.readySent = readySent;
    s.rematchRestart = restart;
    // The server's clock runs 5 s ahead of this one.
    s.serverClockOffsetMs = 5000;
    // Local time in milliseconds, used both for the deadline and as the facts' current time.
    const qint64 local = 1'700'000'000'000;
    s.currentLobby = lobby("l", "EU");
    if (guest)
        s.currentLobby.insert("guest", QJsonObject{{"name", "G"}});
    if (readyBy > 0) {
        // Only the deadline rows mark the lobby as a named tournament duel.
        s.tourneyDuelNamed = true;
        // "ready_by" is in server seconds: server now (local + 5000 ms) plus readyBy. For example,
        // (1,700,000,000,000 + 5000) / 1000 + 75 = 1,700,000,080 s, which leaves exactly 75 s,
        // printed as 1:15.
        s.currentLobby.insert("ready_by", static_cast<double>(local + 5000) / 1000.0 + readyBy);
    }
    LobbyStatusFacts f;
    f.localNowMs = local;
    f.probeText = probe;
    QCOMPARE(lobbyStatusText(s, f), text);
    // Ready can be pressed only with a guest present and before this player's ready has been sent.
    QCOMPARE(lobbyReadyEnabled(s), guest && !readySent);
}

void TestLobbyRules::limiter()
{
    ListLimiter l;
    // The first request goes out at once and leaves nothing due (-1).
    QCOMPARE(l.request(1000), ListLimiter::Step::SendNow);
    QCOMPARE(l.dueAtMs(), -1);
    // Inside the 2 s limit: deferred to its end, not dropped, and only once.
    QCOMPARE(l.request(1500), ListLimiter::Step::Deferred);
    // A second request during the same wait adds no further send.
    QCOMPARE(l.request(1900), ListLimiter::Step::AlreadyDeferred);
    QCOMPARE(l.dueAtMs(), 3000);
    QVERIFY(!l.takeDue(2999));
    // takeDue fires once the time reaches the due time, and only once.
    QVERIFY(l.takeDue(3000));
    QVERIFY(!l.takeDue(3100));
    // The deferred one counted as sent at 3000.
    QCOMPARE(l.request(4000), ListLimiter::Step::Deferred);
    // A request at 5000 sends at once and clears the pending deferral, so dueAtMs returns -1
    // again.
    QCOMPARE(l.request(5000), ListLimiter::Step::SendNow);
    QCOMPARE(l.dueAtMs(), -1);
}

// Modes are compared as plain ints. Order of precedence: an offer beats everything. A seen result
// in a match gives 2, unless the lobby is a group (0) or the next game is starting (3).
// Connecting, a running match or a set match title gives 3. Nothing set gives 0.
void TestLobbyRules::cardModes_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("mode");
    QTest::newRow("idle lobby") << "" << 0;
    QTest::newRow("offer") << "offer" << 1;
    QTest::newRow("offer wins over the rest") << "offer,connecting,inMatch,resultSeen" << 1;
    QTest::newRow("result") << "inMatch,resultSeen" << 2;
    QTest::newRow("group result stays in the lobby") << "inMatch,resultSeen,group" << 0;
    QTest::newRow("next game starting") << "inMatch,resultSeen,nextGameStarting" << 3;
    QTest::newRow("connecting") << "connecting" << 3;
    QTest::newRow("running") << "inMatch" << 3;
    QTest::newRow("did not start") << "title" << 3;
    QTest::newRow("group lobby idle") << "group" << 0;
}

void TestLobbyRules::cardModes()
{
    QFETCH(QString, state);
    QFETCH(int, mode);
    // SkipEmptyParts makes "" yield no marks, which is the idle row.
    const QStringList marks = state.split(',', Qt::SkipEmptyParts);
    PlayState s;
    s.offerPending = marks.contains("offer");
    s.connecting = marks.contains("connecting");
    s.inMatch = marks.contains("inMatch");
    s.resultSeen = marks.contains("resultSeen");
    s.nextGameStarting = marks.contains("nextGameStarting");
    if (marks.contains("group"))
        s.currentLobby.insert("group", true);
    if (marks.contains("title"))
        s.matchTitle = "Match did not start";
    QCOMPARE(static_cast<int>(matchCardMode(s)), mode);
}

void TestLobbyRules::actionHeights()
{
    // The rows pin 7 to 82, 6 to 96, and 5 or fewer to 100.
    QCOMPARE(actionButtonHeight(7), 82);
    QCOMPARE(actionButtonHeight(6), 96);
    QCOMPARE(actionButtonHeight(5), 100);
    QCOMPARE(actionButtonHeight(1), 100);
}

void TestLobbyRules::sessionFollowsTheLobby()
{
    // The session is attached with a null link, so these steps exercise only its reaction to
    // parsed messages; the hooks count the UI calls it makes.
    PlaySession session;
    int shown = 0, probeResets = 0, returned = 0;
    PlayHooks hooks;
    hooks.showMatchCard = [&] { ++shown; };
    hooks.resetLobbyProbe = [&] { ++probeResets; };
    hooks.returnToPreviousPage = [&] { ++returned; };
    session.attach(nullptr, hooks);

    // "you" 2 makes this player the guest, whose "ready" true must set readySent. The lobby's
    // "now" (in seconds) gives the session a server time to set its clock offset from.
    msg::LobbyUpdate update = msg::LobbyUpdate::parse(QJsonObject{
        {"t", "lobby"},
        {"you", 2},
        {"lobby", QJsonObject{{"id", "l1"},
                              {"code", "ABC234"},
                              {"host", QJsonObject{{"name", "H"}, {"ready", true}}},
                              {"guest", QJsonObject{{"name", "Me"}, {"ready", true}}},
                              {"now", 1700000000.0}}}});
    session.onLobby(update);
    // The state is bound by reference, so the checks after each later call read the updated state.
    const PlayState& s = session.state();
    QVERIFY(s.inLobby);
    QCOMPARE(s.myRole, 2);
    QCOMPARE(s.lobbyCode, "ABC234");
    QVERIFY2(s.readySent, "the server's ready mark of this player");
    QVERIFY(s.serverClockOffsetMs != 0);
    QCOMPARE(shown, 1);

    // A lobby without a guest while the game runs: the opponent is gone.
    session.applyTestState("result", "Me");
    // The host entry stays marked ready, but with this player now role 1 and the guest gone,
    // readySent must be false.
    update.lobby.guest.reset();
    update.you = 1;
    session.onLobby(update);
    QVERIFY(s.opponentLeftLobby);
    QVERIFY(!s.readySent);
    // Losing the opponent during a game resets the lobby probe exactly once.
    QCOMPARE(probeResets, 1);

    // "left" with "host_left" while a game runs keeps the card; outside a game it goes back.
    session.onLeft(msg::LeftLobby{"host_left"});
    QVERIFY(!s.inLobby);
    QVERIFY(s.opponentLeftLobby);
    QVERIFY(s.lobbyCode.isEmpty());
    QCOMPARE(returned, 0);
    // Clearing the game state first makes the next "left" count as outside a game.
    session.applyTestState("clear", "Me");
    session.onLobby(update);
    session.onLeft(msg::LeftLobby{"left"});
    QCOMPARE(returned, 1);
    QVERIFY(s.currentLobby.isEmpty());
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestLobbyRules)
#include "tst_lobby_rules.moc"
