// SPDX-License-Identifier: MIT
// How an ended game process is classified and what the player is told about it.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace kq {

struct GameExit
{
    std::optional<std::uint32_t> systemCode; ///< the system's code (a signal's Windows code)
    std::uint32_t frameworkCode = 0;         ///< what the process framework reported
    bool crashStatus = false;                ///< the framework saw a crash (a signal here)

    /// The code the rules look at: the system's when known, else the framework's.
    std::uint32_t code() const { return systemCode.value_or(frameworkCode); }
    /// "0xc0000005 (access violation)" and its kin.
    QString text() const;

    /// From the framework's report; on Linux a crashed child's "exit code" is its signal.
    static GameExit fromProcess(bool crashed, int exitCodeOrSignal);
};

/// A crash: not ended by the launcher, and a code of at least 0xC0000000, 0x80000003 or 3.
bool countsAsCrash(std::uint32_t code, bool killedByLauncher);

/// Unplanned ends in a row allowed before the launcher gives up: 4 after a crash, else 2.
inline int restartLimit(bool crash)
{
    return crash ? 4 : 2;
}

/// What an online match that ran in the ended game tells about itself.
struct MatchEndFacts
{
    bool inMatch = false; ///< an online match ran in the game
    bool started = false; ///< the match had started in the game
    bool startFailed = false;
    QString failReason;           ///< the game's reason for a failed start, may be empty
    bool opponentGone = false;    ///< the server reported the opponent gone
    bool disconnected = false;    ///< the game reported "disconnected"
    bool hadResult = false;       ///< the game reported a result
    bool playingReported = false; ///< "playing" was sent to the server
    bool rematchRestart = false;  ///< the set goes on in a new process
};

/// A forfeit is owed when a match the server knew as playing ended without a result, a
/// disconnect or a failed start.
bool forfeitOwed(const MatchEndFacts& facts);

struct MatchEndCard
{
    QString title;
    QString text;
    bool error = false;
};

/// The match card after the game of an online match ended (no rematch restart).
MatchEndCard matchEndCard(const MatchEndFacts& facts, const GameExit& exit, int instance);

} // namespace kq
