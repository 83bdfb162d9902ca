// SPDX-License-Identifier: MIT
// The decisions and texts of lobbies as plain functions: the list's filter and its lines, the
// rows, the create card's summary, the lobby card's title and status, the list refresh limiter,
// and the match card's mode with the heights of its action column.
#pragma once

#include "play_state.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace kq {

/// What the lobby list keeps.
struct LobbyFilter
{
    bool hideFull = false;   ///< "only_open_lobbies"
    bool allRegions = false; ///< "lobby_all_regions"
    bool showPrivate = false; ///< "show_private_lobbies_222"
    QString region;          ///< the player's own region
};

/// The lobbies of the list the filter keeps, in the list's order.
QJsonArray filteredLobbies(const QJsonArray& lobbies, const LobbyFilter& filter);
/// "Your region only", "All regions · full lobbies hidden" or "All regions · full lobbies shown".
QString lobbyFilterLine(const LobbyFilter& filter);
/// The console's one filter button: own region → all regions, full shown → all regions, full
/// hidden → own region.
LobbyFilter nextConsoleFilter(LobbyFilter filter);
/// What an empty list says; empty when rows are shown.
QString lobbyListEmptyText(bool connected, int listed, int shown, bool console, const QString& createGlyph);

/// One row of the list.
struct LobbyRowText
{
    bool ranked = false;  ///< gold sword, else the grey person
    QString type;         ///< "Ranked", "Group", "Team" or "Casual"
    QString region;
    bool foreignRegion = false;
    int rank = -1;
    QString hostName;
    QString rankName;
    QString mmr;          ///< "MMR 1234"
    int fighter = -1;
    QString versus;       ///< "%1 vs %2" or "vs %1…"
    QString setLength;    ///< "FT%1" or "Unlimited"
    QString privateMark;  ///< "PRIVATE" or empty
    QString players;      ///< "%1 / %2", "1 / 2 players", "2 / 2 players"
    bool joinable = false;
    QString action;       ///< "Join", "FULL" or "PLAYING"
};
LobbyRowText lobbyRowText(const QJsonObject& lobby, const QString& ownRegion);

/// The create card's choices.
struct LobbyCreateChoice
{
    bool ranked = false;
    bool isPrivate = false;
    bool group = false;
    int players = 8; ///< group lobbies, 3 to 8
    int firstTo = 2; ///< 0 unlimited
    QString health = QStringLiteral("plus1");
    QString mode = QStringLiteral("versus");
    int teamSize = 3;
};
/// "Group · 8 players", "Team battle", "Ranked · 2 players" or "Casual · 2 players".
QString lobbyCreateSummary(const LobbyCreateChoice& choice);
QString lobbyCreateDescription(const LobbyCreateChoice& choice);
/// Why the create card cannot create now, or empty.
QString lobbyCreateBlockedText(bool searching, bool gameReady, bool gamePreparing);

/// "Ranked match", "Tournament duel", "Group lobby", "Private lobby" or "Public lobby", with
/// " · Team battle" for team lobbies.
QString lobbyCardTitle(const QJsonObject& lobby, bool tourney);

/// The facts of the lobby card's status line besides the play state.
struct LobbyStatusFacts
{
    qint64 localNowMs = 0;       ///< wall clock, ms since the epoch
    QString probeText;           ///< "measuring ping…", "ping %1 ms" … (empty: none)
    bool atTable = true;         ///< group lobbies: this player plays
};
/// The lobby card's status: the first that applies of the duel countdown, the rematch, the wait
/// for a guest and the readiness, then the probe after "  ·  ".
QString lobbyStatusText(const PlayState& state, const LobbyStatusFacts& facts);
/// "%1:%2" of seconds left (never below 0).
QString minutesSeconds(qint64 seconds);

/// The lobby has a guest (a named player in "guest").
bool lobbyHasGuest(const QJsonObject& lobby);
/// The Ready button: enabled once a guest is in, while not ready and no match starts.
bool lobbyReadyEnabled(const PlayState& state);

/// Lists are asked for at most once every 2 s; a request inside the limit is sent when it ends.
class ListLimiter
{
public:
    static constexpr qint64 kIntervalMs = 2000;

    enum class Step { SendNow, Deferred, AlreadyDeferred };
    /// A request at nowMs.
    Step request(qint64 nowMs);
    /// The deferred request is due at nowMs (then it counts as sent); false while none is.
    bool takeDue(qint64 nowMs);
    /// When the deferred request is due; -1 while none waits.
    qint64 dueAtMs() const { return m_deferred ? m_lastSentMs + kIntervalMs : -1; }
    void reset();

private:
    qint64 m_lastSentMs = -1;
    bool m_deferred = false;
};

/// The console match card's modes.
enum class CardMode { Lobby = 0, Offer = 1, Result = 2, Status = 3 };
CardMode matchCardMode(const PlayState& state);
/// Heights of the buttons in the action column for the number shown.
int actionButtonHeight(int visibleButtons);

} // namespace kq
