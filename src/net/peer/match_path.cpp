// SPDX-License-Identifier: MIT
#include "match_path.h"

#include "core/logs.h"
#include "core/steady_clock.h"
#include "platform/platform.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace kq {

using peer::DatagramKind;
using peer::Endpoint;

namespace {

/// Datagrams handled per read notification; the rest wait for the next turn of the event loop,
/// so a flood cannot hold the window.
constexpr int kMaxDatagramsPerRead = 256;

} // namespace

MatchPath::MatchPath(MatchPathHooks hooks, QObject* parent) : QObject(parent), m_hooks(std::move(hooks))
{
    // Each punch tick lasts kTickMs. The deadline, relay and ping limits below are all counted in
    // these ticks.
    m_punchTimer.setInterval(kTickMs);
    connect(&m_punchTimer, &QTimer::timeout, this, &MatchPath::punchTick);
}

MatchPath::~MatchPath()
{
    if (m_gameSocket)
        m_gameSocket->close();
}

qint64 MatchPath::clockMs() const
{
    // Returns milliseconds since open(). The nowMs hook, when set, replaces the steady clock.
    return (m_hooks.nowMs ? m_hooks.nowMs() : steadyMs()) - m_matchClockStart;
}

quint16 MatchPath::localPort() const
{
    return m_gameSocket ? m_gameSocket->localPort() : 0;
}

void MatchPath::setStatus(const QString& text)
{
    if (m_hooks.setStatus)
        m_hooks.setStatus(text);
}

bool MatchPath::bindSocket()
{
    if (m_gameSocket) {
        // Closed now, not when the event loop gets to the deletion: the port must be free for
        // the new socket (or the game) at once.
        m_gameSocket->close();
        m_gameSocket->deleteLater();
        m_gameSocket = nullptr;
    }
    m_gameSocket = new QUdpSocket(this);
    // Not shared: when the game (or anyone) holds the port, the bind must fail and say so.
    m_portBound = m_gameSocket->bind(QHostAddress::AnyIPv4, m_gamePort, QAbstractSocket::DontShareAddress);
    // readyRead is connected only on success. On failure the unbound socket stays in m_gameSocket,
    // and punchTick retries the bind.
    if (m_portBound)
        connect(m_gameSocket, &QUdpSocket::readyRead, this, &MatchPath::readGameSocket);
    return m_portBound;
}

void MatchPath::resolveServer()
{
    m_serverUdpAddress = peer::serverIpv4Of(m_hooks.serverHost ? m_hooks.serverHost() : QString());
    m_ownWifi = false;
    // Wi-Fi is checked only when the server address resolved and the hook exists. The local
    // address used toward the server picks the interface, and its result goes into every Hello.
    if (!m_serverUdpAddress.isNull() && m_hooks.interfaceIsWifi) {
        const std::string local = platform::localAddressToward(m_serverUdpAddress.toString().toStdString(), 7701);
        m_ownWifi = m_hooks.interfaceIsWifi(QString::fromStdString(local));
    }
}

void MatchPath::open(const msg::MatchRecord& match, bool queueLobby, int maxPing)
{
    m_matchId = match.matchId;
    m_token = match.token;
    m_myRole = match.role;
    // Same fallback as the probe: a port outside 1..65535 becomes 7701.
    m_udpPort = static_cast<quint16>(match.udpPort > 0 && match.udpPort <= 65535 ? match.udpPort : 7701);
    m_relayNow = match.relayNow;
    m_queueLobby = queueLobby;
    m_maxPing = maxPing;
    m_gamePort = m_hooks.gamePort ? m_hooks.gamePort() : 0;

    m_connecting = true;
    m_peerInfoReceived = false;
    m_peerHeard = false;
    m_relayRequested = false;
    // -1 means unknown. natFacts passes these values on to the NAT diagnosis.
    m_peerPublicPort = m_peerLocalPort = -1;
    m_myPublicPort = -1;
    m_bestPingMs = -1;
    m_pongCount = 0;
    m_pingReported = false;
    m_candidates.clear();
    m_lanCandidate = {};
    m_peer = {};
    m_matchClockStart = 0;
    // Zeroed first so that clockMs() returns the raw clock, which becomes the match's time origin.
    m_matchClockStart = clockMs();
    setStatus(QStringLiteral("Connecting to the opponent…"));

    // A failed bind is tolerated when gameHoldsPort reports that the game itself has the port.
    // Otherwise the match does not start, and didNotStart is called at once.
    if (!bindSocket() && !(m_hooks.gameHoldsPort && m_hooks.gameHoldsPort())) {
        trace(QStringLiteral("path: match %1, UDP port %2 in use").arg(m_matchId).arg(m_gamePort));
        m_punchTimer.stop();
        m_connecting = false;
        if (m_hooks.didNotStart)
            m_hooks.didNotStart(QStringLiteral("The game's UDP port is in use."));
        return;
    }
    resolveServer();
    // The punch is the same every time: built once, not on every tick (the LAN address asks the
    // system for its interfaces).
    const QString lan = m_hooks.localIp ? m_hooks.localIp() : QString();
    m_punch = peer::punchDatagram(m_token, peer::endpointFrom(lan, m_gamePort));
    m_punchTicks = m_sendTicks = m_peerTicks = 0;
    m_pingTicks = 0;
    trace(QStringLiteral("path: match %1 opened on port %2, server %3:%4")
              .arg(m_matchId)
              .arg(m_gamePort)
              .arg(m_serverUdpAddress.toString())
              .arg(m_udpPort));
    if (m_timerDriven)
        m_punchTimer.start();
}

void MatchPath::onPeer(const msg::Peer& message)
{
    // Only addresses for the match being connected are taken. Messages arriving after close() or
    // for another match are dropped.
    if (!m_connecting || message.matchId.isEmpty() || message.matchId != m_matchId)
        return;
    m_peerInfoReceived = true;
    const peer::PeerCandidates c = peer::candidatesFrom(message.addresses);
    m_peerPublicPort = c.publicPort;
    m_peerLocalPort = c.localPort;
    // The LAN candidate is kept apart so that a later Hello from it can move the peer onto the
    // local network.
    m_candidates = c.list;
    m_lanCandidate = c.lan;
    QStringList shown;
    for (const Endpoint& e : m_candidates)
        shown.append(e.toString());
    trace(QStringLiteral("path: peer candidates %1%2")
              .arg(shown.join(QStringLiteral(", ")), message.addresses.sameNat ? QStringLiteral(" (same router)")
                                                                               : QString()));
    setStatus(QStringLiteral("Punching through…"));
}

void MatchPath::close()
{
    m_punchTimer.stop();
    if (m_gameSocket) {
        m_gameSocket->close();
        m_gameSocket->deleteLater();
        m_gameSocket = nullptr;
    }
    m_portBound = false;
    // close() may be called more than once; only the call that ends an open path traces.
    const bool wasOpen = m_connecting;
    m_connecting = false;
    m_peerHeard = false;
    m_candidates.clear();
    if (wasOpen)
        trace(QStringLiteral("path: closed"));
}

void MatchPath::send(const QByteArray& bytes, const Endpoint& to)
{
    // Nothing is sent while the bind has failed, even though a socket object exists.
    if (m_gameSocket && m_portBound && to.isValid())
        m_gameSocket->writeDatagram(bytes, to.address, to.port);
}

void MatchPath::sendPeer(const QByteArray& bytes)
{
    // Once relay is in use, every peer datagram goes through relaySend. While relayReady reports
    // not ready, the datagram is dropped, not queued.
    if (relayInUse()) {
        if (m_hooks.relaySend && (!m_hooks.relayReady || m_hooks.relayReady()))
            m_hooks.relaySend(bytes);
        return;
    }
    send(bytes, m_peer);
}

void MatchPath::punchTick()
{
    if (!m_connecting)
        return;
    ++m_punchTicks;
    // The deadline applies only until the ping is reported. After that the tick keeps sending
    // Hellos and never gives up.
    if (m_punchTicks > kDeadlineTicks && !m_pingReported) {
        QString reason = QStringLiteral("The game's UDP port is in use.");
        // Without a bound port the reason stays "port in use". With a bound port, the NAT
        // diagnosis and any relay refusal text explain the failure.
        if (m_portBound) {
            reason = natDiagnosis();
            if (m_hooks.relayRefusal)
                reason += m_hooks.relayRefusal();
        }
        trace(QStringLiteral("path: no path after 15 s: %1").arg(reason));
        m_punchTimer.stop();
        // The server learns at once that this pairing cannot be played, instead of waiting.
        if (m_portBound && m_hooks.report) {
            msg::PingReport failed;
            failed.matchId = m_matchId;
            failed.ms = m_bestPingMs > 0 ? m_bestPingMs : 0;
            failed.ok = false;
            m_pingReported = true;
            m_hooks.report(failed);
        }
        if (m_hooks.didNotStart)
            m_hooks.didNotStart(reason);
        return;
    }
    // While a go is pending, the tick still counts toward the deadline but sends nothing.
    if (m_hooks.goPending && m_hooks.goPending())
        return;
    // A port that failed to bind is retried on every tick until it binds.
    if (!m_portBound && !bindSocket())
        return;
    ++m_sendTicks;
    // m_peerTicks counts only from the arrival of the peer's addresses.
    if (m_peerInfoReceived)
        ++m_peerTicks;

    if (!m_peerHeard && !m_relayRequested) {
        // Without relayNow, relay is asked for after 50 ticks with addresses or 100 ticks in all;
        // with relayNow, after 15 or 50. If requestRelay returns false, it is asked again on the
        // next tick.
        const int peerLimit = m_relayNow ? 15 : 50;
        const int sendLimit = m_relayNow ? 50 : 100;
        if ((m_hooks.forceRelay || m_peerTicks >= peerLimit || m_sendTicks >= sendLimit) && m_hooks.requestRelay &&
            m_hooks.requestRelay()) {
            m_relayRequested = true;
            // Capping m_punchTicks at kRelayCapTicks pulls the deadline count back, so the relay
            // gets ticks of its own before the match is given up.
            m_punchTicks = std::min(m_punchTicks, kRelayCapTicks);
        }
    }

    // Punches go to the server on odd ticks until the peer's addresses arrive, and never while
    // relaying.
    if (!m_peerInfoReceived && !relayInUse() && (m_punchTicks % 2) == 1)
        send(m_punch, {m_serverUdpAddress, m_udpPort});

    // The Hello carries our role, Wi-Fi state, voice state and linuxGame flag. The other side
    // passes these to its opponentHeard hook.
    const QByteArray hello = peer::matchHelloDatagram(m_matchId, m_myRole, m_ownWifi,
                                                      m_hooks.voiceOn && m_hooks.voiceOn(), m_hooks.linuxGame);
    if (relayInUse()) {
        if (m_hooks.relaySend && (!m_hooks.relayReady || m_hooks.relayReady()))
            m_hooks.relaySend(hello);
    } else {
        for (const Endpoint& candidate : std::as_const(m_candidates))
            send(hello, candidate);
    }

    // One ping goes out per tick. The report is sent once kPongsWanted answers have come or
    // kPingTicks ticks have passed, and m_pingReported stops any second report.
    if (m_peerHeard && !m_pingReported) {
        sendPeer(peer::pingRequestDatagram("match", m_matchId, clockMs()));
        if (m_pongCount >= kPongsWanted || ++m_pingTicks > kPingTicks)
            reportPing();
    }
}

void MatchPath::reportPing()
{
    m_pingReported = true;
    msg::PingReport report;
    report.matchId = m_matchId;
    // 0 stands for "not measured"; a measured 0 ms is reported the same way.
    report.ms = m_bestPingMs > 0 ? m_bestPingMs : 0;
    // Only a measured ping above the limit of a queue search refuses the match.
    report.ok = !(m_queueLobby && m_maxPing != 0 && m_bestPingMs > m_maxPing);
    trace(QStringLiteral("path: ping %1 ms over %2 answers, reported (%3)")
              .arg(m_bestPingMs)
              .arg(m_pongCount)
              .arg(report.ok ? QStringLiteral("ok") : QStringLiteral("above the limit")));
    if (m_hooks.report)
        m_hooks.report(report);
    // The status shows the best round trip, or "Connected" when no answer came back before the
    // report.
    setStatus(m_bestPingMs < 0 ? QStringLiteral("Connected") : QStringLiteral("Ping %1 ms").arg(m_bestPingMs));
}

void MatchPath::readGameSocket()
{
    for (int n = 0; m_gameSocket && m_gameSocket->hasPendingDatagrams(); ++n) {
        if (n == kMaxDatagramsPerRead) {
            // The remaining datagrams are handled on a queued call to this method.
            QMetaObject::invokeMethod(this, &MatchPath::readGameSocket, Qt::QueuedConnection);
            return;
        }
        // One byte over the limit lets the parser see an oversized datagram as too long rather
        // than as a cut-off valid one.
        const QNetworkDatagram datagram = m_gameSocket->receiveDatagram(peer::kMaxPathDatagram + 1);
        if (!datagram.isValid() || datagram.senderPort() <= 0)
            continue;
        handle(peer::parsePathDatagram(datagram.data()), peer::plainIpv4(datagram.senderAddress()),
               static_cast<quint16>(datagram.senderPort()));
    }
}

void MatchPath::handle(const peer::PathDatagram& d, const QHostAddress& from, quint16 fromPort)
{
    switch (d.kind) {
    case DatagramKind::Seen:
        // Only the server knows where our punches came from; anyone else could steer the
        // diagnosis.
        if (m_serverUdpAddress.isNull() || from != m_serverUdpAddress || fromPort != m_udpPort)
            return;
        // Only the first Seen is traced; later ones just update our public address.
        if (m_myPublicPort < 0)
            trace(QStringLiteral("path: the server saw us at %1").arg(d.addr.toString()));
        m_myPublicPort = d.addr.port;
        m_myPublicIp = d.addr.address.toString();
        return;
    case DatagramKind::Hello: {
        // While relaying, or when relay is forced, direct Hellos are ignored and never open a
        // direct path.
        if (relayInUse() || m_hooks.forceRelay)
            return;
        // Hellos for another match, or carrying our own role, such as our own echoed back, are
        // dropped.
        if (d.match.isEmpty() || d.match != m_matchId || d.role == m_myRole)
            return;
        const Endpoint sender{from, fromPort};
        if (!m_peerHeard) {
            // Once the server named the candidates, only their addresses may open the path
            // (any port: a router may have changed it).
            if (m_peerInfoReceived) {
                const bool fromCandidate = std::any_of(m_candidates.cbegin(), m_candidates.cend(),
                                                       [&from](const Endpoint& c) { return c.address == from; });
                if (!fromCandidate)
                    return;
            }
            m_peerHeard = true;
            // The ping window counts from the moment the peer is first heard.
            m_pingTicks = 0;
            m_peer = sender;
            trace(QStringLiteral("path: opponent heard from %1 after %2 ms").arg(sender.toString()).arg(clockMs()));
            if (m_hooks.opponentHeard)
                m_hooks.opponentHeard(d.wifi, d.voice, d.linuxGame);
            return;
        }
        const bool goPending = m_hooks.goPending && m_hooks.goPending();
        // After the first Hello, only a Hello from the exact LAN endpoint can move the peer, and
        // only when no go is pending. Any other sender leaves m_peer unchanged.
        if (!goPending && m_lanCandidate.isValid() && sender == m_lanCandidate &&
            m_peer.address != m_lanCandidate.address) {
            trace(QStringLiteral("path: switched to the LAN address %1").arg(sender.toString()));
            m_peer = sender;
        }
        return;
    }
    case DatagramKind::PingRequest:
        // Requests are answered to the sending endpoint, not m_peer. So the other side can measure
        // its round trip even before its Hello has been accepted here.
        if (!d.match.isEmpty() && d.match == m_matchId)
            send(peer::pingAnswerDatagram("match", d.match, d.ts), {from, fromPort});
        return;
    case DatagramKind::PingAnswer: {
        if (d.match.isEmpty() || d.match != m_matchId)
            return;
        // The answer echoes our own send time. Negative round trips are skipped, and the best
        // value is capped at 1,000,000 ms.
        const qint64 rtt = clockMs() - d.ts;
        if (rtt >= 0 && (m_bestPingMs < 0 || rtt < m_bestPingMs))
            m_bestPingMs = static_cast<int>(std::min<qint64>(rtt, 1'000'000));
        // Every answer counts toward kPongsWanted, duplicates and slower ones included.
        ++m_pongCount;
        return;
    }
    // Punch datagrams received here are ignored, as are unparseable ones.
    case DatagramKind::Punch:
    case DatagramKind::Unknown:
        return;
    }
}

peer::NatFacts MatchPath::natFacts() const
{
    peer::NatFacts f;
    f.gamePort = m_gamePort;
    f.myPublicPort = m_myPublicPort;
    f.myPublicIp = m_myPublicIp;
    f.peerInfoReceived = m_peerInfoReceived;
    f.peerPublicPort = m_peerPublicPort;
    f.peerLocalPort = m_peerLocalPort;
    // Without a router hook, the router field keeps its default.
    if (m_hooks.router)
        f.router = m_hooks.router();
    return f;
}

QString MatchPath::natDiagnosis() const
{
    return peer::natDiagnosis(natFacts());
}

} // namespace kq
