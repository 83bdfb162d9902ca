// SPDX-License-Identifier: MIT
// The window's view of the play session: the play parts of the frame's session and the quick
// menu's facts, both derived from the one play state by one function.
#pragma once

#include "frame_hooks.h"
#include "play/play_state.h"

namespace kq {

struct PlayView
{
    /// Fills the play fields of the frame's session (the link and account fields stay).
    void applyTo(FrameSession& session) const;

    bool playActive = false;
    bool inLobbyOrSession = false;
    bool lobbySearchAllowed = false;
    bool tourneyDuelNamed = false;
    bool navigationLocked = false;
    bool matchOrSearchActive = false;
    QuickMenuFacts quickMenu;
};

/// What the window shows of a play state; the player's name and the practice and offline runs
/// come from their owners.
struct PlayViewInputs
{
    QString playerName;
    bool guest = false;
    bool practiceRunning = false;
    bool offlineGameRunning = false;
    bool loggedIn = false;
};

PlayView playView(const PlayState& state, const PlayViewInputs& inputs);

} // namespace kq
