// SPDX-License-Identifier: MIT
#include "play_view.h"

namespace kq {

void PlayView::applyTo(FrameSession& session) const
{
    // Only the play fields are copied; the session's link and account fields keep their values
    // whatever order they were set in.
    session.playActive = playActive;
    session.inLobbyOrSession = inLobbyOrSession;
    session.lobbySearchAllowed = lobbySearchAllowed;
    session.tourneyDuelNamed = tourneyDuelNamed;
    session.navigationLocked = navigationLocked;
    session.matchOrSearchActive = matchOrSearchActive;
}

PlayView playView(const PlayState& s, const PlayViewInputs& in)
{
    PlayView view;
    // The session flags come from the play state's predicates. The quick-menu facts below mix
    // state fields with the caller's inputs.
    view.playActive = playActive(s);
    view.inLobbyOrSession = inLobbyOrSession(s);
    view.lobbySearchAllowed = lobbySearchAllowed(s);
    view.tourneyDuelNamed = tourneyDuelShown(s);
    view.navigationLocked = navigationLocked(s);
    view.matchOrSearchActive = matchOrSearchActive(s);

    QuickMenuFacts& q = view.quickMenu;
    q.playerName = in.playerName;
    q.guest = in.guest;
    // A search that is still starting already counts as searching.
    q.searching = s.searching || s.searchStarting;
    q.lastSearchRanked = s.lastSearchRanked;
    q.practiceRunning = in.practiceRunning;
    q.offlineGameRunning = in.offlineGameRunning;
    q.matchRunning = s.inMatch;
    q.offerPending = s.offerPending;
    // Searching alone also counts as being in a match or queue, even before any match session
    // exists.
    q.inMatchOrQueue = s.inMatch || s.searching || inMatchSession(s);
    // Searching from practice needs a login and no lobby, match, pending offer, running search or
    // match session.
    q.maySearchFromPractice =
        in.loggedIn && !s.inLobby && !s.inMatch && !s.offerPending && !s.searching && !inMatchSession(s);
    q.opponentVoiceConnected = s.opponentVoiceConnected;
    q.opponentMutedByYou = s.opponentMutedByYou;
    q.opponentVoiceAnnounced = s.opponentVoiceAnnounced;
    return view;
}

} // namespace kq
