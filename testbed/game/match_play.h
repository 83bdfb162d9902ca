// SPDX-License-Identifier: MIT
// An online match between two stand-in games over UDP, from the start command to the result,
// rematches in the same process, and back to the hold.
//
// The game binds the port of the start command, says hello to "remote=" until each side has
// heard the other, then runs frames at a fixed rate in near lockstep: a side runs at most a few
// frames ahead of the newest frame it has from its opponent. Each frame datagram carries the
// frame's checksum; a checksum that differs is a desync. Rounds last a fixed number of frames;
// who wins a round follows from the seed, the game number and the round (or a forced winner),
// so both sides reach the same result, which they exchange and compare before they show it.
//
// Status lines: "state loading" → "state fight" with "round W1-W2", "lag L B P", "slow N" →
// "state result" with "winner W" → "state menu" (after the result screen). A gone opponent
// adds "disconnected" (and "state menu" when no result was reached); a desync writes
// "state desync" and "disconnected"; a failed start writes "state error <reason>".
#pragma once

#include "match_params.h"
#include "match_wire.h"
#include "watch_stream.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>

class QUdpSocket;

namespace standin {

class StandinGame;
class WatchPlay;

class MatchPlay : public QObject
{
    Q_OBJECT
public:
    explicit MatchPlay(StandinGame& game);
    ~MatchPlay() override;

    void start(const QString& line);
    /// Plays "start watch=" (a replay) instead of a match.
    void setWatchPlayer(WatchPlay* watch) { m_watch = watch; }
    void rematch(const QString& line);
    /// Ends whatever runs: a goodbye to the opponent, the stream's end record, the port freed.
    void stop();
    bool running() const { return m_phase != Phase::Idle; }

private:
    enum class Phase { Idle, Connecting, Fight, Ending, Result, Menu, Over };

    bool bindPort();
    void beginGame();
    void tick();
    void fightTick();
    void endOfRound();
    void onDatagrams();
    void onDatagram(const Datagram& d);
    void send(Datagram d);
    void sendHello();
    void startFight();
    void showResult();
    void failStart(const QString& reason);
    void opponentGone(const QString& why);
    void desync(int frame);
    void writeLag();
    quint32 ownChecksum(int frame) const;
    int effectiveWinner() const;
    /// This side's forced winner for the current game ("" none).
    QString ownForcedWinner() const;
    int roundFrames() const;
    int ownRoundFrames() const;

    StandinGame& m_game;
    MatchParams m_params;
    std::unique_ptr<QUdpSocket> m_socket;
    QTimer m_tick;
    QElapsedTimer m_sinceHeard, m_sinceConnect, m_sinceStart;
    Phase m_phase = Phase::Idle;
    SpectatorStream m_stream;
    WatchPlay* m_watch = nullptr;

    int m_gameNo = 0;
    bool m_peerKnown = false;   ///< anything of this match was heard from the opponent
    bool m_heardPeer = false;   ///< the opponent's hello for this game arrived
    bool m_peerHeardUs = false; ///< the opponent says it hears us (or already fights)
    int m_peerHelloGame = 0;    ///< newest game number of a hello from the opponent
    bool m_peerHelloHeard = false;
    QString m_peerForce; ///< the opponent's forced winner ("" none)
    int m_peerLen = 0;   ///< the opponent's round length in frames

    int m_frame = 0;     ///< frames of this game run so far
    int m_peerFrame = 0; ///< newest frame of the opponent in this game
    int m_round = 1, m_roundFrame = 0, m_wins1 = 0, m_wins2 = 0;
    int m_winner = -1;     ///< this side's result, -1 until decided
    int m_peerResult = -1; ///< the opponent's result for this game
    int m_slow = 0, m_lag = 0, m_behind = 0, m_pingMs = -1;
    int m_ticks = 0;
    bool m_silent = false; ///< scripted: stopped sending mid-fight
};

/// Registers "start" and "rematch" and makes "park", "hold" and "quit" end the match first.
void registerMatchCommands(StandinGame& game);

} // namespace standin
