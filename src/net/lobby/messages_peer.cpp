// SPDX-License-Identifier: MIT
#include "messages_peer.h"

namespace kq::msg {

namespace {

// Builds the shared head of the messages that carry a match id: an object typed with the message's
// name and with "match_id" set. Each caller then adds its own fields to it. Peer, RelayGrant,
// RelayOff, RelayBytes and VoicePeer all start this way.
QJsonObject withMatch(const char* type, const QString& matchId)
{
    QJsonObject o = typed(type);
    put(o, "match_id", matchId);
    return o;
}

} // namespace

// Reads "public", "local" and "same_nat" from the top level of the message rather than from a
// nested object. That way one reader serves "peer", "probe_peer" and "voice_peer".
PeerAddresses PeerAddresses::fromJson(const QJsonObject& o)
{
    return {readAddress(o, "public"), readAddress(o, "local"), readBool(o, "same_nat")};
}

// Writes the three fields flat into the caller's object under the same keys fromJson reads.
void PeerAddresses::writeTo(QJsonObject& o) const
{
    putAddress(o, "public", publicAddress);
    putAddress(o, "local", localAddress);
    put(o, "same_nat", sameNat);
}

QJsonObject Peer::toJson() const
{
    QJsonObject o = withMatch(kType, matchId);
    addresses.writeTo(o);
    return o;
}

Probe Probe::parse(const QJsonObject& o)
{
    // The port fallback of 7701 is the same as the member initialiser.
    return {readId(o, "id"), readToken(o, "token"), readRole(o), readPort(o, "udp_port", 7701)};
}

QJsonObject Probe::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "id", id);
    put(o, "token", token);
    put(o, "role", role);
    put(o, "udp_port", udpPort);
    return o;
}

QJsonObject ProbePeer::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "id", id);
    addresses.writeTo(o);
    return o;
}

RelayGrant RelayGrant::parse(const QJsonObject& o)
{
    RelayGrant r;
    r.matchId = readId(o, "match_id");
    r.host = readHost(o, "host");
    // 3478 is the standard TURN port and also the member's initialiser.
    r.port = readPort(o, "port", 3478);
    r.user = readToken(o, "user");
    r.cred = readToken(o, "cred");
    return r;
}

QJsonObject RelayGrant::toJson() const
{
    QJsonObject o = withMatch(kType, matchId);
    put(o, "host", host);
    put(o, "port", port);
    put(o, "user", user);
    put(o, "cred", cred);
    return o;
}

QJsonObject RelayOff::toJson() const
{
    QJsonObject o = withMatch(kType, matchId);
    put(o, "why", why);
    return o;
}

RelayBytes RelayBytes::parse(const QJsonObject& o)
{
    // The byte count is read as a 64-bit value within 0..limits::kSeedMax.
    return {readId(o, "match_id"), readInt64(o, "bytes", 0, 0, limits::kSeedMax), readBool(o, "end")};
}

QJsonObject RelayBytes::toJson() const
{
    QJsonObject o = withMatch(kType, matchId);
    put(o, "bytes", bytes);
    put(o, "end", end);
    return o;
}

QJsonObject VoicePeer::toJson() const
{
    QJsonObject o = withMatch(kType, matchId);
    addresses.writeTo(o);
    return o;
}

} // namespace kq::msg
