// SPDX-License-Identifier: MIT
// The places where other features plug into the parked game's life: the checks before a
// start, the status poll, the hold handling and the end handling. Each hook does nothing until
// its feature (practice, watching, the online match run, the look editor, window docking)
// fills it in by deriving from it.
#pragma once

#include "game_exit.h"
#include "game_status.h"

#include <QString>
#include <functional>
#include <optional>

namespace kq {

/// What the rest of the launcher says before the parked game may start. Unset answers are
/// "no" (and no stale processes, no missing processor features).
struct StartGate
{
    std::function<bool()> quitting; ///< the launcher is closing
    std::function<bool()> offlineGameRuns;
    std::function<bool()> updateInstalling;
    std::function<bool()> builderBusy; ///< the builder runs, or a check run waits for its build
    /// Starts an automatic game update when one is needed; true postpones the park until the
    /// builder ends (which calls prelaunch again).
    std::function<bool()> autoUpdateGame;
    std::function<int()> takeStaleGameProcesses;
};

/// Practice, when it runs inside the parked game or comes back to it.
class PracticeHooks
{
public:
    virtual ~PracticeHooks() = default;
    /// Practice was asked for while the game was away from its hold.
    virtual bool wantedAtHold() const { return false; }
    virtual void startAtHold() {}
    /// Milliseconds since the player sent practice back to the hold, once per press.
    virtual std::optional<qint64> takeReturnPressAge() { return std::nullopt; }
    /// "KQ_LAUNCHER_AUTO_PRACTICE": practice with a casual quick search.
    virtual void startWithCasualSearch() {}
    /// The player goes back into practice after the match.
    virtual bool backAfterMatch() const { return false; }
    /// Starts that practice (clearing the mark), with a ranked search when one was asked for.
    virtual void startAfterMatch() {}
    /// A separate practice process runs.
    virtual bool separateRuns() const { return false; }
    /// The player closed practice inside the game; the game is back at its hold.
    virtual void endedInGame() {}
    /// The game process ended while practice ran inside it.
    virtual void gameEnded() {}
};

/// The look editor inside the parked game.
class CustomizeHooks
{
public:
    virtual ~CustomizeHooks() = default;
    virtual void endedInGame() {}
    virtual void gameEnded() {}
};

/// Search, offer and the online match run in the parked game.
class MatchHooks
{
public:
    virtual ~MatchHooks() = default;
    /// An online match runs in the parked game; while it does, it takes the status.
    virtual bool matchRuns() const { return false; }
    virtual void onStatus(const GameStatus&) {}
    /// A search is on that the practising player should see as a sign in the game.
    virtual bool searchSignWanted() const { return false; }
    virtual bool offerPending() const { return false; }
    virtual bool offerAccepted() const { return false; }
    virtual void acceptOffer() {}
    virtual void declineOffer() {}
    /// Practice closed in the game: leave the running quick search or queue.
    virtual void leaveSearch() {}
    virtual bool inLobby() const { return false; }
    /// The game was parked before a new match.
    virtual bool parkForNextMatch() const { return false; }
    virtual void clearParkForNextMatch() {}
    /// "go" arrived while the match connection is still being set up.
    virtual bool goPendingWhileConnecting() const { return false; }
    /// Clears the pending "go" and starts the match in the game.
    virtual void startOnlineMatch() {}
    /// A rematch restarted the game in a new process.
    virtual bool rematchRestart() const { return false; }
    /// Report ready for the next game of the set (clearing the rematch restart).
    virtual void readyForNextGame() {}
    /// Last step at the hold: searching again after the match, lobby automation.
    virtual void atHold() {}
    /// Facts about the match that ran in the game that just ended.
    virtual MatchEndFacts endFacts() const { return {}; }
    /// The game ended: tell the relay and voice, finish the spectator recording.
    virtual void gameEnded(const GameExit&) {}
    virtual void sendForfeit(bool /*crash*/) {}
    /// Forget every match-in-game mark.
    virtual void clearGameMarks() {}
    /// The set continues in a new process: forget the last game's result.
    virtual void prepareRematchRestart() {}
    /// Leave the match and show the card.
    virtual void leaveWithCard(const MatchEndCard&) {}
};

/// Replays and spectated matches played in the parked game.
class WatchHooks
{
public:
    virtual ~WatchHooks() = default;
    virtual bool requested() const { return false; }
    virtual void startWatch() {}
    virtual bool running() const { return false; }
    virtual void onStatus(const GameStatus&) {}
    virtual void clearMarks() {}
    /// Command-line automation that waits for the hold ("--auto-replay").
    virtual void atHoldAutomation() {}
    /// The newest replay is to be played after the match (clears the mark when true).
    virtual bool takeReplayAfterMatch() { return false; }
    virtual void playNewestReplay() {}
};

/// The game's windows.
class WindowHooks
{
public:
    virtual ~WindowHooks() = default;
    virtual void keepParkedGameHidden() {}
    virtual void takeFocusBack() {}
};

/// The hooks a host calls; null members fall back to the do-nothing base.
struct GameHooks
{
    StartGate gate;
    PracticeHooks* practice = nullptr;
    CustomizeHooks* customize = nullptr;
    MatchHooks* match = nullptr;
    WatchHooks* watch = nullptr;
    WindowHooks* window = nullptr;
};

} // namespace kq
