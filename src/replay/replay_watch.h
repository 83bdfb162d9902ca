// SPDX-License-Identifier: MIT
// What a replay's header may put into the game's command file. The header comes from a file
// that may have been sent by anyone: its match parameters must be the parameters a start
// command carries and nothing else, and the numbers and the state block must be what the
// game wrote. A header that fails is a damaged replay and nothing of it reaches the game.
#pragma once

#include "game/game_command.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace kq {

/// The keys of the match parameter text of a start command.
bool isMatchParameterKey(const QString& key);
/// The parameter words of a replay's "params", or nullopt when the text holds a control
/// character, a bare word, a key outside the match parameters, a repeated key or a value that
/// is not a plain word of letters, digits, '.', '+', '-' or '_'.
std::optional<GameCommand> checkedMatchParameters(const QString& params);

/// The watch start for a replay: "start watch=PATH replay=1 replayside=N" + parameters, with
/// "replayjoin", "replaylcg", "replaycrt" and "replayzelt" for a later match of a set. nullopt
/// when the header is damaged (no or bad "params", a malformed "join", "lcg", "crt" or "zelt").
std::optional<GameCommand> replayWatchStart(const QJsonObject& header, const QString& nativeReplayPath);

/// Display helpers for texts taken from a header: control characters removed, cut to a length.
QString headerText(const QJsonValue& value, int maxLength);
/// The roster's display name of a fighter index; "?" outside 0..42 (negatives too).
QString fighterDisplayName(const QJsonValue& index);
/// "WIN", "LOSS", "DRAW" or "–" from the header's "side" and "winner".
QString replayResultText(const QJsonObject& header);

} // namespace kq
