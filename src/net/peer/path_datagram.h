// SPDX-License-Identifier: MIT
// The datagrams of the direct path between two games and of the lobby ping probe: punches to
// the server's UDP port, its "seen" answer, hellos, ping requests and answers. Each is one
// compact JSON object with its keys in ascending order. Everything that arrives is outside
// input: a datagram that is not an object, is too long or carries a field of the wrong type
// parses to a kind that matches nothing, and the fields kept are length-capped.
#pragma once

#include "net/lobby/messages_peer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

namespace kq::peer {

/// An IPv4 address and a port.
struct Endpoint
{
    QHostAddress address;
    quint16 port = 0;

    bool isValid() const { return !address.isNull() && port != 0; }
    QString toString() const { return QStringLiteral("%1:%2").arg(address.toString()).arg(port); }
    bool operator==(const Endpoint& other) const { return port == other.port && address == other.address; }
};

/// An IPv4 endpoint from text and a number; invalid unless the text is a dotted IPv4 address
/// and the port lies in 1..65535.
Endpoint endpointFrom(const QString& ip, qint64 port);
/// The lobby server's IPv4 address for the UDP port: the host as an IPv4 literal, else the
/// last IPv4 address a (blocking) lookup gives; null when there is none.
QHostAddress serverIpv4Of(const QString& host);
/// The sender of a datagram as IPv4 (an IPv4-mapped IPv6 address is unwrapped).
QHostAddress plainIpv4(const QHostAddress& address);

enum class DatagramKind { Unknown, Punch, Seen, Hello, PingRequest, PingAnswer };

/// A parsed datagram. "match" and "probe" stay empty when absent; role is 0 when absent or not
/// 1 or 2; ts is -1 when absent.
struct PathDatagram
{
    DatagramKind kind = DatagramKind::Unknown;
    QString match;
    QString probe;
    QString token;
    int role = 0;
    qint64 ts = -1;
    bool wifi = false;
    bool voice = false;
    bool linuxGame = false;
    Endpoint addr;  ///< "seen": the address the server saw; invalid when malformed
    Endpoint local; ///< "punch": the sender's LAN address, when it says one
};

/// Datagrams longer than this are not parsed at all.
inline constexpr int kMaxPathDatagram = 1024;

PathDatagram parsePathDatagram(const QByteArray& bytes);

/// {"t":"punch","token"} for a match; with "local" for the probe (and the match punch of this
/// launcher, so that two players behind one router learn each other's LAN address).
QByteArray punchDatagram(const QString& token, const Endpoint& local = {});
QByteArray seenDatagram(const Endpoint& seen);
/// The match hello; "wifi", "voice" and "linux" are written only when true.
QByteArray matchHelloDatagram(const QString& matchId, int role, bool wifi, bool voice, bool linuxGame);
QByteArray probeHelloDatagram(const QString& probeId, int role);
/// "pp" and "pq": idKey is "match" or "probe".
QByteArray pingRequestDatagram(const char* idKey, const QString& id, qint64 ts);
QByteArray pingAnswerDatagram(const char* idKey, const QString& id, qint64 ts);

/// Where hellos go, in order: the LAN address first when both sides sit behind one router,
/// then the public address. lan receives the LAN candidate (invalid when there is none).
struct PeerCandidates
{
    QList<Endpoint> list;
    Endpoint lan;
    int publicPort = -1; ///< the opponent's public port, -1 when not named
    int localPort = -1;  ///< the opponent's LAN port, -1 when not named
};
PeerCandidates candidatesFrom(const msg::PeerAddresses& peer);

} // namespace kq::peer
