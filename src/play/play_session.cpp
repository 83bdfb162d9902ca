// SPDX-License-Identifier: MIT
#include "play_session.h"

#include <utility>

namespace kq {

PlaySession::PlaySession(QObject* parent) : QObject(parent) {}

template <typename Change> void PlaySession::update(Change&& change)
{
    std::forward<Change>(change)(m_state);
    emit changed();
}

void PlaySession::onServerLost()
{
    update([](PlayState& s) {
        s.searchStarting = false;
        s.searching = false;
        s.offerPending = false;
        s.offerAccepted = false;
        s.inLobby = false;
        s.currentLobby = {};
        s.lobbyQueue = false;
        s.tourneyEntry = false;
        s.tourneyDuelNamed = false;
    });
}

void PlaySession::acceptOffer()
{
    if (!m_state.offerPending || m_state.offerAccepted)
        return;
    update([](PlayState& s) { s.offerAccepted = true; });
}

void PlaySession::declineOffer()
{
    if (!m_state.offerPending || m_state.offerAccepted)
        return;
    update([](PlayState& s) {
        s.offerPending = false;
        s.offerAccepted = false;
    });
}

void PlaySession::leaveSearch()
{
    if (!m_state.searching && !m_state.searchStarting)
        return;
    update([](PlayState& s) {
        s.searching = false;
        s.searchStarting = false;
    });
}

void PlaySession::clearParkForNextMatch()
{
    update([](PlayState& s) { s.parkForNextMatch = false; });
}

void PlaySession::startOnlineMatch()
{
    update([](PlayState& s) {
        s.goPending = false;
        s.inMatch = true;
    });
}

void PlaySession::readyForNextGame()
{
    update([](PlayState& s) { s.rematchRestart = false; });
}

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
    update([](PlayState& s) { s.game = {}; });
}

void PlaySession::leaveWithCard(const MatchEndCard& card)
{
    update([&card](PlayState& s) {
        s.lastCard = card;
        s.currentMatch = {};
        s.myRole = 0;
        s.connecting = false;
        s.goPending = false;
        s.readySent = false;
        s.inMatch = false;
        s.rematchRestart = false;
    });
}

void PlaySession::onMatchStartFailed(const QString& text)
{
    leaveWithCard(MatchEndCard{QStringLiteral("MATCH DID NOT START"), text, true});
}

} // namespace kq
