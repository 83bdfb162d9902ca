// SPDX-License-Identifier: MIT
#include "play_session.h"

#include <utility>

namespace kq {

PlaySession::PlaySession(QObject* parent) : QObject(parent)
{
    // Only the interval is fixed here; updateTick decides when the tick runs, and every update()
    // call re-checks that.
    m_tick.setInterval(500);
    connect(&m_tick, &QTimer::timeout, this, &PlaySession::tick);
    // The deferred list request fires once; on timeout the limiter is asked again with the current
    // clock, and the list is sent only if the limit has ended.
    m_listTimer.setSingleShot(true);
    connect(&m_listTimer, &QTimer::timeout, this, [this] {
        if (m_listLimiter.takeDue(now()))
            sendLobbyList();
    });
}

void PlaySession::onServerLost()
{
    // Everything that lived on the server ends with the link: no offer, search, lobby or match
    // being set up may keep the pages locked.
    if (m_state.offerPending || m_state.connecting)
        closeOffer(m_state);
    // The match path exists only while it is being opened, so it is closed only in that case.
    if (m_state.connecting && m_hooks.closeMatchPath)
        m_hooks.closeMatchPath();
    update([](PlayState& s) {
        s.searchStarting = false;
        s.searching = false;
        s.searchSinceMs = -1;
        s.offerPending = false;
        s.offerAccepted = false;
        s.opponentAccepted = false;
        s.casualQueueLobby = false;
        s.inLobby = false;
        s.currentLobby = {};
        s.lobbyQueue = false;
        s.tourneyEntry = false;
        s.tourneyDuelNamed = false;
        // A match already running in the game keeps its match fields; only a match still being set
        // up is cleared.
        if (!s.inMatch) {
            // A match not yet running in the game was only being set up with the server.
            if (s.connecting || s.goReceived)
                s.searchNotice = QStringLiteral("Not connected to the server.");
            s.currentMatch = {};
            s.myRole = 0;
            s.connecting = false;
            s.goPending = false;
            s.goReceived = false;
            s.readySent = false;
        }
    });
}

void PlaySession::acceptOffer()
{
    // When offerAnswerable rejects the state, the press does nothing.
    if (offerAnswerable(m_state))
        answerOffer(true);
}

void PlaySession::declineOffer()
{
    if (offerAnswerable(m_state))
        answerOffer(false);
}

void PlaySession::leaveSearch()
{
    // With no search starting or running, nothing is sent.
    if (m_state.searching || m_state.searchStarting)
        cancelSearch();
}

void PlaySession::clearParkForNextMatch()
{
    update([](PlayState& s) { s.parkForNextMatch = false; });
}

void PlaySession::readyForNextGame()
{
    update([](PlayState& s) { s.rematchRestart = false; });
}

// The facts are a copy taken from the state and its game marks.
MatchEndFacts PlaySession::endFacts() const
{
    MatchEndFacts facts;
    facts.inMatch = m_state.inMatch;
    facts.started = m_state.game.started;
    facts.startFailed = m_state.game.startFailed;
    facts.failReason = m_state.game.failReason;
    facts.opponentGone = m_state.game.opponentGone;
    facts.disconnected = m_state.game.disconnected;
    facts.hadResult = m_state.game.hadResult;
    facts.playingReported = m_state.game.playingReported;
    facts.rematchRestart = m_state.rematchRestart;
    return facts;
}

void PlaySession::clearGameMarks()
{
    update([](PlayState& s) {
        s.inMatch = false;
        s.game = {};
    });
}

void PlaySession::prepareRematchRestart()
{
    // Unlike clearGameMarks, inMatch stays set, so the set goes on in a new game process.
    update([](PlayState& s) { s.game = {}; });
}

void PlaySession::leaveWithCard(const MatchEndCard& card)
{
    update([&card](PlayState& s) {
        s.lastCard = card;
        s.matchTitle = card.title;
        s.matchStatus = card.text;
        s.matchError = card.error;
        // The set state is cleared too, while lastCard keeps the card for the match card.
        clearSetState(s);
        s.currentMatch = {};
        s.myRole = 0;
        s.connecting = false;
        s.goPending = false;
        s.goReceived = false;
        s.readySent = false;
        s.inMatch = false;
        s.rematchRestart = false;
    });
}

void PlaySession::onMatchStartFailed(const QString& text)
{
    // The third field is the error flag, so the card is shown as an error.
    leaveWithCard(MatchEndCard{QStringLiteral("MATCH DID NOT START"), text, true});
}

} // namespace kq
