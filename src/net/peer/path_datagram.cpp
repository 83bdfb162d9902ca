// SPDX-License-Identifier: MIT
#include "path_datagram.h"

#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>

namespace kq::peer {

namespace {

// Longer ids and tokens are not truncated: shortText drops them to empty, and an empty id or token
// leaves the datagram's kind Unknown.
constexpr int kMaxIdLength = 64;
constexpr int kMaxTokenLength = 128;

QByteArray compact(const QJsonObject& o)
{
    // QJsonObject keeps its keys sorted, so the compact form has them in ascending order.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Empty both when the key is missing or not a string and when the text is longer than maxLength.
QString shortText(const QJsonObject& o, QLatin1String key, int maxLength)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        return {};
    const QString text = v.toString();
    return text.size() <= maxLength ? text : QString();
}

// Only a JSON true counts; the string "true" or the number 1 reads as false.
bool flag(const QJsonObject& o, QLatin1String key)
{
    const QJsonValue v = o.value(key);
    return v.isBool() && v.toBool();
}

/// An integer field; nullopt unless it is a whole JSON number inside [lo, hi].
std::optional<qint64> whole(const QJsonObject& o, QLatin1String key, qint64 lo, qint64 hi)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // Rejects non-finite values, fractions and out-of-range numbers alike: a role of 1.5 or 3
    // gives nullopt, which the parser stores as role 0.
    if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(lo) || d > static_cast<double>(hi))
        return std::nullopt;
    return static_cast<qint64>(d);
}

Endpoint endpointOf(const QJsonValue& value)
{
    const QJsonArray pair = value.toArray();
    if (!value.isArray() || pair.size() != 2 || !pair.at(0).isString() || !pair.at(1).isDouble())
        return {};
    const double port = pair.at(1).toDouble();
    // Checked as a double first: a huge number must not be converted to an integer at all.
    if (!std::isfinite(port) || port != std::floor(port) || port < 1 || port > 65535)
        return {};
    return endpointFrom(pair.at(0).toString(), static_cast<qint64>(port));
}

QJsonArray endpointJson(const Endpoint& e)
{
    // The port goes out as a JSON number so endpointOf on the other side reads it back through its
    // double checks.
    return QJsonArray{e.address.toString(), static_cast<int>(e.port)};
}

} // namespace

Endpoint endpointFrom(const QString& ip, qint64 port)
{
    if (port < 1 || port > 65535 || ip.size() > 15)
        return {};
    QHostAddress address;
    if (!address.setAddress(ip) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return {};
    // Only the dotted form: "1" or "0x7f.1" are not what a peer means by an address.
    if (address.toString() != ip)
        return {};
    return {address, static_cast<quint16>(port)};
}

// A literal of either family is never looked up by name; an IPv6 literal that is not IPv4-mapped
// yields a null address.
QHostAddress serverIpv4Of(const QString& host)
{
    QHostAddress literal;
    if (literal.setAddress(host)) {
        const QHostAddress plain = plainIpv4(literal);
        return plain.protocol() == QAbstractSocket::IPv4Protocol ? plain : QHostAddress();
    }
    if (host.isEmpty())
        return {};
    QHostAddress last;
    // The lookup blocks the caller; with IPv4 results A then B, the loop keeps B.
    for (const QHostAddress& a : QHostInfo::fromName(host).addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            last = a;
    }
    return last;
}

QHostAddress plainIpv4(const QHostAddress& address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : address;
}

PathDatagram parsePathDatagram(const QByteArray& bytes)
{
    PathDatagram d;
    // These cheap checks run before the JSON parser sees the bytes, so empty, oversized or
    // non-object input never reaches it.
    if (bytes.isEmpty() || bytes.size() > kMaxPathDatagram || bytes.front() != '{')
        return d;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return d;
    const QJsonObject o = doc.object();
    // A missing or non-string "t" reads as empty and matches no branch; match, probe, role and ts
    // are read for every kind before the branch.
    const QString t = o.value(QLatin1String("t")).toString();
    d.match = shortText(o, QLatin1String("match"), kMaxIdLength);
    d.probe = shortText(o, QLatin1String("probe"), kMaxIdLength);
    d.role = static_cast<int>(whole(o, QLatin1String("role"), 1, 2).value_or(0));
    // 2^52 stays below 2^53, so every accepted stamp is an integer a double holds exactly and the
    // conversion back to qint64 is exact.
    d.ts = whole(o, QLatin1String("ts"), 0, qint64(1) << 52).value_or(-1);
    if (t == QLatin1String("punch")) {
        d.token = shortText(o, QLatin1String("token"), kMaxTokenLength);
        d.local = endpointOf(o.value(QLatin1String("local")));
        // The token is required; "local" is optional and stays invalid when missing or malformed.
        if (!d.token.isEmpty())
            d.kind = DatagramKind::Punch;
    } else if (t == QLatin1String("seen")) {
        d.addr = endpointOf(o.value(QLatin1String("addr")));
        if (d.addr.isValid())
            d.kind = DatagramKind::Seen;
    } else if (t == QLatin1String("hi")) {
        d.wifi = flag(o, QLatin1String("wifi"));
        d.voice = flag(o, QLatin1String("voice"));
        d.linuxGame = flag(o, QLatin1String("linux"));
        // A hello needs role 1 or 2 and at least one id; its three flags default to false when
        // absent.
        if (d.role != 0 && (!d.match.isEmpty() || !d.probe.isEmpty()))
            d.kind = DatagramKind::Hello;
    } else if (t == QLatin1String("pp") || t == QLatin1String("pq")) {
        // Both ping kinds need a stamp (ts is -1 when absent or invalid) and an id, so an answer
        // can be matched to its request by its echoed ts.
        if (d.ts >= 0 && (!d.match.isEmpty() || !d.probe.isEmpty()))
            d.kind = t == QLatin1String("pp") ? DatagramKind::PingRequest : DatagramKind::PingAnswer;
    }
    return d;
}

QByteArray punchDatagram(const QString& token, const Endpoint& local)
{
    QJsonObject o{{QStringLiteral("t"), QStringLiteral("punch")}, {QStringLiteral("token"), token}};
    // An invalid local endpoint is left out entirely, so such a punch carries only "t" and
    // "token".
    if (local.isValid())
        o.insert(QStringLiteral("local"), endpointJson(local));
    return compact(o);
}

QByteArray seenDatagram(const Endpoint& seen)
{
    return compact({{QStringLiteral("t"), QStringLiteral("seen")}, {QStringLiteral("addr"), endpointJson(seen)}});
}

QByteArray matchHelloDatagram(const QString& matchId, int role, bool wifi, bool voice, bool linuxGame)
{
    QJsonObject o{{QStringLiteral("t"), QStringLiteral("hi")},
                  {QStringLiteral("match"), matchId},
                  {QStringLiteral("role"), role}};
    if (wifi)
        o.insert(QStringLiteral("wifi"), true);
    if (voice)
        o.insert(QStringLiteral("voice"), true);
    if (linuxGame)
        o.insert(QStringLiteral("linux"), true);
    return compact(o);
}

QByteArray probeHelloDatagram(const QString& probeId, int role)
{
    return compact({{QStringLiteral("t"), QStringLiteral("hi")},
                    {QStringLiteral("probe"), probeId},
                    {QStringLiteral("role"), role}});
}

QByteArray pingRequestDatagram(const char* idKey, const QString& id, qint64 ts)
{
    return compact({{QStringLiteral("t"), QStringLiteral("pp")},
                    {QLatin1String(idKey), id},
                    {QStringLiteral("ts"), static_cast<double>(ts)}});
}

QByteArray pingAnswerDatagram(const char* idKey, const QString& id, qint64 ts)
{
    return compact({{QStringLiteral("t"), QStringLiteral("pq")},
                    {QLatin1String(idKey), id},
                    {QStringLiteral("ts"), static_cast<double>(ts)}});
}

// Example: sameNat with a valid LAN address gives list [lan, pub]; without sameNat only pub is
// listed, though localPort is still filled; with both addresses invalid the list is empty and both
// ports stay -1.
PeerCandidates candidatesFrom(const msg::PeerAddresses& peer)
{
    PeerCandidates c;
    const Endpoint pub = endpointFrom(peer.publicAddress.ip, peer.publicAddress.port);
    const Endpoint lan = endpointFrom(peer.localAddress.ip, peer.localAddress.port);
    if (pub.isValid())
        c.publicPort = pub.port;
    if (lan.isValid())
        c.localPort = lan.port;
    if (peer.sameNat && lan.isValid()) {
        c.list.append(lan);
        c.lan = lan;
    }
    if (pub.isValid())
        c.list.append(pub);
    return c;
}

} // namespace kq::peer
