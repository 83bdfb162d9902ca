// SPDX-License-Identifier: MIT
// The set two paired players play after "go": each game's results ("result" from both sides,
// which must agree), the score ("set"), ranked ratings ("rated"), the next game ("ready" with
// "rematch" from both, then a new "start" and "go"), forfeits, leaving and the deadlines, up to
// "set_over". Ranked sets are first to 2; casual sets go on until a player leaves or nobody
// presses Next game in time.
//
// The set lives in the matchmaker's pairing record from "go" to "set_over", so that the players'
// punch tokens stay valid for every game; each game gets its own match id. The Matchmaker
// members that run it are in set_play.cpp.
#pragma once

#include <QString>
#include <array>
#include <optional>

namespace kq::server {

/// Deadlines and rules of a set.
struct SetRules
{
    static constexpr int kRankedTarget = 2;       ///< first to 2 wins
    static constexpr int kCasualTarget = 0;       ///< no target: unlimited games
    static constexpr int kNextSeconds = 30;       ///< time to press Next game
    static constexpr qint64 kResultWaitMs = 20000; ///< the other side's result after the first
    static constexpr qint64 kGoneGraceMs = 10000;  ///< after "opp_gone", for the silent side's result
    static constexpr qint64 kGameMaxMs = 20 * 60 * 1000; ///< a game without any result ends the set
    static constexpr int kForfeitFactor = 2;       ///< leaving a running game: double K-factor
    static constexpr int kLobbyConnectTries = 3;   ///< a lobby duel's failed connections, as shown
};

/// Where the set stands.
enum class SetPhase {
    Connecting, ///< the next game's "start" went out; waiting for both ping reports
    Running,    ///< "go" went out; waiting for the results
    Between     ///< the score went out; waiting for both "ready"
};

struct SetSeat
{
    qint64 accountId = 0;       ///< 0 for guests
    QString name;
    std::optional<int> result;  ///< the winner this side reported for the running game
    bool playing = false;       ///< "playing" came for the running game
    bool ready = false;         ///< pressed Next game
    QString state;              ///< the game state token of its "ready"
    bool randomStage = false;
};

struct SetState
{
    bool active = false; ///< the first game went (the pairing plays a set)
    int target = 0;
    std::array<int, 2> wins{0, 0};
    int gamesPlayed = 0;
    SetPhase phase = SetPhase::Running;
    std::array<SetSeat, 2> seats;
    qint64 resultDeadlineMs = 0; ///< 0: none
    qint64 goneDeadlineMs = 0;   ///< 0: none
    int goneSeat = -1;           ///< the side the other reported gone
    qint64 nextDeadlineMs = 0;   ///< 0: none
    qint64 gameDeadlineMs = 0;   ///< 0: none
};

/// The stage ids of the game, for a next game on a new random stage.
int randomStageOtherThan(int stage, quint32 random);

} // namespace kq::server
