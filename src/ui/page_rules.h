// SPDX-License-Identifier: MIT
// The window frame's decisions, free of widgets: which page is really shown for a request,
// which navigation is checked, the footer's connection line, the notice countdown, the pill and
// the invitations bell, the "--page" switch and the page timing line.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace kq {

/// One mode of the mode tabs (classic) or tiles (console).
struct ModeEntry
{
    QString icon;
    QString label;
    int page = 0;
    QString subtitle;
};

/// The fixed mode list; offline mode has the offline versus entry only.
QList<ModeEntry> modeEntries(bool offlineMode);

/// What the page rules need to know of the session.
struct PageFacts
{
    bool offlineMode = false;
    bool loggedIn = false;
    bool uiAsked = true;
    bool playActive = false;       ///< a match, lobby, tournament duel or search is active
    bool inLobbyOrSession = false; ///< in a lobby or match session, or holding a lobby code
    bool lobbySearchAllowed =
        false; ///< the lobby allows searching from it and a search runs (no offer, no match)
    bool tourneyDuelNamed = false; ///< the lobby state names a tournament duel; no match running or starting
};

struct PageResolution
{
    int page = 0;        ///< the page really shown
    bool exempt = false; ///< exempt from the lobby redirection
    bool topBarVisible = true;
};

PageResolution resolvePage(int requested, const PageFacts& facts);

/// Check marks and visibility of the navigation after a page is shown.
struct NavMarks
{
    QMap<int, bool> tabs; ///< per mode page id: checked
    bool settings = false;
    bool online = false;
    bool offline = false;
    bool profile = false;
    bool exit = false;
    bool profileHidden = false;
    bool tileRowVisible = false;
};

NavMarks navMarks(const PageResolution& shown, int currentTab, const QList<int>& tabPages, bool console,
                  bool offlineMode, bool bracketShown);

/// The footer's connection line: text and style.
struct StatusLine
{
    QString text;
    QString style;
};
StatusLine connectionStatus(bool offlineMode, bool loggedIn, bool welcomed, int onlineCount,
                            bool preparingGame, const QString& gameStatus = QString());

/// The notice with its countdown ("in %1 min", "in less than a minute", "now"); no countdown
/// when the target time is 0.
QString noticeLine(const QString& text, qint64 noticeAt, qint64 now);

/// The pill's rich text; the name is escaped, so a name can never carry markup.
QString pillText(bool loggedIn, bool guest, const QString& name, int tag, int mmr);

QString invitesText(int count);
QString invitesStyle(int count);

/// What a "--page" name asks for.
struct PageSwitch
{
    int page = -1;
    bool setTab = false; ///< currentTab becomes the page
    bool viaSelectMode = false;
    bool refreshBoard = false;
};
std::optional<PageSwitch> pageSwitch(const QString& name);

/// The trace line for a page switch, or empty when it is not written.
QString timingLine(int page, qint64 elapsedMs, bool always);

} // namespace kq
