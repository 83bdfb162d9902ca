// SPDX-License-Identifier: MIT
// The parameters of an online match as the start command carries them:
//   start player=1 port=7000 remote=203.0.113.5:7002 delay=1 seed=42 char1=10 char2=11 rounds=3
//         name1=… name2=… rank1=… rank2=… tag1=… tag2=… [stage=…] health=… mode=versus|team
//         [team=…] [custom1=…] [custom2=…] [time=…] [promo=…] input=live keys=1 specout=PATH
// A value with blanks is written in double quotes with inner quotes doubled; the spectator
// output, the last key, may also run unquoted to the end of the line.
#pragma once

#include <QHostAddress>
#include <QString>

namespace standin {

struct MatchParams
{
    int player = 0; ///< 1 or 2: this game's side
    quint16 port = 0;
    QHostAddress remoteAddress;
    quint16 remotePort = 0;
    int delay = 1;
    quint32 seed = 0;
    int char1 = 0, char2 = 0;
    int rounds = 3; ///< rounds to win
    QString name1, name2;
    QString rank1, rank2, tag1, tag2;
    int stage = -1;
    QString health, mode;
    int team = 0;
    QString custom1, custom2;
    double roundSeconds = 0; ///< "time=": 0 when not given
    QString promo, input, keys;
    QString specOut;

    /// Reads a start command line; false with a reason when a key the match needs is missing
    /// or malformed.
    static bool parse(const QString& line, MatchParams& out, QString& error);
};

/// "name1="/"name2=" values: Latin-1 bytes as lowercase hexadecimal.
QString decodeName(const QString& hex);

} // namespace standin
