// SPDX-License-Identifier: MIT
// The decisions of the search and the match offer as plain functions of the play state: what
// the search button does, what a call-off means for the player, the countdown's arithmetic and
// the text the game shows for an offer. The play session applies them; tests call them alone.
#pragma once

#include "play_state.h"

#include <QString>

namespace kq {

namespace msg {
struct Cancel;
}

/// What pressing the search button does.
enum class SearchStep {
    NotConnected,  ///< no server link: say so, send nothing
    CancelSearch,  ///< the search runs: "quick_cancel" (the button is a toggle)
    LeaveLobby,    ///< in a queue lobby whose match is being set up: "leave"
    PracticeFirst, ///< start practice in the parked game, which sends the search once it is up
    Queue,         ///< "quick"
};

/// What the search decision needs beyond the play state.
struct SearchFacts
{
    bool linkUp = false;
    bool oneProcessMode = false;
    bool gameRunning = false; ///< a game runs in front of the player (practice, offline ...)
    bool hasAccount = false;
};

/// The player waits in a queue lobby whose match is being set up (the path is being opened, or
/// the lobby is a casual queue lobby), with no offer on screen and no match running.
bool queueMatchSettingUp(const PlayState& s);

/// The offer on screen still waits for this player's answer (not accepted, not declined).
bool offerAnswerable(const PlayState& s);

SearchStep searchStep(const PlayState& s, const SearchFacts& facts, bool ranked);

/// The offer's countdown: what is left of the window, never below 0.
qint64 offerRemainingMs(qint64 windowMs, qint64 elapsedMs);
/// The countdown bar: remaining × 100 / window, a window below 2 ms counting as 1.
int offerPercent(qint64 windowMs, qint64 elapsedMs);
/// The whole seconds shown in "%1 s to accept".
int offerSecondsLeft(qint64 windowMs, qint64 elapsedMs);
/// How long after the countdown's end an offer with neither "go" nor "cancel" is dropped.
inline constexpr qint64 kOfferGraceMs = 5000;

/// What a "cancel" of the current offer means for the player.
struct CancelOutcome
{
    bool leaveLobby = false;       ///< out of the (queue) lobby, its state cleared
    bool returnToPrevious = false; ///< back to the page the player came from
    bool searching = false;        ///< the server keeps searching for this player
    bool duelStartFailed = false;  ///< a lobby duel whose connection failed ("no_connection")
    QString searchNotice;          ///< empty: unchanged
    QString matchStatus;
};

/// What the cancel handling needs beyond the state and the message.
struct CancelFacts
{
    /// The player waited in a queue lobby whose match was being set up (queueMatchSettingUp()
    /// before the call-off).
    bool wasSettingUp = false;
    /// The NAT diagnosis when this launcher's public port is unknown or differs from its game
    /// port; empty when the path looked sound.
    QString portDiagnosis;
};

CancelOutcome cancelOutcome(const PlayState& s, const msg::Cancel& cancel, const CancelFacts& facts);

/// What the offer prompt inside the game shows.
struct PromptFacts
{
    bool ranked = false;
    QString opponentName;
    int pingMs = 0;
    bool opponentWifi = false;
    bool opponentLinux = false;
    bool opponentVoice = false;
    bool ownVoiceOn = false;
};

/// The text after "prompt on ": one line without "|" in the name, "^" only as the separator of
/// the voice line, no control characters, white space collapsed.
QString offerPromptText(const PromptFacts& facts);

/// The connection warning about the opponent ("Opponent on Wi-Fi - the match might lag" ...),
/// empty when none applies.
QString opponentWarning(bool wifi, bool linuxGame);
/// The same warning in the classic interface's capitals; empty when none applies.
QString opponentWarningBanner(bool wifi, bool linuxGame);

/// The opponent's side of the current match ("p2" when this launcher plays p1, else "p1").
QJsonObject opponentOf(const PlayState& s);

} // namespace kq
