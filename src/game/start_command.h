// SPDX-License-Identifier: MIT
// The command that starts an online match in the parked game: who plays which side on which
// port against which address, then the match's parameters (seed, fighters, rounds, names,
// ranks, stage, life bar, mode, custom looks), the input mode and the spectator output file.
#pragma once

#include "game_command.h"

#include <QString>
#include <optional>

namespace kq {

/// One side of the match as the start command needs it.
struct StartPlayer
{
    int fighter = 0; ///< roster index 0..42
    int costume = 0; ///< 0..2
    QString name;
    int rank = 0;
    int tag = 0;
    QString custom; ///< custom look (160 hexadecimal digits) or empty
};

/// The launcher's own environment that shapes every start ("KQ_ROUNDS", "KQ_ROUND_TIME",
/// "KQ_NET_INPUT"); read once.
struct StartEnvironment
{
    QString rounds = QStringLiteral("3");
    std::optional<QString> roundTime;
    QString netInput = QStringLiteral("live");
    static StartEnvironment fromProcess();
};

struct StartFacts
{
    int role = 1;
    int gamePort = 0;
    QString peerIp;
    int peerPort = 0;
    int delaySetting = 1; ///< the "delay" setting
    bool ranked = false;
    int keys = 1; ///< the "keys" setting
    qint64 seed = 0;
    StartPlayer p1;
    StartPlayer p2;
    int stage = -1;
    QString health;
    QString mode;
    int teamSize = 3;
    std::optional<int> promo;
    QString specOutPath; ///< native path of the spectator output file
    StartEnvironment env;
};

/// The game's character id for a roster index and costume.
int characterId(int rosterIndex, int costume);
/// A custom look the game may be given: 160 hexadecimal digits that are not all blank pairs.
bool customLookPasses(const QString& custom);
/// A name as the game reads it: at most 15 characters, Latin-1 (others become '?'), lowercase
/// hexadecimal.
QString hexName(const QString& name);
/// The input delay handed to the game: the setting, but at least 1 in a ranked match.
int effectiveDelay(int delaySetting, bool ranked);

/// The parameter part (" seed=… char1=… … promo=…").
QString matchParameters(const StartFacts& facts);
/// The whole command. Values with blanks (an installation path) are quoted by the command rule.
GameCommand startCommand(const StartFacts& facts);
/// "rematch rank1=%1 rank2=%2" with " promo=%1" when the match has one.
GameCommand rematchCommand(int rank1, int rank2, std::optional<int> promo);

} // namespace kq
