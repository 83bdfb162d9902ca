// SPDX-License-Identifier: MIT
// A replay played back in the stand-in ("start watch=PATH replay=1 ..." and the match
// parameters). The frame records of PATH are played at KQ_STANDIN_WATCH_SPEED frames a tick;
// every record's checksum is checked against the one the stand-in computes from the seed of
// the parameters, and every state hash of PATH.hash against its frame record. The first
// mismatch writes "replay frame N differs"; the playback goes on. At the end record the game
// returns to its hold ("state ready").
//
// Status lines: "state loading" → "state fight" with "replay playing" (or "... differs") →
// "state ready". KQ_STANDIN_WATCH=ignore never takes the start (it stays at its hold);
// KQ_STANDIN_WATCH=quit has the viewer end the replay: "replay quit" (and "state menu").
#pragma once

#include "game/game_command.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

namespace standin {

class StandinGame;

class WatchPlay : public QObject
{
    Q_OBJECT
public:
    explicit WatchPlay(StandinGame& game);
    void start(const kq::GameCommand& command);
    void stop();

private:
    void tick();
    void differs(quint32 frame);
    void finish();

    StandinGame& m_game;
    QTimer m_tick;
    QByteArray m_frames;
    QByteArray m_hashes;
    quint32 m_seed = 0;
    qsizetype m_next = 0; ///< next record to play
    bool m_differs = false;
    bool m_running = false;
};

} // namespace standin
