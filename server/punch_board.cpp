// SPDX-License-Identifier: MIT
#include "punch_board.h"

#include "client_connection.h"
#include "matchmaker.h"
#include "net/lobby/line_framing.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <algorithm>
#include <chrono>

namespace kq::server {

namespace {
// Turns UDP punch datagrams into address exchanges between the two sides of a matchmaker pairing
// or of a lobby ping probe. receive() checks size, JSON shape and token, finds the owning match
// (through the Matchmaker) or probe (through m_probeTokens), and hands the sender's address to
// punchMatch or punchProbe. Those record the side with note() and use news() to tell each side the
// other's addresses once both have punched, and again only when something changed. startProbe and
// stopProbe keep m_probes and m_probeTokens in step, and prune, run by a timer and before probe
// starts and stats, drops expired probes, probes with a deleted connection, and matches the
// Matchmaker no longer has.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// QPointer turns null once the connection is deleted; a connection that is still alive but closing
// is also treated as gone, so nothing is sent to it.
ClientConnection* live(const QPointer<ClientConnection>& link)
{
    ClientConnection* c = link.data();
    return c && !c->closing() ? c : nullptr;
}

/// Canonical dotted IPv4 text only ("010.1.1.1", names and IPv6 are not addresses here).
bool isIpv4Text(const QString& text)
{
    // Fifteen characters is the longest dotted IPv4 text, so longer input is rejected before any
    // parsing.
    if (text.isEmpty() || text.size() > 15)
        return false;
    QHostAddress address;
    // The round-trip comparison rejects anything QHostAddress accepts in a non-canonical spelling,
    // such as a leading zero.
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol &&
           address.toString() == text;
}

msg::AddressPair pairOf(const UdpEndpoint& e)
{
    // An invalid endpoint becomes an empty pair, which the codec leaves out; withAddresses then
    // puts [] in its place.
    return e.isValid() ? msg::AddressPair{e.ip, e.port} : msg::AddressPair{};
}

/// The codec leaves an unknown address out; launchers are told [] so the field is always there.
template <class Record> QJsonObject withAddresses(const Record& record)
{
    QJsonObject o = encodeForLauncher(record);
    for (const QLatin1String key : {QLatin1String("public"), QLatin1String("local")}) {
        if (!o.contains(key))
            o.insert(key, QJsonArray{});
    }
    return o;
}

constexpr int kPruneIntervalMs = 5000;
} // namespace

std::optional<UdpEndpoint> readLocalAddress(const QJsonValue& value)
{
    const QJsonArray pair = value.toArray();
    // Both the shape and the element types are checked before anything is converted: exactly a
    // string followed by a number.
    if (!value.isArray() || pair.size() != 2 || !pair.at(0).isString() || !pair.at(1).isDouble())
        return std::nullopt;
    const double port = pair.at(1).toDouble();
    const QString ip = pair.at(0).toString();
    // The round trip through int rejects fractions, so 80.5 fails; 0 and 65536 fail the range
    // check.
    if (port != static_cast<double>(static_cast<int>(port)) || port < 1 || port > 65535 || !isIpv4Text(ip))
        return std::nullopt;
    return UdpEndpoint{ip, static_cast<int>(port)};
}

// Matches end through the Matchmaker's pairingEnded signal; the timer catches probes that expire
// without being stopped.
PunchBoard::PunchBoard(Matchmaker& matchmaker, std::function<quint16()> udpPort, QObject* parent)
    : QObject(parent), m_matchmaker(matchmaker), m_udpPort(std::move(udpPort)), m_clock(steadyMs)
{
    connect(&m_matchmaker, &Matchmaker::pairingEnded, this, &PunchBoard::forgetMatch);
    connect(&m_pruneTimer, &QTimer::timeout, this, &PunchBoard::prune);
    m_pruneTimer.start(kPruneIntervalMs);
}

PunchBoard::~PunchBoard() = default;

PunchBoard::Outcome PunchBoard::receive(const QByteArray& datagram, const QHostAddress& sender, quint16 port)
{
    // Counted before any check, so received covers every datagram that reached the board,
    // including bad ones.
    ++m_counters.received;
    Outcome outcome;
    // Too big to be a punch: not even parsed.
    if (datagram.size() > kMaxPunchBytes) {
        ++m_counters.bad;
        return outcome;
    }
    const QJsonObject message = decodeLine(datagram);
    if (message.isEmpty()) {
        ++m_counters.bad;
        return outcome;
    }
    // Set before the punch checks so that a well-formed JSON object that is not a valid punch
    // still shows in the transcript.
    outcome.message = message;
    const QJsonValue token = message.value(QLatin1String("token"));
    if (message.value(QLatin1String("t")) != QJsonValue(QLatin1String("punch")) || !token.isString() ||
        token.toString().isEmpty() || token.toString().size() > kMaxTokenChars ||
        sender.protocol() != QAbstractSocket::IPv4Protocol || port == 0) {
        ++m_counters.bad;
        return outcome;
    }
    // The address the datagram arrived from is the side's public address, as any NAT in between
    // rewrote it.
    const UdpEndpoint from{sender.toString(), port};
    // A malformed "local" is left out; the punch still counts.
    const std::optional<UdpEndpoint> local = readLocalAddress(message.value(QLatin1String("local")));
    const QString key = token.toString();
    if (const std::optional<std::pair<QString, int>> seat = m_matchmaker.tokenOwner(key)) {
        // Seats are numbered from 1 while sides are indexed from 0, so seat 2 becomes slot 1.
        punchMatch(seat->first, seat->second - 1, from, local);
    } else if (const auto probe = m_probeTokens.constFind(key); probe != m_probeTokens.constEnd()) {
        const auto it = m_probes.constFind(probe->first);
        // An expired probe keeps its tokens until prune runs; until then its punches count as
        // unknown and change nothing.
        if (it == m_probes.constEnd() || now() >= it->expiresMs) {
            ++m_counters.unknownToken;
            return outcome;
        }
        punchProbe(probe->first, probe->second, from, local);
    } else {
        ++m_counters.unknownToken;
        return outcome;
    }
    ++m_counters.seen;
    outcome.reply = QJsonObject{{QStringLiteral("t"), QStringLiteral("seen")},
                                {QStringLiteral("addr"), QJsonArray{from.ip, from.port}}};
    return outcome;
}

bool PunchBoard::note(Side& side, const UdpEndpoint& publicAddress, const std::optional<UdpEndpoint>& local)
{
    // Keeps the prior state for comparison; when a punch carries no local address, the one from an
    // earlier punch stays.
    const Side before = side;
    side.punched = true;
    side.publicAddress = publicAddress;
    if (local)
        side.localAddress = *local;
    // True on a side's first punch or on any change of address; an identical repeat returns false,
    // so no peer messages are sent again.
    return !before.punched || before.publicAddress != side.publicAddress || before.localAddress != side.localAddress;
}

std::optional<PunchBoard::Told> PunchBoard::news(Meeting& meeting, int i)
{
    const Side& other = meeting.sides[1 - i];
    const Side& own = meeting.sides[i];
    if (!other.punched || !own.punched)
        return std::nullopt;
    Told now;
    now.sent = true;
    now.publicAddress = other.publicAddress;
    now.localAddress = other.localAddress;
    // Equal public IPs mean both sides sit behind the same NAT, where their LAN addresses are the
    // likely path.
    now.sameNat = own.publicAddress.ip == other.publicAddress.ip;
    // A fresh Told always has sent set, so the first comparison against the default-constructed
    // entry always differs.
    if (meeting.told[i] == now)
        return std::nullopt;
    meeting.told[i] = now;
    return now;
}

void PunchBoard::punchMatch(const QString& matchId, int slot, const UdpEndpoint& from,
                            const std::optional<UdpEndpoint>& local)
{
    // operator[] creates the meeting on the match's first punch; forgetMatch or prune removes it.
    Meeting& meeting = m_matches[matchId];
    if (!note(meeting.sides[slot], from, local))
        return;
    for (int i = 0; i < 2; ++i) {
        const std::optional<Told> told = news(meeting, i);
        if (!told)
            continue;
        ClientConnection* c = m_matchmaker.seatConnection(matchId, i + 1);
        if (!c)
            continue;
        ++m_counters.peers;
        c->sendObject(withAddresses(
            msg::Peer{matchId, {pairOf(told->publicAddress), pairOf(told->localAddress), told->sameNat}}));
    }
}

void PunchBoard::punchProbe(const QString& probeId, int slot, const UdpEndpoint& from,
                            const std::optional<UdpEndpoint>& local)
{
    Probe& probe = m_probes[probeId];
    if (!note(probe.meeting.sides[slot], from, local))
        return;
    for (int i = 0; i < 2; ++i) {
        const std::optional<Told> told = news(probe.meeting, i);
        if (!told)
            continue;
        // Probe sides are reached through their stored connections and skipped once those are
        // closing or deleted.
        ClientConnection* c = live(probe.links[i]);
        if (!c)
            continue;
        ++m_counters.peers;
        c->sendObject(withAddresses(
            msg::ProbePeer{probeId, {pairOf(told->publicAddress), pairOf(told->localAddress), told->sameNat}}));
    }
}

QString PunchBoard::startProbe(ClientConnection* a, ClientConnection* b)
{
    if (!a || !b || a == b || a->closing() || b->closing())
        return {};
    // Pruning first keeps expired probes from counting toward the per-connection limit.
    prune();
    // A player in many probes at once ends the oldest: the table stays small whatever a
    // lobby does.
    for (ClientConnection* c : {a, b}) {
        QList<std::pair<qint64, QString>> own;
        for (const Probe& p : std::as_const(m_probes)) {
            if (p.links[0] == c || p.links[1] == c)
                own.append({p.startedMs, p.id});
        }
        // Pairs sort by start time first, so the oldest probes come first in the list.
        std::sort(own.begin(), own.end());
        // With a limit of 8 and 8 probes already held, only index 0 is stopped, so the new probe
        // brings the count back to 8. A probe shared by a and b may be listed twice; the second
        // stopProbe finds nothing to remove.
        for (qsizetype i = 0; i + kProbesPerConnection <= own.size(); ++i)
            stopProbe(own.at(i).second);
    }
    Probe probe;
    do {
        // Drawn again until unused, so a new probe never replaces a live one.
        probe.id = randomHex(8);
    } while (m_probes.contains(probe.id));
    probe.links = {a, b};
    probe.startedMs = now();
    probe.expiresMs = probe.startedMs + kProbeLifetimeMs;
    for (int i = 0; i < 2; ++i) {
        do {
            probe.tokens[i] = randomHex(16);
        } while (m_probeTokens.contains(probe.tokens[i]));
        // Tokens must also be unique across all probes, since a punch is routed by token alone.
        m_probeTokens.insert(probe.tokens[i], {probe.id, i});
    }
    const QString id = probe.id;
    // The stored copy supplies the tokens below because probe was moved into the hash.
    const Probe& stored = *m_probes.insert(id, std::move(probe));
    for (int i = 0; i < 2; ++i) {
        msg::Probe message;
        message.id = id;
        message.token = stored.tokens[i];
        message.role = i + 1;
        message.udpPort = m_udpPort();
        (i == 0 ? a : b)->send(message);
    }
    return id;
}

void PunchBoard::stopProbe(const QString& id)
{
    // An unknown id does nothing. Removing the tokens makes later punches with them count as
    // unknown.
    const auto it = m_probes.find(id);
    if (it == m_probes.end())
        return;
    for (const QString& token : it->tokens)
        m_probeTokens.remove(token);
    m_probes.erase(it);
}

void PunchBoard::forgetMatch(const QString& matchId)
{
    m_matches.remove(matchId);
}

void PunchBoard::forgetConnection(ClientConnection* connection)
{
    QStringList ended;
    for (const Probe& p : std::as_const(m_probes)) {
        // A null link means that connection was already deleted, so such probes end here too.
        if (p.links[0] == connection || p.links[1] == connection || !p.links[0] || !p.links[1])
            ended << p.id;
    }
    for (const QString& id : ended)
        stopProbe(id);
}

void PunchBoard::prune()
{
    const qint64 t = now();
    QStringList ended;
    for (const Probe& p : std::as_const(m_probes)) {
        if (t >= p.expiresMs || !p.links[0] || !p.links[1])
            ended << p.id;
    }
    for (const QString& id : ended)
        stopProbe(id);
    // A pairing that ended without word (never expected) leaves no addresses behind either.
    QStringList gone;
    for (auto it = m_matches.cbegin(); it != m_matches.cend(); ++it) {
        // This covers matches whose end arrived without a pairingEnded signal.
        if (!m_matchmaker.hasPairing(it.key()))
            gone << it.key();
    }
    for (const QString& id : gone)
        m_matches.remove(id);
}

QJsonObject PunchBoard::stats()
{
    // Pruning first keeps expired probes and dead matches out of the reported table sizes.
    prune();
    return QJsonObject{{QStringLiteral("udp_in"), m_counters.received},
                       {QStringLiteral("udp_limited"), m_counters.limited},
                       {QStringLiteral("udp_bad"), m_counters.bad},
                       {QStringLiteral("udp_unknown_token"), m_counters.unknownToken},
                       {QStringLiteral("udp_seen"), m_counters.seen},
                       {QStringLiteral("udp_peer_sent"), m_counters.peers},
                       {QStringLiteral("probes"), liveProbes()},
                       {QStringLiteral("punched_matches"), matchesPunched()}};
}

QString PunchBoard::randomHex(int bytes)
{
    // Each byte becomes two hex characters, so 8 bytes give a 16-character id and 16 bytes a
    // 32-character token, within kMaxTokenChars.
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& b : raw)
        b = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

} // namespace kq::server
