// SPDX-License-Identifier: MIT
// What two stand-in games say to each other over UDP, and the rules both apply the same way.
//
// Datagrams are one line of ASCII: "KQS1 <kind> key=value …". Every datagram carries the match
// seed "s" and the game number "g" (1 for the first game of a start, +1 with each rematch).
//   hello  role=R heard=0|1 force=W|- len=FRAMES  – while connecting, every 100 ms
//   frame  f=N c=CHECKSUM                        – every frame tick of the fight: the newest frame
//   result w=W                                   – once the game is decided, every 100 ms
//   ping t=MS / pong t=MS                        – round trip, twice a second while fighting
//   desync f=N                                   – this side saw a checksum that differs
//   bye                                          – the game parks or quits
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace standin {

struct Datagram
{
    QString kind;
    QHash<QString, QString> fields;

    QString field(const char* key) const { return fields.value(QLatin1String(key)); }
    qint64 number(const char* key, qint64 fallback = -1) const;
    QByteArray encode() const;
    /// False for anything that is not a stand-in datagram.
    static bool decode(const QByteArray& data, Datagram& out);
};

Datagram makeDatagram(const QString& kind, quint32 seed, int game);

/// The checksum of the game state at a frame; both sides compute the same unless one is
/// scripted to go out of step.
quint32 frameChecksum(quint32 seed, int game, int frame);
/// Who wins a round when nothing forces it: 1 or 2.
int roundWinner(quint32 seed, int game, int round);

} // namespace standin
