// SPDX-License-Identifier: MIT
// The play session's lobbies: creating and joining, the list with its refresh limit, the lobby
// state the server pushes ("lobby", "left"), the host's stage, and the lobby errors.
#include "play_session.h"

#include "core/logs.h"
#include "net/lobby/lobby_link.h"
#include "net/lobby/messages_lobby.h"
#include "net/lobby/messages_match.h"
#include "net/lobby/server_errors.h"

#include <QDateTime>
#include <QTime>

namespace kq {

namespace {
// For example, " ab12 " becomes "AB12", so typed codes match regardless of spaces and case.
QString normalizedCode(const QString& typed)
{
    return typed.trimmed().toUpper();
}
} // namespace

bool PlaySession::createLobby(const LobbyCreateChoice& c)
{
    // Without a link, or while a search or offer is active, nothing is sent and the call returns
    // false.
    if (!m_link || searchOrOfferActive(m_state))
        return false;
    msg::CreateLobby create;
    create.isPublic = !c.isPrivate;
    // Group lobbies send only ft and max besides isPublic; ranked, mode and teamSize keep the
    // message's defaults.
    if (c.group) {
        create.group = true;
        create.ft = c.firstTo;
        create.max = c.players;
    } else {
        create.ranked = c.ranked;
        // A ranked lobby always asks for "versus", whatever c.mode holds.
        create.mode = c.ranked ? QStringLiteral("versus") : c.mode;
        create.teamSize = c.teamSize;
        // Ranked sets are first to 2 at the server; casual lobbies take the chosen length.
        create.ft = c.ranked ? 0 : c.firstTo;
    }
    if (!m_link->send(create))
        return false;
    // The health choice follows only a successful create, and only for group or casual lobbies;
    // its own send result does not affect the return value.
    if (c.group || !c.ranked) {
        msg::HealthChoice health;
        health.health = c.health;
        m_link->send(health);
    }
    // The notice is cleared only once the create message went out.
    update([](PlayState& s) { s.lobbyNotice.clear(); });
    return true;
}

bool PlaySession::joinLobby(const QString& id, bool isPrivate, const QString& typedCode)
{
    const QString code = normalizedCode(typedCode);
    // A private join needs a non-empty code after trimming; a public join sends no code even if
    // one was typed.
    if (!m_link || id.isEmpty() || (isPrivate && code.isEmpty()))
        return false;
    msg::JoinLobby join;
    join.id = id;
    if (isPrivate)
        join.code = code;
    // The notice is cleared before sending, whatever send returns.
    update([](PlayState& s) { s.lobbyNotice.clear(); });
    return m_link->send(join);
}

bool PlaySession::joinByCode(const QString& typedCode)
{
    const QString code = normalizedCode(typedCode);
    if (!m_link || code.isEmpty())
        return false;
    update([](PlayState& s) { s.lobbyNotice.clear(); });
    return m_link->send(msg::JoinLobby::byCode(code));
}

void PlaySession::refreshLobbyList(bool includePrivate)
{
    // Stored before the early returns, so a later deferred send, or the refresh after a lobby
    // error, uses the latest choice.
    m_listPrivate = includePrivate;
    // The logged-in check applies only when that hook is set.
    if (!m_link || (m_hooks.loggedIn && !m_hooks.loggedIn()))
        return;
    const qint64 t = now();
    switch (m_listLimiter.request(t)) {
    case ListLimiter::Step::SendNow:
        sendLobbyList();
        break;
    case ListLimiter::Step::Deferred:
        // The timer waits out the rest of the window. For example, a last send at 10,000 and now
        // 10,500 make it due at 12,000, so the timer is 1,500 ms; the clamp keeps it non-negative.
        m_listTimer.start(static_cast<int>(std::max<qint64>(0, m_listLimiter.dueAtMs() - t)));
        break;
    // A deferral is already pending, and its timer is left running as is.
    case ListLimiter::Step::AlreadyDeferred:
        break;
    }
}

void PlaySession::sendLobbyList()
{
    // Uses m_listPrivate at the time of sending, so a deferred send carries the latest choice.
    if (m_link)
        m_link->send(msg::LobbyListQuery{m_listPrivate});
}

void PlaySession::onLobbies(const msg::Lobbies& m)
{
    QJsonArray list;
    for (const msg::LobbyRecord& lobby : m.lobbies)
        list.append(lobby.toJson());
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    update([&list, &time](PlayState& s) {
        s.lobbyList = list;
        s.lobbyListTime = time;
        // The serial grows on every answer, so even an unchanged list counts as a new one.
        ++s.lobbyListSerial;
    });
}

void PlaySession::chooseStage(int stage)
{
    if (m_link && m_state.inLobby && m_state.myRole == 1)
        m_link->send(msg::StageChoice{stage});
}

void PlaySession::nextGameRandomStage()
{
    update([](PlayState& s) { s.randomStageChoice = true; });
    continueAfterGame();
}

void PlaySession::onLobby(const msg::LobbyUpdate& m)
{
    const QJsonObject lobby = m.lobby.toJson();
    // The lobby is treated as a queue lobby when it is flagged as one or when the message is a
    // quick one.
    const bool queueLobby = m.lobby.queue || m.quick;
    const qint64 wallNow = QDateTime::currentMSecsSinceEpoch();
    bool dropPath = false;
    update([&](PlayState& s) {
        s.currentLobby = lobby;
        if (m.quick) {
            // A quick lobby counts as a casual queue lobby only when neither the message nor the
            // lobby names a tourney.
            s.casualQueueLobby = m.tourney.isEmpty() && m.lobby.tourney.isEmpty();
            s.searchNotice.clear();
        } else {
            s.casualQueueLobby = false;
        }
        s.tourneyDuelNamed = !m.tourney.isEmpty() || !m.lobby.tourney.isEmpty();
        // The server time is in seconds. For example, 1000.5 s against a wall clock of 1,000,400
        // ms gives an offset of +100 ms. Without a positive time, the previous offset stays.
        if (m.lobby.now > 0)
            s.serverClockOffsetMs = static_cast<qint64>(m.lobby.now * 1000.0) - wallNow;
        // The role is taken only for two-player lobbies and only as 1 or 2; otherwise the previous
        // role stays.
        if (m.you && !m.lobby.group && (*m.you == 1 || *m.you == 2))
            s.myRole = *m.you;
        s.inLobby = true;
        s.lobbyQueue = m.lobby.queue;
        s.lobbyCode = m.lobby.code;
        s.searching = false;
        s.searchStarting = false;
        s.searchSinceMs = -1;
        if (m.lobby.guest && !m.lobby.guest->name.isEmpty()) {
            s.opponentLeftLobby = false;
            // Outside a match the server's ready mark is this player's.
            if (!queueLobby && !inMatchSession(s)) {
                // Role 2 reads the guest's record; any other role reads the host's.
                const std::optional<msg::LobbyPlayer>& me = s.myRole == 2 ? m.lobby.guest : m.lobby.host;
                s.readySent = me && me->ready;
            }
        } else {
            if (s.inMatch)
                s.opponentLeftLobby = true;
            s.readySent = false;
            // A queue lobby's path belongs to its pairing, which "cancel" ends.
            dropPath = !queueLobby && !s.connecting && !s.inMatch;
        }
        // For a queue lobby that is not quick, readySent is cleared, overriding what the guest
        // branch set.
        if (queueLobby && !m.quick)
            s.readySent = false;
    });
    // The hooks run after update so they see the new state; the guest test is repeated here
    // because only dropPath leaves the closure.
    if (!m.lobby.guest || m.lobby.guest->name.isEmpty()) {
        if (m_hooks.resetLobbyProbe)
            m_hooks.resetLobbyProbe();
        if (dropPath && m_hooks.closeMatchPath)
            m_hooks.closeMatchPath();
    }
    // A queue lobby only refreshes the status area; any other shows the lobby room.
    if (!queueLobby && m_hooks.showMatchCard && !m_state.inMatch)
        m_hooks.showMatchCard();
    // A casual matchmaking lobby is readied at once; the set of a ranked one starts by the offer.
    if (m.quick && m_link)
        sendReady();
}

void PlaySession::onLeft(const msg::LeftLobby& m)
{
    // Both are read before update clears inLobby and lobbyQueue; wasInLobby excludes queue
    // lobbies.
    const bool gameRuns = m_state.inMatch;
    const bool wasInLobby = m_state.inLobby && !m_state.lobbyQueue;
    // The relay ends while connecting and inMatch still hold their values from before leaving.
    if (m_hooks.endRelay && (m_state.connecting || m_state.inMatch))
        m_hooks.endRelay(QStringLiteral("left the lobby"));
    trace(QStringLiteral("lobby: left the lobby (%1)").arg(m.reason));
    update([&](PlayState& s) {
        // The opponent is marked as gone only when the host left during a running game.
        if (gameRuns && m.reason == QLatin1String("host_left"))
            s.opponentLeftLobby = true;
        s.tourneyDuelNamed = false;
        s.nextSeconds = 0;
        s.nextSinceMs = -1;
        s.searching = false;
        s.searchStarting = false;
        s.searchSinceMs = -1;
        s.readySent = false;
        s.inLobby = false;
        s.lobbyQueue = false;
        s.casualQueueLobby = false;
        s.lobbyCode.clear();
        // The result of a game that ran stays on the card; otherwise the lobby is gone.
        if (!gameRuns)
            s.currentLobby = {};
    });
    if (m_hooks.resetLobbyProbe)
        m_hooks.resetLobbyProbe();
    // update does not change connecting, so the path stays open while a connection attempt runs.
    if (!gameRuns && !m_state.connecting && m_hooks.closeMatchPath)
        m_hooks.closeMatchPath();
    // Going back happens only from a regular lobby room without a game.
    if (wasInLobby && !gameRuns && m_hooks.returnToPreviousPage)
        m_hooks.returnToPreviousPage();
}

bool PlaySession::applyTestState(const QString& name, const QString& playerName)
{
    static const QStringList known = {QStringLiteral("found"),      QStringLiteral("result"),
                                      QStringLiteral("resultover"), QStringLiteral("resultdraw"),
                                      QStringLiteral("connecting"), QStringLiteral("failed"),
                                      QStringLiteral("clear")};
    // Unknown names return false and leave the state untouched.
    if (!known.contains(name))
        return false;
    // One timestamp is taken, so offerSinceMs matches the moment of the call.
    const qint64 at = now();
    update([&](PlayState& s) {
        const auto player = [](const QString& who, int fighter, int rank, int elo) {
            return QJsonObject{{QStringLiteral("name"), who}, {QStringLiteral("char"), fighter},
                               {QStringLiteral("rank"), rank}, {QStringLiteral("elo"), elo},
                               {QStringLiteral("region"), QStringLiteral("EU")}};
        };
        s.currentMatch = QJsonObject{{QStringLiteral("match_id"), QStringLiteral("test")},
                                     {QStringLiteral("ranked"), true},
                                     {QStringLiteral("p1"), player(playerName, 3, 16, 500)},
                                     {QStringLiteral("p2"), player(QStringLiteral("Opponent"), 8, 12, 720)}};
        s.myRole = 1;
        s.setOver = false;
        // This shared reset gives every name the same baseline before its own values.
        s.connecting = s.resultSeen = s.inMatch = s.casualQueueLobby = false;
        s.offerPending = s.offerAccepted = false;
        s.matchTitle.clear();
        s.matchStatus.clear();
        s.lastElo = -1;
        s.rankUp = false;
        s.setScore.clear();
        s.opponentVoice = false;
        if (name == QLatin1String("found")) {
            s.connecting = s.casualQueueLobby = s.offerPending = s.opponentVoice = true;
            s.offerPingMs = 38;
            s.offerWindowMs = 15000;
            s.offerSinceMs = at;
        } else if (name.startsWith(QLatin1String("result"))) {
            s.inMatch = s.resultSeen = true;
            s.setScore = {2, 1};
            s.lastElo = 512;
            s.lastEloDelta = 12;
            s.rankIndex = 17;
            if (name == QLatin1String("result")) {
                s.lastWinner = 2;
            } else if (name == QLatin1String("resultover")) {
                s.lastWinner = 1;
                s.setOver = true;
                s.rankUp = true;
            } else {
                s.lastWinner = 0;
            }
        } else if (name == QLatin1String("connecting")) {
            s.connecting = true;
        } else if (name == QLatin1String("failed")) {
            s.matchTitle = QStringLiteral("Match did not start");
            s.matchStatus = QStringLiteral("No connection to the opponent's game");
        } else if (name == QLatin1String("clear")) {
            // "clear" additionally empties the match, on top of the reset.
            s.currentMatch = {};
        }
    });
    return true;
}

bool PlaySession::lobbyError(const msg::ServerError& error)
{
    static const QStringList lobbyCodes = {
        QStringLiteral("lobby_not_found"), QStringLiteral("wrong_code"),     QStringLiteral("too_many_attempts"),
        QStringLiteral("state_mismatch"),  QStringLiteral("too_many_lobbies")};
    // Codes outside this list are left to other handlers through the false return.
    if (!lobbyCodes.contains(error.code))
        return false;
    // "too_many_attempts" also answers logins; it is a lobby's only while joining one.
    if (error.code == QLatin1String("too_many_attempts") && (m_hooks.loggedIn && !m_hooks.loggedIn()))
        return false;
    // The text comes from the table entry, or its dialogText for "too_many_attempts" when present,
    // and otherwise the raw code.
    const msg::ServerErrorEntry* entry = msg::findServerError(error.code);
    QString text = entry ? QString::fromUtf8(entry->text) : QString();
    if (entry && error.code == QLatin1String("too_many_attempts") && entry->dialogText)
        text = QString::fromUtf8(entry->dialogText);
    if (text.isEmpty())
        text = error.code;
    update([&text, &error](PlayState& s) {
        s.lobbyNotice = text;
        // A state mismatch also drops the ready mark, so Ready can be pressed again.
        if (error.code == QLatin1String("state_mismatch"))
            s.readySent = false;
    });
    // After a failed join, the list is refreshed with the last private setting, subject to the
    // refresh limit.
    if (error.code == QLatin1String("lobby_not_found") || error.code == QLatin1String("wrong_code"))
        refreshLobbyList(m_listPrivate);
    return true;
}

} // namespace kq
