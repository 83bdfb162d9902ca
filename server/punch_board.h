// SPDX-License-Identifier: MIT
// The server's side of the direct path between two games. Each seat of a pairing and each side
// of a lobby ping probe holds a token; a "punch" datagram carrying it tells the server that
// side's public address (as the datagram arrived) and, optionally, its LAN address. Once both
// sides of a match or probe have punched, each side hears the other's addresses over its
// connection ("peer" or "probe_peer"), again whenever they change (a router that rebinds).
//
// Only punches with a live token are answered ("seen"): the port tells strangers nothing and
// cannot be used to bounce traffic. Every datagram costs a bounded amount of work (one size
// check, one parse of at most kMaxPunchBytes, one hash lookup) and unknown tokens leave nothing
// behind, so a flood grows no memory; the per-address limiter in front of the board caps the
// answers.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>
#include <optional>

namespace kq::server {

class ClientConnection;
class Matchmaker;

/// An IPv4 address and UDP port as a launcher is told them.
struct UdpEndpoint
{
    QString ip;
    int port = 0;

    bool isValid() const { return !ip.isEmpty() && port > 0; }
    bool operator==(const UdpEndpoint&) const = default;
};

class PunchBoard : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;

    static constexpr qsizetype kMaxPunchBytes = 512;
    static constexpr int kMaxTokenChars = 64;
    static constexpr qint64 kProbeLifetimeMs = 30000;
    /// Probes one connection may be part of at once; starting more ends its oldest.
    static constexpr int kProbesPerConnection = 8;

    /// Counters of what arrived, for the control channel's "stats".
    struct Counters
    {
        qint64 received = 0;     ///< datagrams read from the port
        qint64 limited = 0;      ///< dropped by the per-address limiter
        qint64 bad = 0;          ///< oversized, not a JSON object, not a punch, wrong field types
        qint64 unknownToken = 0; ///< a well-formed punch whose token is not live
        qint64 seen = 0;         ///< "seen" answers sent
        qint64 peers = 0;        ///< "peer" and "probe_peer" messages sent
    };

    /// What to do with one datagram: the answer to send back, if any.
    struct Outcome
    {
        std::optional<QJsonObject> message; ///< the datagram as read (for the transcript); none when not JSON
        std::optional<QJsonObject> reply;   ///< "seen" to the sender
    };

    /// udpPort is what "probe" names as the server's port.
    PunchBoard(Matchmaker& matchmaker, std::function<quint16()> udpPort, QObject* parent = nullptr);
    ~PunchBoard() override;

    /// Reads one datagram from sender:port (already through the limiter).
    Outcome receive(const QByteArray& datagram, const QHostAddress& sender, quint16 port);
    /// A datagram the limiter refused.
    void countLimited() { ++m_counters.limited; }

    /// Starts a ping probe between two players: each hears "probe" with its own token and role.
    /// Returns the probe id; empty when a or b is missing, the same, or closing.
    QString startProbe(ClientConnection* a, ClientConnection* b);
    /// Ends a probe (no message to anyone).
    void stopProbe(const QString& id);

    /// The pairing ended: its seats' addresses are forgotten.
    void forgetMatch(const QString& matchId);
    /// The connection closed: its probes end.
    void forgetConnection(ClientConnection* connection);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    const Counters& counters() const { return m_counters; }
    int liveProbes() const { return static_cast<int>(m_probes.size()); }
    int matchesPunched() const { return static_cast<int>(m_matches.size()); }
    /// The counters and table sizes for "stats" (expired probes are cleared first).
    QJsonObject stats();

private:
    struct Side
    {
        bool punched = false;
        UdpEndpoint publicAddress;
        UdpEndpoint localAddress;
    };
    /// What one side was last told about the other.
    struct Told
    {
        bool sent = false;
        UdpEndpoint publicAddress;
        UdpEndpoint localAddress;
        bool sameNat = false;
        bool operator==(const Told&) const = default;
    };
    struct Meeting
    {
        std::array<Side, 2> sides;
        std::array<Told, 2> told;
    };
    struct Probe
    {
        QString id;
        std::array<QPointer<ClientConnection>, 2> links;
        std::array<QString, 2> tokens;
        Meeting meeting;
        qint64 startedMs = 0;
        qint64 expiresMs = 0;
    };

    /// Records a punch of one side; true when something about it changed.
    static bool note(Side& side, const UdpEndpoint& publicAddress, const std::optional<UdpEndpoint>& local);
    /// Once both sides punched: what side i should now hear about the other, when it differs
    /// from what it heard last.
    static std::optional<Told> news(Meeting& meeting, int i);
    void punchMatch(const QString& matchId, int slot, const UdpEndpoint& from, const std::optional<UdpEndpoint>& local);
    void punchProbe(const QString& probeId, int slot, const UdpEndpoint& from, const std::optional<UdpEndpoint>& local);
    void prune();
    qint64 now() const { return m_clock(); }
    static QString randomHex(int bytes);

    Matchmaker& m_matchmaker;
    std::function<quint16()> m_udpPort;
    Clock m_clock;
    QTimer m_pruneTimer;
    Counters m_counters;
    QHash<QString, Meeting> m_matches;                  ///< match id -> its seats' addresses
    QHash<QString, Probe> m_probes;                     ///< probe id -> probe
    QHash<QString, std::pair<QString, int>> m_probeTokens; ///< token -> probe id, slot (0 or 1)
};

/// The address pair of a punch's "local" field: ["IPv4 text", port 1-65535]; none otherwise.
std::optional<UdpEndpoint> readLocalAddress(const QJsonValue& value);

} // namespace kq::server
