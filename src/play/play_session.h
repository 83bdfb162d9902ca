// SPDX-License-Identifier: MIT
// The play session: search, offer, lobby and match state with the operations that change it.
// It is the one owner of the match-phase flags; the parked game asks it through the match
// hooks, the window reads it through the frame's view, and the play features (search, the match
// session and sets, lobbies, replays, tournaments) extend it here instead of keeping flags of
// their own. No widgets: every decision can be called from a test without a window.
#pragma once

#include "game/game_hooks.h"
#include "play_state.h"

#include <QObject>

namespace kq {

class PlaySession : public QObject, public MatchHooks
{
    Q_OBJECT
public:
    explicit PlaySession(QObject* parent = nullptr);

    const PlayState& state() const { return m_state; }

    /// Whether the window should keep the player on the current page.
    bool navigationLocked() const { return kq::navigationLocked(m_state); }
    /// A match or search is on: the account's settings and style changes wait for it.
    bool matchOrSearchActive() const { return kq::matchOrSearchActive(m_state); }

    /// The server link is gone: searches, offers and lobbies that live on the server end.
    void onServerLost();

    // ---- the parked game's view of the play session ------------------------------------------
    bool matchRuns() const override { return m_state.inMatch; }
    bool searchSignWanted() const override { return m_state.searching; }
    bool offerPending() const override { return m_state.offerPending; }
    bool offerAccepted() const override { return m_state.offerAccepted; }
    void acceptOffer() override;
    void declineOffer() override;
    void leaveSearch() override;
    bool inLobby() const override { return m_state.inLobby; }
    bool parkForNextMatch() const override { return m_state.parkForNextMatch; }
    void clearParkForNextMatch() override;
    bool goPendingWhileConnecting() const override { return m_state.goPending; }
    void startOnlineMatch() override;
    bool rematchRestart() const override { return m_state.rematchRestart; }
    void readyForNextGame() override;
    MatchEndFacts endFacts() const override;
    void clearGameMarks() override;
    void prepareRematchRestart() override;
    void leaveWithCard(const MatchEndCard& card) override;
    /// The match could not start in the game (it never reached its hold).
    void onMatchStartFailed(const QString& text);

signals:
    /// Something the pages, the status line or the quick menu show has changed.
    void changed();

private:
    /// Applies a change and tells the window when anything it shows moved.
    template <typename Change> void update(Change&& change);

    PlayState m_state;
};

} // namespace kq
