// SPDX-License-Identifier: MIT
#include "messages_polls.h"

namespace kq::msg {

// "choice" goes out as the integer that Vote::parse accepts only within 0..1.
QJsonObject Vote::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "poll", poll);
    put(o, "choice", choice);
    return o;
}

QJsonObject Voted::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "choice", choice);
    return o;
}

// The notice's "text" and "at" are written flat into the message, not as a nested object.
QJsonObject Notice::toJson() const
{
    QJsonObject o = typed(kType);
    notice.writeTo(o);
    return o;
}

// The ranges follow kMaxPieces: i lies in 0..63 and n in 0..64, so a 64-piece log numbers its
// pieces 0 to 63. The data is Base64 of up to limits::kLogPiece characters, and the version is one
// short line.
LogPiece LogPiece::parse(const QJsonObject& o)
{
    LogPiece p;
    p.i = readInt(o, "i", 0, 0, kMaxPieces - 1);
    p.n = readInt(o, "n", 0, 0, kMaxPieces);
    p.version = readLine(o, "version", limits::kShort);
    p.data = readBase64(o, "data", limits::kLogPiece);
    return p;
}

QJsonObject LogPiece::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "i", i);
    put(o, "n", n);
    put(o, "version", version);
    put(o, "data", data);
    return o;
}

QJsonObject LogSaved::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "ok", ok);
    put(o, "wait", wait);
    return o;
}

} // namespace kq::msg
