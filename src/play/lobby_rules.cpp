// SPDX-License-Identifier: MIT
#include "lobby_rules.h"

#include <algorithm>

namespace kq {

namespace {
QString text(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString();
}

bool flag(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toBool();
}

QJsonObject player(const QJsonObject& lobby, const char* side)
{
    return lobby.value(QLatin1String(side)).toObject();
}

bool isOpen(const QJsonObject& lobby)
{
    // A lobby without a state counts as open.
    const QString state = text(lobby, "state");
    return state.isEmpty() || state == QLatin1String("open");
}
} // namespace

QJsonArray filteredLobbies(const QJsonArray& lobbies, const LobbyFilter& filter)
{
    QJsonArray kept;
    for (const QJsonValue& value : lobbies) {
        // An entry that is not an object becomes an empty object, which counts as open, not
        // private, and with an empty region.
        const QJsonObject lobby = value.toObject();
        if (filter.hideFull && !isOpen(lobby))
            continue;
        if (!filter.showPrivate && flag(lobby, "private"))
            continue;
        if (!filter.allRegions && text(player(lobby, "host"), "region") != filter.region)
            continue;
        kept.append(lobby);
    }
    return kept;
}

QString lobbyFilterLine(const LobbyFilter& filter)
{
    // The own-region line ignores hideFull.
    if (!filter.allRegions)
        return QStringLiteral("Your region only");
    return filter.hideFull ? QStringLiteral("All regions · full lobbies hidden")
                           : QStringLiteral("All regions · full lobbies shown");
}

// Cycles (own, shown) → (all, shown) → (all, hidden) → (own, shown). Starting from (own, hidden)
// also goes to (all, shown), because hideFull is reset. showPrivate and region pass through
// unchanged.
LobbyFilter nextConsoleFilter(LobbyFilter filter)
{
    if (!filter.allRegions) {
        filter.allRegions = true;
        filter.hideFull = false;
    } else if (!filter.hideFull) {
        filter.hideFull = true;
    } else {
        filter.allRegions = false;
        filter.hideFull = false;
    }
    return filter;
}

QString lobbyListEmptyText(bool connected, int listed, int shown, bool console, const QString& createGlyph)
{
    if (!connected)
        return QStringLiteral("Not connected to the server.");
    // The order matters. Being disconnected wins over everything, then any shown row suppresses
    // the text. When listed > 0 and shown == 0, the filter removed every lobby, and the last
    // message applies.
    if (shown > 0)
        return {};
    if (listed == 0)
        return console ? QStringLiteral("No lobbies here yet. Press %1 to create one.").arg(createGlyph)
                       : QStringLiteral("No lobbies here yet. Create one on the right.");
    return QStringLiteral("No open lobby right now - all are full. Create one on the right.");
}

LobbyRowText lobbyRowText(const QJsonObject& lobby, const QString& ownRegion)
{
    LobbyRowText row;
    const QJsonObject host = player(lobby, "host");
    const QJsonObject guest = player(lobby, "guest");
    const bool group = flag(lobby, "group");
    row.ranked = flag(lobby, "ranked");
    // Ranked wins over group, and group wins over team mode; "Team" appears only when mode is
    // exactly "team".
    if (row.ranked)
        row.type = QStringLiteral("Ranked");
    else if (group)
        row.type = QStringLiteral("Group");
    else if (text(lobby, "mode") == QLatin1String("team"))
        row.type = QStringLiteral("Team");
    else
        row.type = QStringLiteral("Casual");
    row.region = text(host, "region");
    // A host without a region yields an empty string, which is marked foreign whenever ownRegion
    // is not empty.
    row.foreignRegion = row.region != ownRegion;
    // Both rank and fighter fall back to -1 when the value is absent or not a number, matching the
    // struct's defaults.
    row.rank = host.value(QLatin1String("rank")).toInt(-1);
    row.hostName = text(host, "name");
    row.rankName = text(host, "rank_name");
    row.mmr = QStringLiteral("MMR %1").arg(host.value(QLatin1String("elo")).toInt());
    row.fighter = host.value(QLatin1String("char")).toInt(-1);
    const QString guestName = text(guest, "name");
    // Without a guest the line reads "vs Host"; with one it reads "Host vs Guest".
    row.versus = guestName.isEmpty() ? QStringLiteral("vs %1").arg(row.hostName)
                                     : QStringLiteral("%1 vs %2").arg(row.hostName, guestName);
    const int ft = lobby.value(QLatin1String("ft")).toInt();
    // An ft of 0, a negative value or a missing value gives "Unlimited"; 3 gives "FT3".
    row.setLength = ft > 0 ? QStringLiteral("FT%1").arg(ft) : QStringLiteral("Unlimited");
    if (flag(lobby, "private"))
        row.privateMark = QStringLiteral("PRIVATE");
    const QString state = text(lobby, "state");
    if (group) {
        const int count = lobby.value(QLatin1String("count")).toInt();
        // max defaults to 8 when absent. With count 5 and max 8, the row shows "5 / 8" and is
        // joinable; with count 8 it is not.
        const int max = lobby.value(QLatin1String("max")).toInt(8);
        row.players = QStringLiteral("%1 / %2").arg(count).arg(max);
        row.joinable = count < max;
    } else {
        row.players = guestName.isEmpty() ? QStringLiteral("1 / 2 players") : QStringLiteral("2 / 2 players");
        // For two-player lobbies, joinability follows the state, not the guest. A row can
        // therefore read "2 / 2 players" and still offer Join while the state is "open" or
        // missing.
        row.joinable = isOpen(lobby);
    }
    if (row.joinable)
        row.action = QStringLiteral("Join");
    else
        row.action = state == QLatin1String("playing") ? QStringLiteral("PLAYING") : QStringLiteral("FULL");
    return row;
}

QString lobbyCreateSummary(const LobbyCreateChoice& c)
{
    // For example, 5 players gives "Group · 5 players".
    if (c.group)
        return QStringLiteral("Group · %1").arg(QStringLiteral("%1 players").arg(c.players));
    // The team label applies only to casual choices; a ranked choice with mode "team" still reads
    // "Ranked · 2 players".
    if (!c.ranked && c.mode == QLatin1String("team"))
        return QStringLiteral("Team battle");
    return (c.ranked ? QStringLiteral("Ranked") : QStringLiteral("Casual")) + QStringLiteral(" · 2 players");
}

QString lobbyCreateDescription(const LobbyCreateChoice& c)
{
    if (c.group)
        return QStringLiteral("The winner stays, the next in line challenges, everybody else watches.");
    QString description = c.isPrivate ? QStringLiteral("Private: only with the code you get.")
                                      : QStringLiteral("Public: shown in the list.");
    // The team sentence goes in front of the privacy sentence, giving one two-sentence
    // description.
    if (!c.ranked && c.mode == QLatin1String("team"))
        description.prepend(QStringLiteral("Both choose their fighters and their order in the game. "));
    return description;
}

QString lobbyCreateBlockedText(bool searching, bool gameReady, bool gamePreparing)
{
    // Preparing is checked first, so its specific text wins even while searching.
    if (gamePreparing)
        return QStringLiteral("The game is still preparing. You can create the lobby when it is ready.");
    if (searching || !gameReady)
        return QStringLiteral("You can create a lobby when you are not searching and the game is ready.");
    return {};
}

QString lobbyCardTitle(const QJsonObject& lobby, bool tourney)
{
    QString title;
    // Ranked is checked first, then tourney. Here the "public" flag is read rather than "private",
    // so a lobby lacking that key is titled "Private lobby".
    if (flag(lobby, "ranked"))
        title = QStringLiteral("Ranked match");
    else if (tourney)
        title = QStringLiteral("Tournament duel");
    else if (flag(lobby, "group"))
        title = QStringLiteral("Group lobby");
    else if (flag(lobby, "public"))
        title = QStringLiteral("Public lobby");
    else
        title = QStringLiteral("Private lobby");
    if (text(lobby, "mode") == QLatin1String("team"))
        title += QStringLiteral(" · Team battle");
    return title;
}

QString minutesSeconds(qint64 seconds)
{
    // Negative input is clamped, giving "0:00". 125 gives "2:05". Minutes are not padded or
    // capped, so 3600 gives "60:00".
    seconds = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

bool lobbyHasGuest(const QJsonObject& lobby)
{
    return !text(player(lobby, "guest"), "name").isEmpty();
}

QString lobbyStatusText(const PlayState& s, const LobbyStatusFacts& f)
{
    const QJsonObject& lobby = s.currentLobby;
    QString status;
    // ready_by is in seconds while the clocks are in milliseconds; the stored offset moves the
    // local clock onto the server's.
    const double readyBy = lobby.value(QLatin1String("ready_by")).toDouble();
    const qint64 serverNowMs = f.localNowMs + s.serverClockOffsetMs;
    const bool group = flag(lobby, "group");
    // The countdown shows only while the deadline is ahead. For example, ready_by 1000 with a
    // server time of 940,500 ms leaves 59.5 s, which the cast truncates to 59, shown as "0:59".
    if (s.tourneyDuelNamed && readyBy * 1000 > static_cast<double>(serverNowMs)) {
        const QString left = minutesSeconds(static_cast<qint64>(readyBy - static_cast<double>(serverNowMs) / 1000.0));
        status = s.readySent
                     ? QStringLiteral("Ready – waiting for the opponent (%1 left for them).").arg(left)
                     : QStringLiteral("Your opponent is here! Press Ready – %1 left (not ready in time = duel lost).")
                           .arg(left);
    } else if (group && !f.atTable) {
        // A group lobby player who is not at the table gets no status, so only the probe text can
        // appear.
        status.clear();
    } else if (s.rematchRestart) {
        status = QStringLiteral("Rematch: preparing the game…");
    } else if (!lobbyHasGuest(lobby)) {
        status = QStringLiteral("Send the code to a friend or wait for someone from the list.");
    } else {
        status = s.readySent ? QStringLiteral("Ready, waiting for the opponent.")
                             : QStringLiteral("The match starts when both are ready.");
    }
    // The probe text is appended after the separator, or stands alone when there is no status.
    if (!f.probeText.isEmpty())
        status = status.isEmpty() ? f.probeText : status + QStringLiteral("  ·  ") + f.probeText;
    return status;
}

bool lobbyReadyEnabled(const PlayState& s)
{
    // Every condition must hold: in a lobby, a named guest present, not yet ready, and no
    // connection, pending go or running match.
    return s.inLobby && lobbyHasGuest(s.currentLobby) && !s.readySent && !s.connecting && !s.goPending &&
           !s.inMatch;
}

ListLimiter::Step ListLimiter::request(qint64 nowMs)
{
    // The very first request (-1) or one at least 2000 ms after the last send goes out now and
    // cancels any pending deferral.
    if (m_lastSentMs < 0 || nowMs - m_lastSentMs >= kIntervalMs) {
        m_lastSentMs = nowMs;
        m_deferred = false;
        return Step::SendNow;
    }
    // Further requests inside the window collapse into the single deferred one.
    if (m_deferred)
        return Step::AlreadyDeferred;
    m_deferred = true;
    return Step::Deferred;
}

bool ListLimiter::takeDue(qint64 nowMs)
{
    // For example, a send at 0 and a request at 500 make it deferred; takeDue(1999) returns false,
    // takeDue(2000) returns true and restarts the window from 2000.
    if (!m_deferred || nowMs - m_lastSentMs < kIntervalMs)
        return false;
    m_deferred = false;
    m_lastSentMs = nowMs;
    return true;
}

void ListLimiter::reset()
{
    m_lastSentMs = -1;
    m_deferred = false;
}

CardMode matchCardMode(const PlayState& s)
{
    // The checks run in priority order. An offer beats everything. Result needs a non-group match
    // whose result was seen and no next game starting. Status covers connecting, a running game
    // without a result, or a title left over outside a match.
    if (s.offerPending)
        return CardMode::Offer;
    const bool group = flag(s.currentLobby, "group");
    if (s.inMatch && s.resultSeen && !group && !s.nextGameStarting)
        return CardMode::Result;
    if (s.connecting || s.nextGameStarting || (s.inMatch && !s.resultSeen) || (!s.matchTitle.isEmpty() && !s.inMatch))
        return CardMode::Status;
    return CardMode::Lobby;
}

int actionButtonHeight(int visibleButtons)
{
    // Only exactly 6 buttons get 96; 5 or fewer get 100.
    if (visibleButtons >= 7)
        return 82;
    if (visibleButtons == 6)
        return 96;
    return 100;
}

} // namespace kq
