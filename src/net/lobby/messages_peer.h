// SPDX-License-Identifier: MIT
// The path between two games: the opponent's addresses for direct punching, the server's probe
// requests, the relay grant and its reports, and the voice path's addresses.
#pragma once

#include "messages_common.h"

namespace kq::msg {

/// The opponent's addresses as the server saw them ("peer", "probe_peer", "voice_peer").
struct PeerAddresses
{
    AddressPair publicAddress; ///< "public"
    AddressPair localAddress;  ///< "local"
    bool sameNat = false;

    static PeerAddresses fromJson(const QJsonObject& o);
    // Takes the enclosing object instead of returning one. The message can then write its type and
    // id, and the addresses land beside them in the same flat object.
    void writeTo(QJsonObject& o) const;
    bool operator==(const PeerAddresses&) const = default;
};

// "peer": the opponent's addresses for one match. "match_id" and the address fields sit side by
// side at the top level.
struct Peer
{
    static constexpr const char* kType = "peer";
    static constexpr Direction kDirection = Direction::ToClient;

    QString matchId;
    PeerAddresses addresses;

    // Both readers work on the same object, because the addresses are not nested.
    static Peer parse(const QJsonObject& o) { return {readId(o, "match_id"), PeerAddresses::fromJson(o)}; }
    QJsonObject toJson() const;
    bool operator==(const Peer&) const = default;
};

// "probe": keyed by a plain "id" rather than a match id, like ProbePeer.
struct Probe
{
    static constexpr const char* kType = "probe";
    static constexpr Direction kDirection = Direction::ToClient;

    QString id;
    QString token;
    int role = 0;
    // Same default as MatchRecord::udpPort; Probe::parse uses it as its fallback too.
    int udpPort = 7701;

    static Probe parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const Probe&) const = default;
};

// "probe_peer": the same address shape as Peer, keyed by the probe's "id" in place of a match id.
struct ProbePeer
{
    static constexpr const char* kType = "probe_peer";
    static constexpr Direction kDirection = Direction::ToClient;

    QString id;
    PeerAddresses addresses;

    static ProbePeer parse(const QJsonObject& o) { return {readId(o, "id"), PeerAddresses::fromJson(o)}; }
    QJsonObject toJson() const;
    bool operator==(const ProbePeer&) const = default;
};

using RelayReq = MatchIdMessage<"relay_req", Direction::ToServer>;
using RelaySkip = MatchIdMessage<"relay_skip", Direction::ToServer>;

/// "relay": a TURN server and credentials valid for this match only.
struct RelayGrant
{
    static constexpr const char* kType = "relay";
    static constexpr Direction kDirection = Direction::ToClient;

    QString matchId;
    QString host;
    // 3478 is the standard TURN port and also the fallback Probe-style parse uses for "port".
    int port = 3478;
    QString user;
    // Read from "cred" as a token, like user. The header comment limits both to this match.
    QString cred;

    static RelayGrant parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const RelayGrant&) const = default;
};

/// "relay_addr" (our relayed address) and "relay_peer" (the opponent's) share one shape.
template <TypeName T, Direction D> struct RelayAddressMessage
{
    // T.value is the literal given in each alias below, so each alias gets its own type string
    // without a separate struct.
    static constexpr const char* kType = T.value;
    static constexpr Direction kDirection = D;

    QString matchId;
    AddressPair addr;

    // Both aliases read and write "match_id" and "addr" in the same way; only the type string and
    // the direction differ.
    static RelayAddressMessage parse(const QJsonObject& o)
    {
        return {readId(o, "match_id"), readAddress(o, "addr")};
    }
    QJsonObject toJson() const
    {
        // Built inline because the withMatch helper sits in an anonymous namespace in the .cpp
        // file, out of reach of a header template.
        QJsonObject o = typed(kType);
        put(o, "match_id", matchId);
        putAddress(o, "addr", addr);
        return o;
    }
    bool operator==(const RelayAddressMessage&) const = default;
};

using RelayAddr = RelayAddressMessage<"relay_addr", Direction::ToServer>;
using RelayPeer = RelayAddressMessage<"relay_peer", Direction::ToClient>;

struct RelayOff
{
    static constexpr const char* kType = "relay_off";
    static constexpr Direction kDirection = Direction::ToClient;

    QString matchId;
    QString why;

    static RelayOff parse(const QJsonObject& o)
    {
        // "why" is read as one line of up to limits::kLine characters.
        return {readId(o, "match_id"), readLine(o, "why", limits::kLine)};
    }
    QJsonObject toJson() const;
    bool operator==(const RelayOff&) const = default;
};

struct RelayBytes
{
    static constexpr const char* kType = "relay_bytes";
    static constexpr Direction kDirection = Direction::ToServer;

    QString matchId;
    // On parse, read within 0..limits::kSeedMax as a 64-bit count.
    qint64 bytes = 0;
    bool end = false; ///< the last report of the match

    static RelayBytes parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const RelayBytes&) const = default;
};

// "voice_peer": the opponent's addresses for the voice path of a match, in the same shape as Peer.
struct VoicePeer
{
    static constexpr const char* kType = "voice_peer";
    static constexpr Direction kDirection = Direction::ToClient;

    QString matchId;
    PeerAddresses addresses;

    static VoicePeer parse(const QJsonObject& o)
    {
        return {readId(o, "match_id"), PeerAddresses::fromJson(o)};
    }
    QJsonObject toJson() const;
    bool operator==(const VoicePeer&) const = default;
};

} // namespace kq::msg
