// SPDX-License-Identifier: MIT
// Which page is really shown for a request in each session state, which navigation is checked,
// and the frame's texts.
#include "ui/page_ids.h"
#include "ui/page_rules.h"

#include <QTest>

using namespace kq;

namespace {
// Builds the PageFacts for a named session state. Every state starts as logged in. Any name not
// listed below, such as "online", keeps only that default, and the remaining fields keep whatever
// PageFacts gives them.
PageFacts facts(const QString& state)
{
    PageFacts f;
    f.loggedIn = true;
    // Offline mode also clears loggedIn, so the offline rows never count as logged in.
    if (state == QLatin1String("offline")) {
        f.offlineMode = true;
        f.loggedIn = false;
    } else if (state == QLatin1String("loggedOut")) {
        f.loggedIn = false;
    } else if (state == QLatin1String("askStyle")) {
        // The style question is still unanswered, so the resolve rows send requests to PageAccount
        // and hide the top bar.
        f.uiAsked = false;
    } else if (state == QLatin1String("askStyleSearching")) {
        // The question is still unanswered but play is active. The "while searching" row shows
        // that the requested page is then kept and the top bar is shown.
        f.uiAsked = false;
        f.playActive = true;
    } else if (state == QLatin1String("inLobby")) {
        f.playActive = true;
        f.inLobbyOrSession = true;
    } else if (state == QLatin1String("lobbyQueueSearch")) {
        f.playActive = true;
        f.inLobbyOrSession = true;
        f.lobbySearchAllowed = true;
    } else if (state == QLatin1String("tourneyDuel")) {
        f.playActive = true;
        f.inLobbyOrSession = true;
        f.tourneyDuelNamed = true;
    }
    return f;
}
} // namespace

class PageRulesTest : public QObject
{
    Q_OBJECT
private slots:
    // Each row pairs a session state and a requested page with the page resolvePage must show and
    // whether the top bar stays visible. Page ids are stored as int because the columns are int.
    void resolve_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("topBar");

        QTest::newRow("online ranked") << "online" << int(PageRanked) << int(PageRanked) << true;
        QTest::newRow("online settings") << "online" << int(PageSettings) << int(PageSettings) << true;
        QTest::newRow("online exit") << "online" << int(PageExit) << int(PageExit) << true;
        // Offline mode lets only PageSettings through; ranked, profile and even exit become
        // PageOffline, with the top bar kept.
        QTest::newRow("offline settings") << "offline" << int(PageSettings) << int(PageSettings) << true;
        QTest::newRow("offline ranked") << "offline" << int(PageRanked) << int(PageOffline) << true;
        QTest::newRow("offline profile") << "offline" << int(PageProfile) << int(PageOffline) << true;
        QTest::newRow("offline exit") << "offline" << int(PageExit) << int(PageOffline) << true;
        // When logged out, even PageSettings is replaced by PageAccount and the top bar is hidden,
        // unlike the offline rows.
        QTest::newRow("logged out ranked") << "loggedOut" << int(PageRanked) << int(PageAccount) << false;
        QTest::newRow("logged out settings") << "loggedOut" << int(PageSettings) << int(PageAccount) << false;
        QTest::newRow("style question ranked") << "askStyle" << int(PageRanked) << int(PageAccount) << false;
        QTest::newRow("style question profile")
            << "askStyle" << int(PageProfile) << int(PageAccount) << false;
        QTest::newRow("style question while searching")
            << "askStyleSearching" << int(PageCasual) << int(PageCasual) << true;
        // In a lobby, ranked, lobbies and tournament all become PageLobbyRoom, while profile and
        // settings pass unchanged.
        QTest::newRow("lobby ranked") << "inLobby" << int(PageRanked) << int(PageLobbyRoom) << true;
        QTest::newRow("lobby lobbies") << "inLobby" << int(PageLobbies) << int(PageLobbyRoom) << true;
        QTest::newRow("lobby profile") << "inLobby" << int(PageProfile) << int(PageProfile) << true;
        QTest::newRow("lobby settings") << "inLobby" << int(PageSettings) << int(PageSettings) << true;
        QTest::newRow("lobby tournament") << "inLobby" << int(PageTournament) << int(PageLobbyRoom) << true;
        QTest::newRow("lobby queue search ranked")
            << "lobbyQueueSearch" << int(PageRanked) << int(PageRanked) << true;
        QTest::newRow("duel tournament")
            << "tourneyDuel" << int(PageTournament) << int(PageTournament) << true;
        QTest::newRow("duel casual") << "tourneyDuel" << int(PageCasual) << int(PageLobbyRoom) << true;
    }
    // Runs resolvePage on the facts for the row's state and checks the chosen page and the top bar
    // flag separately.
    void resolve()
    {
        QFETCH(QString, state);
        QFETCH(int, requested);
        QFETCH(int, shown);
        QFETCH(bool, topBar);
        const PageResolution r = resolvePage(requested, facts(state));
        QCOMPARE(r.page, shown);
        QCOMPARE(r.topBarVisible, topBar);
    }

    // Each row gives the look (console or classic), offline mode, the shown page and its exempt
    // flag, the current tab and the bracket flag. The expected string lists the active marks in
    // the fixed order that marks() builds.
    void marks_data()
    {
        QTest::addColumn<bool>("console");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("exempt");
        QTest::addColumn<int>("currentTab");
        QTest::addColumn<bool>("bracket");
        QTest::addColumn<QString>("expected"); // checked marks, then "tiles" when the row shows

        // In the classic look only the tab is marked: no online mark and no tile row.
        QTest::newRow("classic ranked") << false << false << 0 << false << 0 << false << "tab0";
        // An exempt page such as settings (8) marks no tab, even though the current tab is 0.
        QTest::newRow("classic settings keeps no tab")
            << false << false << 8 << true << 0 << false << "settings";
        // For the lobby room (page 3) the mark goes to the current tab 2, not to a tab for page 3.
        QTest::newRow("classic lobby room marks the tab")
            << false << false << 3 << false << 2 << false << "tab2";
        // In the console look a play page adds the online mark and the tile row to its tab mark.
        QTest::newRow("console ranked") << true << false << 0 << false << 0 << false << "tab0 online tiles";
        QTest::newRow("console profile") << true << false << 4 << true << 0 << false << "profile";
        // Exit (11) keeps tab 0 marked and adds the exit mark, but shows neither the online mark
        // nor the tiles.
        QTest::newRow("console exit") << true << false << 11 << false << 0 << false << "tab0 exit";
        QTest::newRow("console tournament")
            << true << false << 9 << false << 9 << false << "tab9 online tiles";
        // The same page as the row above, but with the bracket flag set the tile row is hidden
        // while the online mark stays.
        QTest::newRow("console bracket") << true << false << 9 << false << 9 << true << "tab9 online";
        QTest::newRow("console lobby room") << true << false << 3 << false << 2 << false << "tab2 online";
        // In offline mode the console marks "offline" instead of "online", and no tile row is
        // shown.
        QTest::newRow("console offline") << true << true << 10 << false << 10 << false << "tab10 offline";
        QTest::newRow("console offline settings") << true << true << 8 << true << 10 << false << "settings";
        QTest::newRow("classic offline") << false << true << 10 << false << 10 << false << "tab10";
    }
    // The tab list comes from modeEntries for the same offline flag, so the tab keys are mode page
    // ids. Only tabs whose value is true are printed, followed by the single marks in a fixed
    // order that the expected strings must follow.
    void marks()
    {
        QFETCH(bool, console);
        QFETCH(bool, offline);
        QFETCH(int, page);
        QFETCH(bool, exempt);
        QFETCH(int, currentTab);
        QFETCH(bool, bracket);
        QFETCH(QString, expected);
        QList<int> tabs;
        for (const ModeEntry& mode : modeEntries(offline))
            tabs << mode.page;
        // Only page and exempt are set; every other field of PageResolution keeps its default.
        PageResolution shown;
        shown.page = page;
        shown.exempt = exempt;
        const NavMarks m = navMarks(shown, currentTab, tabs, console, offline, bracket);
        QStringList got;
        for (auto it = m.tabs.constBegin(); it != m.tabs.constEnd(); ++it) {
            if (it.value())
                got << QStringLiteral("tab%1").arg(it.key());
        }
        if (m.settings)
            got << "settings";
        if (m.online)
            got << "online";
        if (m.offline)
            got << "offline";
        if (m.profile)
            got << "profile";
        if (m.exit)
            got << "exit";
        if (m.tileRowVisible)
            got << "tiles";
        QCOMPARE(got.join(' '), expected);
        // The profile entry is hidden exactly when offline, in every row.
        QCOMPARE(m.profileHidden, offline);
    }

    // Offline mode offers one entry, the offline versus page. Online mode offers pages 0, 1, 2, 7,
    // 9 and 6, and the order is checked as well.
    void modes()
    {
        QCOMPARE(modeEntries(true).size(), 1);
        QCOMPARE(modeEntries(true).first().page, int(PageOffline));
        QCOMPARE(modeEntries(true).first().label, QStringLiteral("OFFLINE VERSUS"));
        QList<int> pages;
        for (const ModeEntry& mode : modeEntries(false))
            pages << mode.page;
        QCOMPARE(pages, (QList<int>{0, 1, 2, 7, 9, 6}));
    }

    // Each row gives the inputs of connectionStatus and the expected text and colour. The count is
    // shown only when non-zero. Being welcomed without logging in gives yellow, and having neither
    // gives red. A preparing note or a game message follows after a separator, and offline mode
    // overrides all of them.
    void status_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("welcomed");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("preparing");
        QTest::addColumn<QString>("game");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        const QString none;
        const QString notBuilt = QStringLiteral("Build the game first (Settings \u2192 Build game)");
        QTest::newRow("players online") << false << true << true << 12 << false << none << "● 12 online"
                                        << "#3ecf8e";
        QTest::newRow("online, count unknown") << false << true << true << 0 << false << none << "● online"
                                               << "#3ecf8e";
        QTest::newRow("greeted only") << false << false << true << 5 << false << none << "● not logged in"
                                      << "#EFBC23";
        QTest::newRow("no server") << false << false << false << 0 << false << none << "● offline"
                                   << "#ff6b6b";
        QTest::newRow("preparing") << false << true << true << 3 << true << none
                                   << "● 3 online   ·   preparing the game…"
                                   << "#3ecf8e";
        // When not preparing, the game message follows the count after the same separator that the
        // preparing note uses.
        QTest::newRow("game not built") << false << true << true << 3 << false << notBuilt
                                        << "● 3 online   ·   " + notBuilt << "#3ecf8e";
        // In offline mode both the preparing flag and the game message are ignored.
        QTest::newRow("offline mode") << true << false << false << 0 << true << notBuilt << "● offline mode"
                                      << "#EFBC23";
    }
    void status()
    {
        QFETCH(bool, offline);
        QFETCH(bool, loggedIn);
        QFETCH(bool, welcomed);
        QFETCH(int, count);
        QFETCH(bool, preparing);
        QFETCH(QString, game);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        const StatusLine line = connectionStatus(offline, loggedIn, welcomed, count, preparing, game);
        QCOMPARE(line.text, text);
        // The style string is built around the row's colour, so a row only names the colour.
        QCOMPARE(line.style, QStringLiteral("color:%1; font-weight:600;").arg(colour));
    }

    // Now is fixed at 1,000,000, the same value that notice() passes. At 61 s and at 120 s both
    // read "2 min", so a partial minute counts up. At 60 s and below the notice reads "less than a
    // minute", and at 0 s or in the past it reads "now".
    void notice_data()
    {
        QTest::addColumn<qint64>("at");
        QTest::addColumn<QString>("expected");
        const qint64 now = 1'000'000;
        // A target of 0 means no target: only the title is shown, not "now", even though 0 lies
        // before now.
        QTest::newRow("no target") << qint64(0) << "Maintenance";
        QTest::newRow("120 s") << now + 120 << "Maintenance   ·   in 2 min";
        QTest::newRow("61 s") << now + 61 << "Maintenance   ·   in 2 min";
        QTest::newRow("60 s") << now + 60 << "Maintenance   ·   in less than a minute";
        QTest::newRow("1 s") << now + 1 << "Maintenance   ·   in less than a minute";
        QTest::newRow("0 s") << now << "Maintenance   ·   now";
        QTest::newRow("past") << now - 30 << "Maintenance   ·   now";
    }
    void notice()
    {
        QFETCH(qint64, at);
        QFETCH(QString, expected);
        QCOMPARE(noticeLine(QStringLiteral("Maintenance"), at, 1'000'000), expected);
        // An empty title gives an empty line whatever the target time.
        QCOMPARE(noticeLine(QString(), at, 1'000'000), QString());
    }

    // Not logged in shows a fixed text and ignores the name. With both flags true only the name is
    // shown. The third case, with the second flag false, shows the name and the MMR value as
    // coloured spans.
    void pill()
    {
        QCOMPARE(pillText(false, false, QStringLiteral("x"), 0, 0), QStringLiteral("Not logged in"));
        QCOMPARE(pillText(true, true, QStringLiteral("Guest 7"), 0, 900), QStringLiteral("Guest 7"));
        QCOMPARE(
            pillText(true, false, QStringLiteral("Ann"), 2, 1500),
            QStringLiteral(
                "<span style='color:#4FC3F7'>Ann</span> &nbsp;<span style='color:#EFBC23'>MMR 1500</span>"));
        // A name is text, never markup.
        QCOMPARE(pillText(true, true, QStringLiteral("<b>x</b>"), 0, 0),
                 QStringLiteral("&lt;b&gt;x&lt;/b&gt;"));
    }

    // Zero invites shows only the bell with a grey background and a transparent border. A positive
    // count follows the bell after two spaces and switches the style to red with a dark red
    // border.
    void invites()
    {
        QCOMPARE(invitesText(0), QStringLiteral("🔔"));
        QCOMPARE(invitesText(3), QStringLiteral("🔔  3"));
        QVERIFY(invitesStyle(0).contains(QLatin1String("background: #3A3A44")));
        QVERIFY(invitesStyle(0).contains(QLatin1String("border: 1px solid transparent")));
        QVERIFY(invitesStyle(3).contains(QLatin1String("background: #FF5A4F")));
        QVERIFY(invitesStyle(3).contains(QLatin1String("border: 1px solid #B3261E")));
    }

    // Each known switch name maps to a page and to three flags: whether the tab is set, whether it
    // goes through mode selection, and whether the board is refreshed.
    void pageSwitches_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("setTab");
        QTest::addColumn<bool>("viaMode");
        QTest::addColumn<bool>("board");
        QTest::newRow("lobby") << "lobby" << 2 << true << false << false;
        QTest::newRow("ranked") << "ranked" << 0 << true << false << false;
        QTest::newRow("profile") << "profile" << 4 << false << false << false;
        QTest::newRow("settings") << "settings" << 8 << false << false << false;
        // "stats" opens the same page 8 as "settings", with the same flags.
        QTest::newRow("stats") << "stats" << 8 << false << false << false;
        QTest::newRow("board") << "board" << 6 << true << false << true;
        // The tournament is the only switch that goes through mode selection, and it sets no tab
        // directly.
        QTest::newRow("tourney") << "tourney" << 9 << false << true << false;
        QTest::newRow("practice") << "practice" << 7 << true << false << false;
    }
    void pageSwitches()
    {
        QFETCH(QString, name);
        QFETCH(int, page);
        QFETCH(bool, setTab);
        QFETCH(bool, viaMode);
        QFETCH(bool, board);
        const auto s = pageSwitch(name);
        QVERIFY(s.has_value());
        QCOMPARE(s->page, page);
        QCOMPARE(s->setTab, setTab);
        QCOMPARE(s->viaSelectMode, viaMode);
        QCOMPARE(s->refreshBoard, board);
    }
    // Names not in the table, including "casual" and the empty string, give no switch.
    void unknownPageSwitch()
    {
        QVERIFY(!pageSwitch(QStringLiteral("casual")).has_value());
        QVERIFY(!pageSwitch(QString()).has_value());
    }

    // Under 100 ms with the third flag false gives no line. At 100 ms the line appears with a SLOW
    // note, so the limit is inclusive. With the third flag true the time is always reported,
    // without the note.
    void timing()
    {
        QCOMPARE(timingLine(3, 99, false), QString());
        QCOMPARE(timingLine(3, 100, false),
                 QStringLiteral("timing: page 3 shown in 100 ms  (SLOW, goal < 100 ms)"));
        QCOMPARE(timingLine(8, 12, true), QStringLiteral("timing: page 8 shown in 12 ms"));
    }
};

// No QApplication is created; these tests call only functions that take values.
QTEST_APPLESS_MAIN(PageRulesTest)
#include "tst_page_rules.moc"
