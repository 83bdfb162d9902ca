// SPDX-License-Identifier: MIT
// The game's status file: lines of a keyword and a value, rewritten by the game whenever its
// state changes and read whole by the launcher every 100 ms.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace kq {

struct GameStatus
{
    QString state; ///< "ready", "loading", "menu", "result", "other", "error ..." or any text
    QString round;
    QString winner; ///< as written; see winnerSide()
    int slow = -1;
    int lag = 0;
    int behind = -1;
    int ping = -1;
    bool disconnected = false;
    QString spectate;
    QString replay;
    QString prompt;
    bool hasPrompt = false; ///< a "prompt" line was present (even an empty one)
    QString stateHash;
    QString heapHash;

    /// 0 a draw, 1 player 1, 2 player 2; nullopt while there is no result. A "winner" line
    /// without a value is a line the game has not finished writing, not a win for player 2.
    std::optional<int> winnerSide() const;
    bool hasResult() const { return winnerSide().has_value(); }
    /// The reason of an "error ..." state, or nullopt for any other state.
    std::optional<QString> errorReason() const;
};

/// The status file is a few short lines; a larger file is not the game's and is not read.
inline constexpr qint64 kStatusFileLimit = 64 * 1024;

/// The content of a status file that may be read, or nullopt (with why in refusal when the
/// file exists but is refused: not a regular file, or larger than kStatusFileLimit). Never
/// waits on a pipe or device left in the file's place.
std::optional<QByteArray> readStatusFile(const QString& path, QString* refusal = nullptr);

/// Parses the whole file. Unknown keywords and malformed numbers are ignored; nothing fails.
GameStatus parseGameStatus(const QByteArray& content);

} // namespace kq
