// SPDX-License-Identifier: MIT
// The runs that play in the parked game without owning its process. The parked game
// (GameHost) starts, holds and ends the one game process; a run asks it for the hold and sends
// its commands through it. The online match run is the first; replay playback and spectated
// matches follow the same shape.
#pragma once

#include "game_command.h"

#include <QObject>
#include <QPointer>

namespace kq {

class GameHost;

class OnlineRun : public QObject
{
    Q_OBJECT
public:
    explicit OnlineRun(GameHost* host, QObject* parent = nullptr);

    /// Starts the match in the parked game: the start command goes out as soon as the game
    /// stands at its hold (at once when it does). A game that does not reach its hold in time
    /// ends the attempt with startGaveUp.
    void start(const GameCommand& startCommand);
    /// Drops a start that still waits for the hold.
    void cancel();
    /// A start was sent and the run has not ended.
    bool running() const { return m_running; }
    /// A start waits for the game's hold.
    bool waiting() const { return m_waiting; }
    /// The game left the match (its process ended, or it was parked again).
    void finish();

signals:
    /// The game never reached its hold; the text says why.
    void startGaveUp(const QString& text);

private:
    QPointer<GameHost> m_host;
    bool m_waiting = false;
    bool m_running = false;
};

} // namespace kq
