// SPDX-License-Identifier: MIT
// The match session between the pairing and the game: what the match path reports, and the
// end of an attempt that could not start.
#include "play_session.h"

#include "core/logs.h"
#include "net/lobby/lobby_link.h"

namespace kq {

void PlaySession::setMatchStatus(const QString& status)
{
    if (m_state.matchStatus == status)
        return;
    update([&status](PlayState& s) { s.matchStatus = status; });
}

void PlaySession::onOpponentHeard(bool wifi, bool voice, bool linuxGame)
{
    update([=](PlayState& s) {
        s.opponentWifi = wifi;
        s.opponentVoice = voice;
        s.opponentLinux = linuxGame;
    });
}

void PlaySession::matchDidNotStart(const QString& reason)
{
    trace(QStringLiteral("match: did not start: %1").arg(reason));
    if (m_hooks.endRelay)
        m_hooks.endRelay(QStringLiteral("no match"));
    const bool gameRunning = m_hooks.searchFacts && m_hooks.searchFacts().gameRunning;
    const bool queueWait = m_state.inLobby && m_state.lobbyQueue &&
                           (m_state.connecting || m_state.casualQueueLobby) && !m_state.offerPending &&
                           !gameRunning;
    if (m_hooks.closeMatchPath)
        m_hooks.closeMatchPath();
    if (queueWait) {
        // The queue searches again without a word: the player asked for a match, not for this one.
        const bool ranked = m_state.currentLobby.value(QLatin1String("ranked")).toBool();
        update([](PlayState& s) { s.connecting = false; });
        if (m_link) {
            m_link->send(msg::Leave{});
            msg::Quick quick;
            quick.ranked = ranked;
            m_link->send(quick);
        }
        return;
    }
    update([&reason](PlayState& s) {
        s.connecting = false;
        s.lastMatchError = reason;
        s.matchTitle = QStringLiteral("MATCH DID NOT START");
        s.matchStatus = reason;
        s.matchError = true;
    });
    if (m_link)
        m_link->send(msg::Leave{});
    if (m_hooks.showMatchCard)
        m_hooks.showMatchCard();
}

} // namespace kq
