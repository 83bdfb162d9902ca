// SPDX-License-Identifier: MIT
// The window frame with a session the test controls: redirection, navigation marks, the style
// question, the top bar fitting, refresh hooks and the footer.
#include "core/settings_store.h"
#include "ui/main_frame.h"
#include "ui/page_ids.h"
#include "ui/sheets.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace kq;

namespace {
/// Clicks the button of a sheet that reads text.
struct ScriptedClick
{
    // Clicks the first button under sheet whose text matches exactly. QFAIL returns only from this
    // helper, and the calling test goes on after the failure is recorded.
    static void on(QWidget* sheet, const QString& text)
    {
        for (QAbstractButton* button : sheet->findChildren<QAbstractButton*>()) {
            if (button->text() == text) {
                button->click();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no button %1").arg(text)));
    }
};
} // namespace

// init resets the session and the recorded calls, and opens a new SettingsStore on the same file
// in the fixture's temporary directory.
class MainFrameTest : public QObject
{
    Q_OBJECT
private:
    // The hooks point at fixture members. session returns a copy of m_session on each call, so a
    // test changes m_session and then calls refreshStatus to move the frame. restart and
    // modeSelected only record their calls.
    std::unique_ptr<MainFrame> makeFrame(bool console, bool offline = false, bool uiAsked = true)
    {
        MainFrame::Options options;
        options.consoleUi = console;
        options.offlineMode = offline;
        options.uiAsked = uiAsked;
        // "--no-game" is the whole argument list, which is why restarts are compared against it.
        options.arguments = {QStringLiteral("--no-game")};
        FrameHooks hooks;
        hooks.session = [this] { return m_session; };
        hooks.restart = [this](const QStringList& arguments) { m_restarts.append(arguments); };
        hooks.modeSelected = [this](int page) { m_modes.append(page); };
        auto frame = std::make_unique<MainFrame>(options, m_store.get(), std::move(hooks));
        // The frame is shown at 1600×900, so visibility and layout checks see a real shown window.
        frame->resize(1600, 900);
        frame->show();
        return frame;
    }

    // Sample session that is greeted and logged in, used where a case needs the top bar and mode
    // pages.
    FrameSession loggedIn()
    {
        FrameSession s;
        s.welcomed = true;
        s.loggedIn = true;
        s.name = QStringLiteral("Ann");
        s.rank = 10;
        s.mmr = 1400;
        s.onlineCount = 7;
        return s;
    }

    FrameSession m_session;
    QList<QStringList> m_restarts;
    QList<int> m_modes;
    // QTemporaryDir deletes its folder when the fixture is destroyed, so the ini file never lands
    // in the working tree.
    QTemporaryDir m_dir;
    std::unique_ptr<SettingsStore> m_store;

private slots:
    void init()
    {
        m_session = FrameSession();
        m_restarts.clear();
        m_modes.clear();
        m_store = std::make_unique<SettingsStore>(m_dir.filePath(QStringLiteral("launcher_native.ini")));
    }

    // With no login, any page redirects to the account page. The top bar is hidden, settings are
    // disabled and the login form shows.
    void loggedOutLandsOnAccount()
    {
        auto frame = makeFrame(false);
        frame->showPage(PageSettings);
        QCOMPARE(frame->currentPage(), int(PageAccount));
        QVERIFY(frame->topBar()->isHidden());
        QCOMPARE(frame->statusDot()->text(), QStringLiteral("● offline"));
        QVERIFY(!frame->navSettings()->isEnabled());
        QVERIFY(frame->accountFormSlot()->isVisibleTo(frame.get()));
    }

    // Not welcomed yet means connecting. Welcomed with an empty saved name gives a nameless
    // sign-in, and with a name it is included.
    void reconnectNotice_data()
    {
        QTest::addColumn<bool>("welcomed");
        QTest::addColumn<QString>("savedName");
        QTest::addColumn<QString>("heading");
        QTest::newRow("no server yet") << false << "Ann"
                                       << "Connecting to the server…";
        QTest::newRow("greeted, no name") << true << ""
                                          << "Signing in…";
        QTest::newRow("greeted, name") << true << "Ann"
                                       << "Signing in as Ann…";
    }
    void reconnectNotice()
    {
        QFETCH(bool, welcomed);
        QFETCH(QString, savedName);
        QFETCH(QString, heading);
        m_session.welcomed = welcomed;
        // savedSession shows the reconnect notice in place of the login form.
        m_session.savedSession = true;
        m_session.savedName = savedName;
        auto frame = makeFrame(false);
        frame->showPage(PageRanked);
        auto* reconnect = frame->findChild<QWidget*>(QStringLiteral("reconnect"));
        QVERIFY(reconnect->isVisibleTo(frame.get()));
        QVERIFY(!frame->accountFormSlot()->isVisibleTo(frame.get()));
        // The heading is the first QLabel found under the reconnect widget.
        QVERIFY(reconnect->findChildren<QLabel*>().first()->text() == heading);
    }

    // With uiAsked false, picking a mode while logged in first shows the style question on the
    // account page.
    void styleQuestionThenChoice()
    {
        m_session = loggedIn();
        auto frame = makeFrame(false, false, false);
        frame->selectMode(PageRanked);
        QCOMPARE(frame->currentPage(), int(PageAccount));
        auto* question = frame->findChild<QWidget*>(QStringLiteral("styleQuestion"));
        QVERIFY(question->isVisibleTo(frame.get()));
        QCOMPARE(frame->findChild<QLabel*>(QStringLiteral("loggedInAs"))->text(),
                 QStringLiteral("Logged in as Ann"));
        // Choosing the running style stores it and restarts nothing.
        frame->setUiStyle(false);
        QVERIFY(m_restarts.isEmpty());
        // The choice is stored as a name together with a version string.
        QCOMPARE(m_store->value(QStringLiteral("ui_style")).toString(), QStringLiteral("classic"));
        QCOMPARE(m_store->value(QStringLiteral("ui_asked_version")).toString(), QStringLiteral("3.4.0"));
        // After the answer, the mode picked before the question is shown and the top bar returns.
        QCOMPARE(frame->currentPage(), int(PageRanked));
        QVERIFY(!frame->topBar()->isHidden());
    }

    // The other style restarts with the original arguments plus "--ui-chosen", and stores
    // "console".
    void otherStyleRestartsWithUiChosen()
    {
        m_session = loggedIn();
        auto frame = makeFrame(false, false, false);
        frame->setUiStyle(true);
        QCOMPARE(m_restarts.size(), 1);
        QCOMPARE(m_restarts.first(),
                 (QStringList{QStringLiteral("--no-game"), QStringLiteral("--ui-chosen")}));
        QCOMPARE(m_store->value(QStringLiteral("ui_style")).toString(), QStringLiteral("console"));
    }

    // During an active match or search the other style is only stored, with no restart. A sheet
    // explains it.
    void otherStyleDuringAMatchOnlyStores()
    {
        m_session = loggedIn();
        m_session.matchOrSearchActive = true;
        m_session.playActive = true;
        // The frame is a child of host, not built by makeFrame, so the sheet is looked up on host
        // and the options stay default.
        QWidget host;
        host.resize(1400, 900);
        MainFrame::Options options;
        FrameHooks hooks;
        hooks.session = [this] { return m_session; };
        hooks.restart = [this](const QStringList& arguments) { m_restarts.append(arguments); };
        // host owns the frame and deletes it.
        auto* frame = new MainFrame(options, m_store.get(), std::move(hooks), &host);
        host.show();
        frame->setUiStyle(true);
        QVERIFY(m_restarts.isEmpty());
        QFrame* sheet = topSheet(&host);
        QVERIFY(sheet);
        QVERIFY(sheet->findChild<QLabel*>(QStringLiteral("sheetText"))
                    ->text()
                    .startsWith(QStringLiteral("Saved – ")));
        QVERIFY(frame->uiAsked());
    }

    // In a lobby, Ranked lands on the lobby room while the Ranked tab stays marked. Any other page
    // clears that mark.
    void lobbyRedirects()
    {
        m_session = loggedIn();
        m_session.playActive = true;
        m_session.inLobbyOrSession = true;
        auto frame = makeFrame(false);
        frame->selectMode(PageRanked);
        QCOMPARE(frame->currentPage(), int(PageLobbyRoom));
        QVERIFY(frame->tabButtons().value(PageRanked)->isChecked());
        frame->showPage(PageProfile);
        QCOMPARE(frame->currentPage(), int(PageProfile));
        QVERIFY(!frame->tabButtons().value(PageRanked)->isChecked());
        frame->showPage(PageSettings);
        QCOMPARE(frame->currentPage(), int(PageSettings));
        QVERIFY(frame->navSettings()->isChecked());
    }

    void modeSideEffects()
    {
        m_session = loggedIn();
        auto frame = makeFrame(false);
        frame->selectMode(PageLeaderboard);
        frame->selectMode(PageTournament);
        // Each selectMode calls the modeSelected hook, and only the last two entries are compared.
        QCOMPARE(m_modes.mid(m_modes.size() - 2), (QList<int>{PageLeaderboard, PageTournament}));
        // currentTab follows the last selected mode.
        QCOMPARE(frame->currentTab(), int(PageTournament));
    }

    // A player who loses the login (the server went away, a logout) leaves the mode page for
    // the account page, which says why the server is out of reach and offers to play offline;
    // the login brings the mode page back.
    void lostServerShowsTheAccountPage_data()
    {
        QTest::addColumn<bool>("console");
        QTest::newRow("classic") << false;
        QTest::newRow("console") << true;
    }
    // Runs in both looks through the data rows above.
    void lostServerShowsTheAccountPage()
    {
        QFETCH(bool, console);
        m_session = loggedIn();
        m_session.savedSession = true;
        m_session.savedName = QStringLiteral("Ann");
        auto frame = makeFrame(console);
        frame->selectMode(PageLeaderboard);
        QCOMPARE(frame->currentPage(), int(PageLeaderboard));
        // The account page is built when it is first shown; until then nothing of it shows.
        const auto* early = frame->findChild<QWidget*>(QStringLiteral("linkHelp"));
        // A null child or a hidden one both count as nothing showing.
        QVERIFY(!early || !early->isVisibleTo(frame.get()));

        m_session.loggedIn = false;
        m_session.welcomed = false;
        // refreshStatus re-reads the session, and losing the login moves the frame to the account
        // page.
        frame->refreshStatus();
        QCOMPARE(frame->currentPage(), int(PageAccount));
        QVERIFY(frame->topBar()->isHidden());
        auto* help = frame->findChild<QWidget*>(QStringLiteral("linkHelp"));
        QVERIFY(help);
        QVERIFY(help->isVisibleTo(frame.get()));
        auto* reason = help->findChild<QLabel*>();
        QCOMPARE(reason->text(), QStringLiteral("The connection to the server was lost."));
        // The reason uses the err role, and the reconnect heading falls back to connecting because
        // welcomed is false.
        QCOMPARE(reason->objectName(), QStringLiteral("err"));
        auto* reconnect = frame->findChild<QWidget*>(QStringLiteral("reconnect"));
        QCOMPARE(reconnect->findChildren<QLabel*>().first()->text(), QStringLiteral("Connecting to the server…"));

        // The retries fail: still the loss that is told, not a server that never answered.
        m_session.reconnecting = true;
        // Reconnecting after a lost login keeps the lost text. Compare serverThatNeverAnswered,
        // where it changes.
        frame->refreshStatus();
        QCOMPARE(reason->text(), QStringLiteral("The connection to the server was lost."));

        // "Play offline" asks; "Yes" stores offline mode and starts the launcher again.
        auto* offline = help->findChild<QPushButton*>();
        QVERIFY(offline->isEnabled());
        // Clicking asks through a sheet. topSheet returns the frontmost one.
        offline->click();
        QFrame* sheet = topSheet(frame.get());
        QVERIFY(sheet);
        QVERIFY(sheet->findChild<QLabel*>(QStringLiteral("sheetText"))
                    ->text()
                    .startsWith(QStringLiteral("The launcher starts again in offline mode")));
        ScriptedClick::on(sheet, QStringLiteral("Yes"));
        // Yes restarts with the arguments unchanged and stores offline_mode as true.
        QCOMPARE(m_restarts.size(), 1);
        QCOMPARE(m_restarts.first(), QStringList{QStringLiteral("--no-game")});
        QVERIFY(m_store->value(QStringLiteral("offline_mode")).toBool());

        // Back: greeted and logged in again, the account page gives way when the mode is chosen.
        m_session = loggedIn();
        // Logged in again, the help panel hides, and selectMode on the current tab returns to the
        // leaderboard.
        frame->refreshStatus();
        QVERIFY(!help->isVisibleTo(frame.get()));
        frame->selectMode(frame->currentTab());
        QCOMPARE(frame->currentPage(), int(PageLeaderboard));
    }

    // Never logged in: the help stays hidden until retries start, then says the server does not
    // answer. Being welcomed hides it again.
    void serverThatNeverAnswered()
    {
        auto frame = makeFrame(false);
        frame->showPage(PageRanked);
        auto* help = frame->findChild<QWidget*>(QStringLiteral("linkHelp"));
        QVERIFY(!help->isVisibleTo(frame.get()));
        m_session.reconnecting = true;
        frame->refreshStatus();
        QVERIFY(help->isVisibleTo(frame.get()));
        QCOMPARE(help->findChild<QLabel*>()->text(), QStringLiteral("The server does not answer."));
        m_session.welcomed = true;
        m_session.reconnecting = false;
        frame->refreshStatus();
        QVERIFY(!help->isVisibleTo(frame.get()));
    }

    // Offline, ONLINE asks first; "No" leaves only the page's own mark.
    void declinedOnlineKeepsOneMark()
    {
        // Console look in offline mode. Clicking ONLINE opens a confirm sheet without marking
        // ONLINE while it asks.
        auto frame = makeFrame(true, true);
        frame->showPage(PageSettings);
        QVERIFY(frame->navSettings()->isChecked());
        frame->navOnline()->click();
        QFrame* sheet = topSheet(frame.get());
        QVERIFY(sheet);
        QVERIFY(!frame->navOnline()->isChecked());
        ScriptedClick::on(sheet, QStringLiteral("No"));
        QVERIFY(!frame->navOnline()->isChecked());
        QVERIFY(frame->navSettings()->isChecked());
        QVERIFY(!frame->navOffline()->isChecked());
        QVERIFY(m_restarts.isEmpty());
    }

    // Round ends stay round: the pill and the bell are never lower than twice their radius.
    void pillAndBellKeepRoundEnds_data()
    {
        QTest::addColumn<bool>("console");
        QTest::addColumn<bool>("guest");
        QTest::newRow("classic, account") << false << false;
        QTest::newRow("classic, guest") << false << true;
        QTest::newRow("console, account") << true << false;
        QTest::newRow("console, guest") << true << true;
    }
    // 44 and 32 are the least heights for the pill and the bell in each look. The pill keeps its
    // height after the session is cleared.
    void pillAndBellKeepRoundEnds()
    {
        QFETCH(bool, console);
        QFETCH(bool, guest);
        m_session = loggedIn();
        m_session.guest = guest;
        auto frame = makeFrame(console);
        frame->showPage(PageRanked);
        QVERIFY(frame->pill()->height() >= 44);
        // Guests have no bell, so only accounts check it.
        if (!guest)
            QVERIFY(frame->invitesButton()->height() >= 32);
        m_session = FrameSession();
        frame->refreshStatus();
        QVERIFY(frame->pill()->height() >= 44);
    }

    // Offline mode offers only the offline tab, and Ranked redirects there. Pill, profile and tile
    // row are hidden, while settings still work and the status reads offline mode.
    void offlineMode()
    {
        auto frame = makeFrame(true, true);
        QCOMPARE(frame->tabButtons().size(), 1);
        QVERIFY(frame->tabButtons().contains(PageOffline));
        frame->showPage(PageRanked);
        QCOMPARE(frame->currentPage(), int(PageOffline));
        QVERIFY(frame->navOffline()->isChecked());
        QVERIFY(frame->pill()->isHidden());
        QVERIFY(frame->navProfile()->isHidden());
        QVERIFY(frame->tileRow()->isHidden());
        frame->showPage(PageSettings);
        QCOMPARE(frame->currentPage(), int(PageSettings));
        QCOMPARE(frame->statusDot()->text(), QStringLiteral("● offline mode"));
        QVERIFY(frame->navSettings()->isEnabled());
    }

    // Console look with a login shows six tabs. The exit page clears the online mark and hides the
    // tiles, and "Stay" returns to the mode that was open.
    void consoleTilesAndExitPage()
    {
        m_session = loggedIn();
        auto frame = makeFrame(true);
        QCOMPARE(frame->tabButtons().size(), 6);
        frame->selectMode(PageCasual);
        QVERIFY(frame->tileRow()->isVisibleTo(frame.get()));
        QVERIFY(frame->tabButtons().value(PageCasual)->isChecked());
        QVERIFY(frame->navOnline()->isChecked());
        frame->showPage(PageExit);
        QCOMPARE(frame->currentPage(), int(PageExit));
        QVERIFY(frame->navExit()->isChecked());
        QVERIFY(!frame->navOnline()->isChecked());
        QVERIFY(frame->tileRow()->isHidden());
        auto* stay = frame->findChild<QPushButton*>(QStringLiteral("exitStay"));
        QVERIFY(stay);
        stay->click();
        QCOMPARE(frame->currentPage(), int(PageCasual));
    }

    void sectionSwitchWraps()
    {
        m_session = loggedIn();
        auto frame = makeFrame(true);
        frame->showPage(PageSettings);
        // switchSection(1) goes from settings to exit, and one more step wraps around to Ranked.
        frame->switchSection(1);
        QCOMPARE(frame->currentPage(), int(PageExit));
        frame->switchSection(1);
        QCOMPARE(frame->currentPage(), int(PageRanked));
    }

    void topBarFitsByDroppingLabels()
    {
        m_session = loggedIn();
        auto frame = makeFrame(false);
        frame->showPage(PageRanked);
        QAbstractButton* ranked = frame->tabButtons().value(PageRanked);
        frame->resize(900, 700);
        // Fitting happens after the resize is handled, so QTRY_COMPARE processes events until the
        // label empties and the name moves into the tooltip.
        QTRY_COMPARE(ranked->text(), QString());
        QCOMPARE(ranked->toolTip(), QStringLiteral("RANKED"));
        frame->resize(2400, 900);
        QTRY_COMPARE(ranked->text(), QStringLiteral("RANKED"));
        QCOMPARE(ranked->toolTip(), QString());
    }

    // A refresher bound to a context stops running once that object is destroyed. The unbound one
    // runs on every refresh.
    void refreshersFollowTheirContext()
    {
        m_session = loggedIn();
        auto frame = makeFrame(false);
        int free = 0;
        int bound = 0;
        auto context = std::make_unique<QObject>();
        frame->addRefresher([&free] { ++free; });
        frame->addRefresher([&bound] { ++bound; }, context.get());
        frame->refreshStatus();
        QCOMPARE(free, 1);
        QCOMPARE(bound, 1);
        context.reset();
        frame->refreshStatus();
        QCOMPARE(free, 2);
        QCOMPARE(bound, 1);
    }

    // requestRefresh only schedules. 5000 requests run nothing at once and run the refreshers a
    // single time later, and the status shows the last count, 4999.
    void requestsInABurstMakeOneRefresh()
    {
        m_session = loggedIn();
        auto frame = makeFrame(false);
        int runs = 0;
        frame->addRefresher([&runs] { ++runs; });
        // A flood of server messages each asks for a refresh: one redraw answers them all.
        for (int i = 0; i < 5000; ++i) {
            m_session.onlineCount = i;
            frame->requestRefresh();
        }
        QCOMPARE(runs, 0);
        QTRY_COMPARE(runs, 1);
        QCOMPARE(frame->statusDot()->text(), QStringLiteral("● 4999 online"));
        // Waiting 20 ms shows that no second run was left queued.
        QTest::qWait(20);
        QCOMPARE(runs, 1);
        // A direct refresh answers the requests made before it.
        frame->requestRefresh();
        // A direct refreshStatus runs at once and takes the place of the pending request, so no
        // queued run follows.
        frame->refreshStatus();
        QCOMPARE(runs, 2);
        QTest::qWait(20);
        QCOMPARE(runs, 2);
    }

    // tick runs the refreshers only when navigationLocked changes. The first tick sees no change,
    // and a lock disables settings.
    void tickRefreshesWhenTheLockChanges()
    {
        m_session = loggedIn();
        auto frame = makeFrame(false);
        int runs = 0;
        frame->addRefresher([&runs] { ++runs; });
        frame->tick();
        QCOMPARE(runs, 0);
        m_session.navigationLocked = true;
        frame->tick();
        QCOMPARE(runs, 1);
        QVERIFY(!frame->navSettings()->isEnabled());
        frame->tick();
        QCOMPARE(runs, 1);
    }

    // Text from outside shows literally. Notice and status labels use PlainText, and the name in
    // the pill text is HTML-escaped.
    void outsideTextIsPlain()
    {
        auto frame = makeFrame(false);
        frame->setNotice(QStringLiteral("<img src=x> maintenance"), 0);
        QCOMPARE(frame->noticeLabel()->text(), QStringLiteral("<img src=x> maintenance"));
        QCOMPARE(frame->noticeLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(frame->statusDot()->textFormat(), Qt::PlainText);
        m_session = loggedIn();
        m_session.name = QStringLiteral("<b>Ann</b>");
        frame->refreshStatus();
        auto* pillText = frame->findChild<QLabel*>(QStringLiteral("pillText"));
        QVERIFY(pillText->text().contains(QLatin1String("&lt;b&gt;Ann&lt;/b&gt;")));
    }

    // Accounts see the bell. The invite count is appended with a highlight colour in its style
    // sheet, and guests lose the bell.
    void invitesBell()
    {
        m_session = loggedIn();
        auto frame = makeFrame(false);
        frame->refreshStatus();
        QVERIFY(frame->invitesButton()->isVisibleTo(frame.get()));
        m_session.inviteCount = 3;
        frame->refreshStatus();
        QVERIFY(frame->invitesButton()->text().endsWith(QLatin1String("3")));
        QVERIFY(frame->invitesButton()->styleSheet().contains(QLatin1String("#FF5A4F")));
        m_session.guest = true;
        frame->refreshStatus();
        QVERIFY(frame->invitesButton()->isHidden());
    }

    // An empty override gives the status line back to the text computed from the session.
    void statusLineOverride()
    {
        auto frame = makeFrame(false);
        frame->setStatusLine(QStringLiteral("● not logged in"),
                             QStringLiteral("color:#EFBC23; font-weight:600;"));
        QCOMPARE(frame->statusDot()->text(), QStringLiteral("● not logged in"));
        frame->setStatusLine(QString(), QString());
        QCOMPARE(frame->statusDot()->text(), QStringLiteral("● offline"));
    }

    // setPage wraps the new widget in a QScrollArea and replaces the old page, so the page count
    // stays PageCount.
    void pagesCanBeReplaced()
    {
        m_session = loggedIn();
        auto frame = makeFrame(false);
        auto* settings = new QLabel(QStringLiteral("real settings"));
        frame->setPage(PageSettings, settings);
        QCOMPARE(frame->pages()->count(), int(PageCount));
        frame->showPage(PageSettings);
        QVERIFY(frame->pageWidget(PageSettings)->isAncestorOf(settings));
        QCOMPARE(frame->pageWidget(PageSettings)->metaObject()->className(), "QScrollArea");
    }
};

QTEST_MAIN(MainFrameTest)
#include "tst_main_frame.moc"
