// SPDX-License-Identifier: MIT
// The frame's behaviour: page switching with its redirection rules, the mode choice, the style
// question, refreshing the bar and footer, the start-up switches and the test states.
#include "main_frame.h"

#include "core/launch_options.h"
#include "core/logs.h"
#include "core/settings_store.h"
#include "core/version.h"
#include "console_widgets.h"
#include "ui/input/navigator.h"
#include "look.h"
#include "page_rules.h"
#include "quick_menu.h"
#include "sheets.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRawFont>
#include <QScrollArea>
#include <QStackedWidget>
#include <algorithm>

namespace kq {

namespace {

// Copies the session fields that page resolution reads and adds the frame's own offline mode and
// uiAsked flag. The result is the PageFacts that resolvePage() decides from.
PageFacts factsOf(const FrameSession& s, bool offlineMode, bool uiAsked)
{
    PageFacts facts;
    facts.offlineMode = offlineMode;
    facts.loggedIn = s.loggedIn;
    facts.uiAsked = uiAsked;
    facts.playActive = s.playActive;
    facts.inLobbyOrSession = s.inLobbyOrSession;
    facts.lobbySearchAllowed = s.lobbySearchAllowed;
    facts.tourneyDuelNamed = s.tourneyDuelNamed;
    return facts;
}

/// Whether some installed font draws the bell sign (Windows has one; a bare Linux may not).
bool bellGlyphAvailable()
{
    // The function-local static runs the scan only on the first call, and later calls return the
    // cached answer. The scan walks the installed families and stops at the first one whose raw
    // font has the glyph, so a machine without such a font pays for a full pass over every family
    // once.
    static const bool available = [] {
        for (const QString& family : QFontDatabase::families()) {
            if (QRawFont::fromFont(QFont(family)).supportsCharacter(char32_t(0x1F514)))
                return true;
        }
        return false;
    }();
    return available;
}

} // namespace

// A session planted by testState("login"/"guest") takes precedence over the launcher's hook.
// Without either, a default-constructed FrameSession is returned, and its field defaults then
// decide what the frame shows.
FrameSession MainFrame::session() const
{
    if (m_testSession)
        return *m_testSession;
    return m_hooks.session ? m_hooks.session() : FrameSession();
}

int MainFrame::currentPage() const
{
    // Is -1 until the page stack exists, so callers such as showPage() see no previous page at the
    // start.
    return m_pages ? m_pages->currentIndex() : -1;
}

bool MainFrame::navigationLocked() const
{
    // Asks the session afresh on each call. tick() compares this with m_lastLocked, which
    // refreshStatus() records.
    return session().navigationLocked;
}

void MainFrame::showPage(int page)
{
    // The timing line is written once the switch has been painted. The page showing when the
    // window first comes up is the start's, which the start's own timing line covers.
    if (isVisible()) {
        // The clock starts before the switch and is captured by value, so the zero-timeout lambda
        // measures the whole switch up to the next event-loop turn.
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(0, this, [this, page, clock] { logTiming(page, clock); });
    }

    // Every switch except the one to the settings page calls applyControls first, before the
    // target page is resolved.
    if (page != PageSettings && m_hooks.applyControls)
        m_hooks.applyControls();

    const FrameSession s = session();
    const int previous = currentPage();
    // The page actually shown can differ from the one asked for, so everything below uses
    // shown.page and never page.
    const PageResolution shown = resolvePage(page, factsOf(s, m_options.offlineMode, m_uiAsked));
    // Watching a duel stops only when the stack was on the tournament page and the resolved page
    // is another one. previous is read before setCurrentIndex changes it.
    if (previous == PageTournament && shown.page != PageTournament && s.watchingDuel &&
        m_hooks.stopWatchingDuel)
        m_hooks.stopWatchingDuel();

    // The top bar's visibility is set before refreshStatus() because the pill key includes it, so
    // a bar that has just appeared gets its pill and fitting redone.
    m_topBar->setVisible(shown.topBarVisible);
    // Content is built, and waiting parts are placed, before the stack switches to the page, so
    // the page never shows as an empty placeholder.
    ensureShownPage(shown.page);
    m_pages->setCurrentIndex(shown.page);
    // These two values are remembered so that goOnline() can restore the marks and refreshStatus()
    // can tell whether a page has been shown yet.
    m_shownPage = shown.page;
    m_shownExempt = shown.exempt;
    applyNavMarks(shown.page, shown.exempt);
    // refreshStatus() may call showPage(PageAccount) when the player is logged out. m_redirecting
    // stops that from recursing more than one level.
    refreshStatus();
    if (m_hooks.pageShown)
        m_hooks.pageShown(shown.page);
}

// Rebuilds a PageResolution from only the page and its exemption, which is all navMarks() needs
// besides the tab, the tab keys, the style, offline mode and the bracket flag.
void MainFrame::applyNavMarks(int shownPage, bool exempt)
{
    const FrameSession s = session();
    PageResolution shown;
    shown.page = shownPage;
    shown.exempt = exempt;
    const NavMarks marks = navMarks(shown, m_currentTab, m_tabButtons.keys(), m_options.consoleUi,
                                    m_options.offlineMode, s.bracketShown);
    for (auto it = m_tabButtons.constBegin(); it != m_tabButtons.constEnd(); ++it) {
        // Checkability is set on each call, so a tab button is checkable however it was created.
        it.value()->setCheckable(true);
        it.value()->setChecked(marks.tabs.value(it.key(), false));
    }
    m_navSettings->setChecked(marks.settings);
    // Only the console style marks the ONLINE, OFFLINE, profile and exit buttons and the tile row.
    // The classic style marks just the tabs and the settings button.
    if (m_options.consoleUi) {
        m_navOnline->setChecked(marks.online);
        m_navOffline->setChecked(marks.offline);
        m_navProfile->setChecked(marks.profile);
        m_navProfile->setVisible(!marks.profileHidden);
        m_navExit->setChecked(marks.exit);
        m_tileRow->setVisible(marks.tileRowVisible);
    }
}

void MainFrame::logTiming(int page, const QElapsedTimer& clock)
{
    // timingLine() returns empty when the switch is not worth logging, and only a non-empty line
    // is traced.
    const QString line = timingLine(page, clock.elapsed(), m_options.timingAlways);
    if (!line.isEmpty())
        trace(line);
}

void MainFrame::selectMode(int page)
{
    // The tab is stored before the hook and showPage() run, so both see the new tab when they
    // resolve pages and marks.
    m_currentTab = page;
    if (m_hooks.modeSelected)
        m_hooks.modeSelected(page);
    showPage(page);
}

void MainFrame::goOnline()
{
    if (!m_options.offlineMode) {
        // Already online, this reselects the current tab, except that the offline tab is swapped
        // for ranked. For example, with the tab on PageOffline the mode becomes PageRanked.
        selectMode(m_currentTab == PageOffline ? PageRanked : m_currentTab);
        return;
    }
    // The click checked ONLINE; the page stays what it is until the player says yes.
    if (m_shownPage >= 0)
        applyNavMarks(m_shownPage, m_shownExempt);
    // The QPointer lets the answer callback do nothing if the frame is destroyed while the sheet
    // is open. It also proceeds only when answer is 1.
    QPointer<MainFrame> guard(this);
    askSheet(window(), QStringLiteral("Online"), QStringLiteral("The launcher starts again online. Continue?"),
             {QStringLiteral("Yes"), QStringLiteral("No")}, [guard](int answer) {
                 MainFrame* frame = guard.data();
                 if (!frame || answer != 1)
                     return;
                 // The arguments are passed on unchanged, so the restarted process takes its mode
                 // from this saved setting, which is written before the restart.
                 if (frame->m_store)
                     frame->m_store->setValue(QStringLiteral("offline_mode"), false);
                 // The restart is requested first and this window is closed afterwards, through
                 // the launcher's hook when there is one.
                 frame->restartWith(frame->m_options.arguments);
                 if (frame->m_hooks.closeWindow)
                     frame->m_hooks.closeWindow();
                 else
                     frame->window()->close();
             });
}

void MainFrame::playOffline()
{
    QPointer<MainFrame> guard(this);
    askSheet(window(), QStringLiteral("Offline mode"),
             QStringLiteral("The launcher starts again in offline mode: no server, only Offline Versus on "
                            "this PC. Continue?"),
             {QStringLiteral("Yes"), QStringLiteral("No")}, [guard](int answer) {
                 // Mirrors goOnline()'s confirmation: the same guard and answer check, but it
                 // saves offline_mode as true.
                 MainFrame* frame = guard.data();
                 if (!frame || answer != 1)
                     return;
                 if (frame->m_store)
                     frame->m_store->setValue(QStringLiteral("offline_mode"), true);
                 frame->restartWith(frame->m_options.arguments);
                 if (frame->m_hooks.closeWindow)
                     frame->m_hooks.closeWindow();
                 else
                     frame->window()->close();
             });
}

void MainFrame::setUiStyle(bool console)
{
    // The choice is saved, together with the current launcher version as ui_asked_version, even
    // when the style does not change.
    if (m_store) {
        m_store->setValue(QStringLiteral("ui_style"),
                          console ? QStringLiteral("console") : QStringLiteral("classic"));
        m_store->setValue(QStringLiteral("ui_asked_version"), QLatin1String(kLauncherVersion));
    }
    // Only a real change of style needs a new process. When no match or search is running, the
    // launcher restarts with "--ui-chosen" (added once, never duplicated) and quits, and the
    // return skips the rest. Otherwise the player is told that the change takes effect at the next
    // start, and this session keeps its style.
    if (console != m_options.consoleUi) {
        if (!session().matchOrSearchActive) {
            QStringList arguments = m_options.arguments;
            if (!arguments.contains(QStringLiteral("--ui-chosen")))
                arguments << QStringLiteral("--ui-chosen");
            restartWith(arguments);
            QCoreApplication::quit();
            return;
        }
        askSheet(
            window(), QStringLiteral("Launcher"),
            QStringLiteral("Saved – the other launcher opens at the next start (a match is running now)."));
    }
    // Once set, the account page's style question is hidden. selectMode() then resolves the page
    // again, because resolution reads uiAsked.
    m_uiAsked = true;
    selectMode(m_currentTab);
}

void MainFrame::restartWith(const QStringList& arguments)
{
    // The trace is written even when no restart hook exists, in which case nothing restarts.
    trace(QStringLiteral("launcher: restarting with %1").arg(arguments.join(QLatin1Char(' '))));
    if (m_hooks.restart)
        m_hooks.restart(arguments);
}

void MainFrame::requestRefresh()
{
    // At most one refresh per frame (16 ms): a burst of messages is answered by one.
    if (m_refreshTimer.isActive())
        return;
    // The delay waits out the rest of the 16 ms since the last refresh. At 5 ms since, the timer
    // fires in 11 ms. At 30 ms since, max(0, -14) gives 0, which means the next turn. With no
    // refresh yet, since counts as 16, which also gives 0.
    constexpr qint64 frameMs = 16;
    const qint64 since = m_lastRefresh.isValid() ? m_lastRefresh.elapsed() : frameMs;
    m_refreshTimer.start(static_cast<int>(std::max<qint64>(0, frameMs - since)));
}

void MainFrame::refreshStatus()
{
    // A refresh now answers every request made before it.
    m_refreshTimer.stop();
    // Restarting the clock here means that requestRefresh() measures from the latest refresh,
    // whoever triggered it.
    m_lastRefresh.start();
    const FrameSession s = session();
    const bool locked = s.navigationLocked;
    // tick() compares against this value, so a lock change that has already been drawn does not
    // trigger a second refresh.
    m_lastLocked = locked;

    updateInvitesButton();

    // The pill and the bar's fitting (a layout pass) are done again only when what they show
    // changed.
    const QString pillKey = QStringList{pillText(s.loggedIn, s.guest, s.name, s.tag, s.mmr),
                                        QString::number(s.loggedIn && !s.guest ? s.rank : -1),
                                        s.loggedIn && !s.guest ? s.rankDescription : QString(),
                                        QString::number(int(s.loggedIn && !locked)),
                                        QString::number(s.loggedIn && !s.guest ? std::max(0, s.inviteCount) : -1),
                                        QString::number(int(m_topBar->isVisible()))}
                                .join(QChar(0x1f));
    // The key joins every pill input, including the badge rank, the tooltip, the enabled state,
    // the invite count and the bar's visibility. A change in any one of them rebuilds the pill and
    // runs a layout pass, and an unchanged key skips both.
    if (pillKey != m_pillKey) {
        m_pillKey = pillKey;
        // Markup only when the line has any: a plain line ("Not logged in") needs no document.
        const QString pill = pillText(s.loggedIn, s.guest, s.name, s.tag, s.mmr);
        // Only '<' or '&' make the line rich text. A name without them stays plain.
        const bool markup = pill.contains(QLatin1Char('<')) || pill.contains(QLatin1Char('&'));
        m_pillText->setTextFormat(markup ? Qt::RichText : Qt::PlainText);
        m_pillText->setText(pill);
        QPixmap badge;
        // A badge is requested only for a logged-in, non-guest player with a rank of at least 0.
        // Guests and unranked players get a null pixmap, which hides the badge.
        if (s.loggedIn && !s.guest && s.rank >= 0)
            badge = rankPixmap(s.rank, 64);
        if (!badge.isNull()) {
            const qreal ratio = badge.devicePixelRatio();
            // The scaling is done in device pixels and the ratio is restored afterwards. With
            // ratio 2 the pixmap is at most 150x72 pixels and draws within 75x36 logical pixels.
            QPixmap fitted = badge.scaled(QSize(75, 36) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            fitted.setDevicePixelRatio(ratio);
            m_pillBadge->setPixmap(fitted);
        }
        m_pillBadge->setVisible(!badge.isNull());
        m_pill->setToolTip(s.loggedIn && !s.guest ? s.rankDescription : QString());
        m_pill->setEnabled(s.loggedIn && !locked);
        // The pill is hidden in offline mode but still kept up to date.
        m_pill->setVisible(!m_options.offlineMode);
        // The pill's fixed size is set before fitTopBar() measures the bar, so the width check
        // sees the final pill.
        fitTopBarButtons();

        fitTopBar();
    }

    // The line derived from the session is replaced by any override from setStatusLine(). When
    // online, the override still gets the "preparing the game" suffix appended.
    StatusLine line =
        connectionStatus(m_options.offlineMode, s.loggedIn, s.welcomed, s.onlineCount, s.preparingGame, s.gameStatus);
    if (!m_statusText.isEmpty()) {
        line.text = m_statusText;
        line.style = m_statusStyle;
        if (s.preparingGame && !m_options.offlineMode)
            line.text += QStringLiteral("   ·   preparing the game…");
    }
    m_statusDot->setText(line.text);
    // Setting a style sheet polishes the widget again even when nothing changed.
    if (m_statusDot->styleSheet() != line.style)
        m_statusDot->setStyleSheet(line.style);

    // For example, offline and not logged in gives enabled, online and logged out gives disabled,
    // and any lock disables everything. Any of the five nav buttons that is null is skipped.
    const bool navEnabled = (s.loggedIn || m_options.offlineMode) && !locked;
    for (QAbstractButton* tab : std::as_const(m_tabButtons))
        tab->setEnabled(navEnabled);
    for (QPushButton* button : {m_navSettings, m_navOnline, m_navOffline, m_navProfile, m_navExit}) {
        if (button)
            button->setEnabled(navEnabled);
    }

    // followLink() runs first because refreshAccountPage() reads the m_linkTrouble it updates.
    followLink(s);
    refreshAccountPage(s);

    // Hooks whose context object is gone are dropped before the rest run.
    m_refreshers.erase(std::remove_if(m_refreshers.begin(), m_refreshers.end(),
                                      [](const Refresher& r) { return r.bound && r.context.isNull(); }),
                       m_refreshers.end());
    // Iterating over a copy lets a refresher add further refreshers without invalidating the loop.
    // The context is checked again because an earlier refresher may have destroyed a later one's
    // context.
    const std::vector<Refresher> hooks = m_refreshers;
    for (const Refresher& refresher : hooks) {
        if (!refresher.bound || refresher.context)
            refresher.run();
    }

    // A player who is no longer logged in (logged out, the session ended, the server went
    // away) is shown the account page, never a page that needs the login.
    if (!m_options.offlineMode && !s.loggedIn && !m_redirecting && m_shownPage >= 0 && m_shownPage != PageAccount) {
        m_redirecting = true;
        showPage(PageAccount);
        m_redirecting = false;
    }
}

void MainFrame::followLink(const FrameSession& s)
{
    // For example: while welcomed, the state is None. After a welcome is lost, it is Lost. When
    // the player was never welcomed and is reconnecting, it becomes NoAnswer, but only from None,
    // so a Lost state stays Lost until the next welcome.
    if (s.welcomed)
        m_linkTrouble = LinkTrouble::None;
    else if (m_wasWelcomed)
        m_linkTrouble = LinkTrouble::Lost;
    else if (s.reconnecting && m_linkTrouble == LinkTrouble::None)
        m_linkTrouble = LinkTrouble::NoAnswer;
    m_wasWelcomed = s.welcomed;
}

void MainFrame::fitTopBarButtons()
{
    // A style sheet draws square corners when the radius is more than half the height: the
    // pill (radius 22) and the bell (radius 16) are never lower than twice their radius.
    const QSize pill = m_pill->layout()->sizeHint();
    // The width comes from the pill's inner layout, and the height is raised to at least 44.
    m_pill->setFixedSize(pill.width(), std::max(pill.height(), 44));
    m_invitesButton->setFixedHeight(36);
}

void MainFrame::refreshAccountPage(const FrameSession& s)
{
    const bool question = styleQuestionShown(s);
    // The page is filled in when it is built.
    if (!m_styleQuestion)
        return;
    // The page shows at most one of three things: the style question, the reconnect panel (logged
    // out but with a saved session), or the login form when neither of the others applies.
    const bool reconnect = !s.loggedIn && s.savedSession;
    m_styleQuestion->setVisible(question);
    m_loggedInAs->setText(QStringLiteral("Logged in as %1").arg(s.name));
    m_reconnect->setVisible(reconnect && !question);
    if (reconnect) {
        // The title follows progress. It reads "connecting" until the server welcomes, then
        // "signing in", with the saved name when one is known.
        if (!s.welcomed)
            m_reconnectTitle->setText(QStringLiteral("Connecting to the server…"));
        else if (s.savedName.isEmpty())
            m_reconnectTitle->setText(QStringLiteral("Signing in…"));
        else
            m_reconnectTitle->setText(QStringLiteral("Signing in as %1…").arg(s.savedName));
        m_reconnectText->setText(
            s.welcomed ? QStringLiteral("One moment.")
                       : QStringLiteral("The launcher logs you in by itself as soon as the server "
                                        "answers. If this stays, check your internet connection."));
    }
    m_accountForm->setVisible(!question && !reconnect);

    // Link help appears only online, while not welcomed, after followLink() has recorded some
    // trouble. The style question hides it.
    const bool trouble = !m_options.offlineMode && !s.welcomed && m_linkTrouble != LinkTrouble::None;
    m_linkHelp->setVisible(trouble && !question);
    if (trouble) {
        m_linkReason->setText(m_linkTrouble == LinkTrouble::Lost
                                  ? QStringLiteral("The connection to the server was lost.")
                                  : QStringLiteral("The server does not answer."));
    }
}

void MainFrame::updateNotice()
{
    // The line is computed against the current epoch second. An empty result hides the label
    // entirely.
    const QString text = noticeLine(m_noticeText, m_noticeAt, QDateTime::currentSecsSinceEpoch());
    m_noticeLabel->setText(text);
    m_noticeLabel->setVisible(!text.isEmpty());
}

void MainFrame::setNotice(const QString& text, qint64 at)
{
    m_noticeText = text;
    m_noticeAt = at;
    updateNotice();
}

void MainFrame::setStatusLine(const QString& text, const QString& style)
{
    // An empty text makes refreshStatus() fall back to the line derived from the session, because
    // the override applies only while m_statusText is non-empty.
    m_statusText = text;
    m_statusStyle = style;
    refreshStatus();
}

void MainFrame::updateInvitesButton()
{
    const FrameSession s = session();
    // Negative counts are treated as 0.
    const int count = std::max(0, s.inviteCount);
    const bool shown = s.loggedIn && !s.guest;
    m_invitesButton->setVisible(shown);
    // The font search behind the bell is made once the button is first shown, not at start.
    if (!shown) {
        // A hidden button gets plain text without calling bellGlyphAvailable(), so the font scan
        // waits until the bell is first shown.
        m_invitesButton->setText(invitesText(count));
    } else if (bellGlyphAvailable()) {
        m_invitesButton->setText(invitesText(count));
    } else {
        // Without an emoji font the bell is drawn from the icon set, the count stays text.
        if (m_invitesButton->icon().isNull()) {
            // The icon is created once, and later calls only update the count.
            m_invitesButton->setIcon(QIcon(tintedIcon(QStringLiteral("notifications"), Qt::white, 18)));
            m_invitesButton->setIconSize(QSize(18, 18));
        }
        // A count of 0 leaves only the icon. A count of 3 shows the icon followed by " 3".
        m_invitesButton->setText(count == 0 ? QString() : QStringLiteral(" %1").arg(count));
    }
    // The style sheet is replaced only when it differs, which avoids a repolish.
    if (const QString style = invitesStyle(count); m_invitesButton->styleSheet() != style)
        m_invitesButton->setStyleSheet(style);
    // m_lastInviteCount starts at -1, so the hook fires on the first call even for 0, and
    // afterwards only when the count changes.
    if (count != m_lastInviteCount) {
        m_lastInviteCount = count;
        if (m_hooks.invitesChanged)
            m_hooks.invitesChanged(count);
    }
}

void MainFrame::fitTopBar()
{
    // Before the window is first shown the bar has no real width yet; the full labels stay so
    // that the first window size is taken from them.
    if (m_options.consoleUi || !m_topBar || !m_topBar->isVisible())
        return;
    QList<QPushButton*> buttons;
    for (QAbstractButton* tab : std::as_const(m_tabButtons))
        buttons.append(static_cast<QPushButton*>(tab));
    buttons.append(m_navSettings);
    // Full labels first; when they do not fit, the labels move into the tooltips.
    for (QPushButton* button : buttons) {
        // Labels moved into tooltips earlier are put back first, so each fit measures the full
        // labels again. For example, after the window grows, the text returns.
        if (button->text().isEmpty() && !button->toolTip().isEmpty()) {
            button->setText(button->toolTip());
            button->setToolTip(QString());
        }
    }
    // The layout is invalidated so that sizeHint() reflects the restored texts.
    m_topBar->layout()->invalidate();
    if (m_topBar->layout()->sizeHint().width() <= m_topBar->width())
        return;
    // Shrinking is all-or-nothing. If the full labels do not fit, every labelled button becomes
    // text-less, with its label kept as the tooltip.
    for (QPushButton* button : buttons) {
        if (!button->text().isEmpty()) {
            button->setToolTip(button->text());
            button->setText(QString());
        }
    }
}

void MainFrame::tick()
{
    // Polled by the window tick, so a lock change made elsewhere redraws within one tick.
    const bool locked = navigationLocked();
    if (locked != m_lastLocked)
        refreshStatus();
}

void MainFrame::addRefresher(std::function<void()> refresher, QObject* context)
{
    // A null context leaves the hook unbound, so it runs at every refresh. A bound hook is dropped
    // once its context object is destroyed.
    Refresher entry;
    entry.run = std::move(refresher);
    entry.context = context;
    entry.bound = context != nullptr;
    m_refreshers.push_back(std::move(entry));
}

QList<QAbstractButton*> MainFrame::sectionButtons() const
{
    QList<QAbstractButton*> buttons;
    // The console style cycles through the five nav buttons, and the classic style through the
    // tabs plus settings. Null, hidden and disabled buttons are removed before the sort by screen
    // x.
    if (m_options.consoleUi) {
        for (QPushButton* b : {m_navOnline, m_navOffline, m_navProfile, m_navSettings, m_navExit})
            buttons.append(b);
    } else {
        for (QAbstractButton* tab : m_tabButtons)
            buttons.append(tab);
        buttons.append(m_navSettings);
    }
    buttons.erase(std::remove_if(buttons.begin(), buttons.end(),
                                 [](QAbstractButton* b) { return !b || !b->isVisible() || !b->isEnabled(); }),
                  buttons.end());
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
        return a->mapToGlobal(QPoint(0, 0)).x() < b->mapToGlobal(QPoint(0, 0)).x();
    });
    return buttons;
}

void MainFrame::switchSection(int step)
{
    const QList<QAbstractButton*> buttons = sectionButtons();
    if (buttons.isEmpty())
        return;
    // Ends at the last checked button, or 0 when none is checked.
    qsizetype current = 0;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        if (buttons.at(i)->isChecked())
            current = i;
    }
    const qsizetype count = buttons.size();
    // The count is added because C++'s % keeps the sign. For example, with 4 buttons, current 0
    // and step -1: ((-1 % 4) + 4) % 4 = 3, the rightmost button.
    const qsizetype next = ((current + step) % count + count) % count;
    buttons.at(next)->click();
}

void MainFrame::toggleQuickMenu()
{
    // While the QPointer still holds the menu, a call closes it instead of opening a second one.
    if (m_quickMenu) {
        m_quickMenu->close();
        return;
    }
    auto* menu = new QuickMenu(window(), m_hooks.quick, m_store);
    m_quickMenu = menu;
    menu->place();
    menu->show();
    menu->raise();
    // The first ConsoleAction gets focus so that pad input lands inside the menu.
    if (auto* first = menu->findChild<ConsoleAction*>())
        first->setFocus(Qt::OtherFocusReason);
}

QWidget* MainFrame::quickMenu() const
{
    return m_quickMenu;
}

void MainFrame::applyStartupSwitches(const Startup& startup)
{
    // A second call does nothing, so the switches take effect once per window.
    if (m_startupApplied)
        return;
    m_startupApplied = true;
    const LaunchOptions& o = startup.options;
    if (o.pageGiven) {
        // An unknown page name gives no switch and is ignored. viaSelectMode goes through the mode
        // hook, while the direct path can set the tab and refresh the board before showing the
        // page.
        if (const std::optional<PageSwitch> target = pageSwitch(o.page)) {
            if (target->viaSelectMode) {
                selectMode(target->page);
            } else {
                if (target->setTab)
                    m_currentTab = target->page;
                if (target->refreshBoard && m_hooks.refreshBoard)
                    m_hooks.refreshBoard();
                showPage(target->page);
            }
        }
    }
    // The timers start whether or not a page was given.
    startSwitchTimers(startup);
}

void MainFrame::startSwitchTimers(const Startup& startup)
{
    const LaunchOptions& o = startup.options;
    // Each timer is parented to the frame and polls step at every interval. A true result deletes
    // the timer, and false tries again at the next interval.
    auto repeat = [this](int interval, std::function<bool()> step) {
        auto* timer = new QTimer(this);
        timer->setInterval(interval);
        connect(timer, &QTimer::timeout, timer, [timer, step] {
            if (step())
                timer->deleteLater();
        });
        timer->start();
    };
    // Every second, this clicks the practice start button once it exists and is enabled, no run is
    // active, and the practice page is the current one.
    if (o.pageGiven && o.page == QLatin1String("practice") && o.startPractice) {
        repeat(1000, [this] {
            QAbstractButton* button = m_hooks.practiceStartButton ? m_hooks.practiceStartButton() : nullptr;
            const bool running = m_hooks.practiceRunActive && m_hooks.practiceRunActive();
            if (!button || !button->isEnabled() || running || currentPage() != PagePractice)
                return false;
            button->click();
            return true;
        });
    }
    if (o.pageGiven && o.page == QLatin1String("profile") && o.startCustomize) {
        // Same polling for the customize button, without a page check.
        repeat(1000, [this] {
            QAbstractButton* button = m_hooks.customizeButton ? m_hooks.customizeButton() : nullptr;
            const bool running = m_hooks.customizeRunning && m_hooks.customizeRunning();
            if (!button || !button->isEnabled() || running)
                return false;
            button->click();
            return true;
        });
    }
    // The stage is saved to the store before the start hook runs, once the stage hook reports
    // ready.
    if (o.practiceStage) {
        const int stage = *o.practiceStage;
        repeat(500, [this, stage] {
            if (!m_hooks.practiceStageReady || !m_hooks.practiceStageReady())
                return false;
            if (m_store)
                m_store->setValue(QStringLiteral("practice_stage"), stage);
            if (m_hooks.startPracticeAtStage)
                m_hooks.startPracticeAtStage(stage);
            return true;
        });
    }
    const Switches& w = startup.switches;
    static const QStringList demos = {QStringLiteral("result"), QStringLiteral("error"),
                                      QStringLiteral("confirm"), QStringLiteral("slow")};
    // Only the four listed demo names are accepted, and each is shown once after 7 s.
    if (w.demoSet && demos.contains(w.demo)) {
        const QString demo = w.demo;
        QTimer::singleShot(7000, this, [this, demo] {
            if (m_hooks.showDemo)
                m_hooks.showDemo(demo);
        });
    }
    if (w.scrollToTarget) {
        QTimer::singleShot(7000, this, [this] {
            // After 7 s, every scroll area holding the pad-focused widget scrolls to it with
            // margins of 50 and 200.
            QWidget* target = padFocusedWidget();
            if (!target)
                return;
            for (QScrollArea* area : findChildren<QScrollArea*>()) {
                if (area->widget() && area->widget()->isAncestorOf(target))
                    area->ensureWidgetVisible(target, 50, 200);
            }
        });
    }
}

void MainFrame::testState(const QString& name)
{
    if (name == QLatin1String("lobby")) {
        selectMode(PageLobbies);
    } else if (name == QLatin1String("tourney")) {
        selectMode(PageTournament);
    } else if (name == QLatin1String("practice")) {
        selectMode(PagePractice);
    } else if (name == QLatin1String("login") || name == QLatin1String("guest")) {
        // A signed-in player without a server, so that the frame can be driven in tests.
        FrameSession s;
        s.welcomed = true;
        s.loggedIn = true;
        s.guest = name == QLatin1String("guest");
        s.onlineCount = 2;
        s.name = s.guest ? QStringLiteral("Guest 1042") : QStringLiteral("Tester");
        s.tag = s.guest ? 0 : 2;
        s.mmr = 1234;
        s.rank = s.guest ? -1 : 16;
        s.rankDescription = s.guest ? QString() : QStringLiteral("Rank 16");
        m_testSession = s;
        selectMode(m_currentTab);
    } else if (name == QLatin1String("logout")) {
        m_testSession.reset();
        selectMode(m_currentTab);
    } else if (m_hooks.lobbyTestState) {
        m_hooks.lobbyTestState(name);
    }
}

QStringList MainFrame::dumpLines() const
{
    // Six fixed lines for scripted checks. The styleQuestion line is computed from the current
    // session, whether or not the account page is built.
    return {QStringLiteral("style %1")
                .arg(m_options.consoleUi ? QStringLiteral("console") : QStringLiteral("classic")),
            QStringLiteral("offline %1").arg(m_options.offlineMode ? 1 : 0),
            QStringLiteral("uiAsked %1").arg(m_uiAsked ? 1 : 0),
            QStringLiteral("currentTab %1").arg(m_currentTab),
            QStringLiteral("topBar %1")
                .arg(m_topBar->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden")),
            QStringLiteral("styleQuestion %1")
                .arg(styleQuestionShown(session()) ? QStringLiteral("shown") : QStringLiteral("hidden"))};
}

} // namespace kq
