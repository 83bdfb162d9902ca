// SPDX-License-Identifier: MIT
#include "page_rules.h"

#include "net/lobby/link_status.h"

#include "look.h"
#include "page_ids.h"

#include <cmath>

namespace kq {

QList<ModeEntry> modeEntries(bool offlineMode)
{
    // Offline mode has one entry, which leads to the offline page. Online, the six modes come in
    // this fixed order.
    if (offlineMode)
        return {{QStringLiteral("swords"), QStringLiteral("OFFLINE VERSUS"), PageOffline,
                 QStringLiteral("Two players on this PC")}};
    return {
        {QStringLiteral("swords"), QStringLiteral("RANKED"), PageRanked, QStringLiteral("First to 2")},
        {QStringLiteral("account_circle"), QStringLiteral("CASUAL"), PageCasual,
         QStringLiteral("Unlimited rematches")},
        {QStringLiteral("group"), QStringLiteral("LOBBY"), PageLobbies,
         QStringLiteral("Public or with a code")},
        {QStringLiteral("target"), QStringLiteral("PRACTICE"), PagePractice,
         QStringLiteral("Straight into the fight")},
        {QStringLiteral("trophy"), QStringLiteral("TOURNAMENT"), PageTournament,
         QStringLiteral("Every day at 19:00")},
        {QStringLiteral("lists"), QStringLiteral("LEADERBOARD"), PageLeaderboard,
         QStringLiteral("By region")},
    };
}

PageResolution resolvePage(int requested, const PageFacts& facts)
{
    PageResolution result;
    // Offline, only Settings is honoured, and it counts as exempt. Every other request, including
    // the account page, lands on the offline page, and topBarVisible keeps its default of true.
    if (facts.offlineMode) {
        result.page = requested == PageSettings ? PageSettings : PageOffline;
        result.exempt = result.page == PageSettings;
        return result;
    }
    int page = requested;
    // Without a login every request goes to the account page. The same happens when uiAsked and
    // playActive are both false.
    if (!facts.loggedIn || (!facts.uiAsked && !facts.playActive))
        page = PageAccount;
    // Exemption is judged on the page left after the account redirect. Profile and Settings are
    // always exempt; Tournament is exempt only while a duel is named.
    const bool exempt =
        page == PageProfile || page == PageSettings || (page == PageTournament && facts.tourneyDuelNamed);
    // Example: a request for Ranked while in a lobby that does not allow a search becomes the
    // lobby room, while Profile stays Profile.
    if (page != PageAccount && !exempt && facts.inLobbyOrSession && !facts.lobbySearchAllowed)
        page = PageLobbyRoom;
    result.page = page;
    result.exempt = exempt;
    // The top bar is hidden only on the account page.
    result.topBarVisible = page != PageAccount;
    return result;
}

NavMarks navMarks(const PageResolution& shown, int currentTab, const QList<int>& tabPages, bool console,
                  bool offlineMode, bool bracketShown)
{
    NavMarks marks;
    const int page = shown.page;
    // Offline, every mode tab is checked unless Settings is shown, and the profile and the tile
    // row are always hidden.
    if (offlineMode) {
        for (int tab : tabPages)
            marks.tabs.insert(tab, page != PageSettings);
        marks.settings = page == PageSettings;
        if (console) {
            marks.online = false;
            marks.offline = page != PageSettings;
            marks.exit = false;
        }
        marks.profileHidden = true;
        marks.tileRowVisible = false;
        return marks;
    }
    // A tab is checked only when it is the current tab and the shown page is not exempt, so
    // showing Profile or Settings clears every tab mark.
    for (int tab : tabPages)
        marks.tabs.insert(tab, !shown.exempt && currentTab == tab);
    marks.settings = page == PageSettings;
    if (console) {
        // "Online" is marked for every page except Profile, Settings, Offline and Exit, so the
        // account page and the lobby room count as online too.
        marks.online = page != PageProfile && page != PageSettings && page != PageOffline && page != PageExit;
        marks.offline = page == PageOffline;
        marks.exit = page == PageExit;
        marks.profile = page == PageProfile;
        // The tile row shows on the mode pages, and on Tournament only while the bracket is not
        // shown.
        marks.tileRowVisible = page == PageRanked || page == PageCasual || page == PageLobbies ||
                               page == PageLeaderboard || page == PagePractice ||
                               (page == PageTournament && !bracketShown);
    }
    return marks;
}

StatusLine connectionStatus(bool offlineMode, bool loggedIn, bool welcomed, int onlineCount,
                            bool preparingGame, const QString& gameStatus)
{
    // The link owns the texts and colours of its states; the frame only adds the game's.
    const StatusText link = statusLine(LinkView{offlineMode, welcomed, loggedIn, onlineCount});
    StatusLine line{link.text, link.style};
    // Offline, the link's line is returned as it is, with no game part.
    if (offlineMode)
        return line;
    // Preparing the game takes precedence over any game status text; an empty status adds nothing.
    if (preparingGame)
        line.text += QStringLiteral("   ·   preparing the game…");
    else if (!gameStatus.isEmpty())
        line.text += QStringLiteral("   ·   ") + gameStatus;
    return line;
}

QString noticeLine(const QString& text, qint64 noticeAt, qint64 now)
{
    // Empty text, or a target time that is zero or negative, returns the text unchanged.
    if (text.isEmpty() || noticeAt <= 0)
        return text;
    const qint64 d = noticeAt - now;
    QString countdown;
    // Minutes round up and are used only above 60 s. 61 s gives "in 2 min", 120 s gives "in 2
    // min", and 60 s gives "in less than a minute". Zero or past times give "now".
    if (d > 60)
        countdown = QStringLiteral("in %1 min").arg((d + 59) / 60);
    else if (d > 0)
        countdown = QStringLiteral("in less than a minute");
    else
        countdown = QStringLiteral("now");
    return text + QStringLiteral("   ·   ") + countdown;
}

QString pillText(bool loggedIn, bool guest, const QString& name, int tag, int mmr)
{
    if (!loggedIn)
        return QStringLiteral("Not logged in");
    // The name is escaped before the colour span wraps it, so only the name's own text is escaped
    // and the span markup stays active.
    QString shown = name.toHtmlEscaped();
    const QColor colour = tagColour(tag);
    // A tag without a valid colour leaves the name uncoloured.
    if (colour.isValid())
        shown = QStringLiteral("<span style='color:%1'>%2</span>")
                    .arg(colour.name(QColor::HexRgb).toUpper(), shown);
    // Guests show the name only; everyone else gets their MMR after it, in gold.
    if (guest)
        return shown;
    return QStringLiteral("%1 &nbsp;<span style='color:#EFBC23'>MMR %2</span>").arg(shown).arg(mmr);
}

QString invitesText(int count)
{
    // A count of zero shows only the bell; any other count follows it.
    return count == 0 ? QStringLiteral("🔔") : QStringLiteral("🔔  %1").arg(count);
}

QString invitesStyle(int count)
{
    // With no invitations the button is grey with a transparent border; with any invitation it is
    // red with a dark-red border.
    const bool none = count == 0;
    return QStringLiteral(
               "QPushButton { background: %1; color: white; border: 1px solid %2; border-radius: 16px; "
               "padding: 4px 14px; font-size: 17px; font-weight: 700; } "
               "QPushButton:hover { border-color: #FFFFFF; }")
        .arg(none ? QStringLiteral("#3A3A44") : QStringLiteral("#FF5A4F"),
             none ? QStringLiteral("transparent") : QStringLiteral("#B3261E"));
}

std::optional<PageSwitch> pageSwitch(const QString& name)
{
    // Fields are in struct order: page, setTab, viaSelectMode, refreshBoard. An unknown name gives
    // nullopt.
    if (name == QLatin1String("lobby"))
        return PageSwitch{PageLobbies, true, false, false};
    if (name == QLatin1String("ranked"))
        return PageSwitch{PageRanked, true, false, false};
    if (name == QLatin1String("profile"))
        return PageSwitch{PageProfile, false, false, false};
    // "settings" and "stats" both lead to the Settings page.
    if (name == QLatin1String("settings") || name == QLatin1String("stats"))
        return PageSwitch{PageSettings, false, false, false};
    if (name == QLatin1String("board"))
        return PageSwitch{PageLeaderboard, true, false, true};
    if (name == QLatin1String("tourney"))
        return PageSwitch{PageTournament, false, true, false};
    if (name == QLatin1String("practice"))
        return PageSwitch{PagePractice, true, false, false};
    return std::nullopt;
}

QString timingLine(int page, qint64 elapsedMs, bool always)
{
    // Switches under 100 ms are written only when always is set. Slow ones are always written and
    // flagged, so 140 ms gives "timing: page N shown in 140 ms  (SLOW, goal < 100 ms)".
    const bool slow = elapsedMs >= 100;
    if (!slow && !always)
        return QString();
    return QStringLiteral("timing: page %1 shown in %2 ms%3")
        .arg(page)
        .arg(elapsedMs)
        .arg(slow ? QStringLiteral("  (SLOW, goal < 100 ms)") : QString());
}

} // namespace kq
