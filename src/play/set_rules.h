// SPDX-License-Identifier: MIT
// The decisions and texts of a set, as plain functions: whether a new "start" continues the set
// inside the running game, and the lines the match card shows for the score, the rating, lag and
// the end of the set.
#pragma once

#include "net/lobby/messages_match.h"

#include <QJsonObject>
#include <QString>

namespace kq {

/// Whether the new match continues the session in the running game: the same stage, no
/// spectator stream on either, and both players the same ("name", "char", "costume", "custom",
/// "tag", "p3").
bool continuesSession(const QJsonObject& previous, const QJsonObject& next);

/// "Set %1 – %2  ·  first to %3", own wins first.
QString setScoreLine(const msg::SetScore& set, int myRole);
/// The rating line of "rated" with its prefix ("You left the match: double loss" …).
QString ratingLineOf(const msg::Rated& rated, int myRole);
/// The lag warning text for this player.
QString lagWarningText(const msg::LagWarn& warning, const QString& ownName);
/// The rating line of a set ended for lag or frame rate.
QString slowEndText(const msg::SlowEnd& end, const QString& ownName);
/// The rating line of "set_over" for a next-game timeout (empty for other reasons outside a
/// tournament).
QString setOverText(const msg::SetOver& over, const QString& ownName);

/// The match-branch status text (before the result and the extras).
QString matchStatusText(const QString& state, bool started, bool stateWarning);
/// "Winner: %1" / "Draw" from the winner side and the match record.
QString winnerText(int winner, const QJsonObject& match);

/// Why a start failed as the player reads it: the game's error text without addresses.
QString startFailureText(const QString& errorReason);

} // namespace kq
