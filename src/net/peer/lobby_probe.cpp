// SPDX-License-Identifier: MIT
#include "lobby_probe.h"

#include "core/logs.h"
#include "core/steady_clock.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace kq {

using peer::DatagramKind;
using peer::Endpoint;

namespace {

// This caps the datagrams handled per readyRead. The rest are read on a queued call, so a flood
// cannot keep the event loop in this method.
constexpr int kMaxDatagramsPerRead = 256;

} // namespace

LobbyProbe::LobbyProbe(LobbyProbeHooks hooks, QObject* parent) : QObject(parent), m_hooks(std::move(hooks))
{
    // With 100 ms ticks and kLastTick = 120, a probe runs for about 12 s.
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &LobbyProbe::probeTick);
}

LobbyProbe::~LobbyProbe()
{
    if (m_socket)
        m_socket->close();
}

qint64 LobbyProbe::clockMs() const
{
    // Returns milliseconds since the probe started. The nowMs hook, when set, replaces the steady
    // clock.
    return (m_hooks.nowMs ? m_hooks.nowMs() : steadyMs()) - m_clockStart;
}

quint16 LobbyProbe::localPort() const
{
    return m_socket ? m_socket->localPort() : 0;
}

void LobbyProbe::changed()
{
    if (m_hooks.changed)
        m_hooks.changed();
}

QString LobbyProbe::resultText() const
{
    if (m_result == kMeasuring)
        return QStringLiteral("measuring ping…");
    if (m_result >= 0)
        return QStringLiteral("ping %1 ms").arg(m_result);
    // This text is reached for kFailed after a run. kNoProbe always comes with m_ran false, so it
    // gives the empty string.
    return m_ran ? QStringLiteral("ping not measured (no direct connection yet)") : QString();
}

void LobbyProbe::stopProbe(bool resetResult)
{
    m_timer.stop();
    if (m_socket) {
        // Closed at once: the match path binds the same port right after.
        m_socket->close();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    if (resetResult) {
        m_result = kNoProbe;
        m_ran = false;
    }
}

void LobbyProbe::startProbe(const msg::Probe& probe, bool allowed)
{
    // Any earlier probe is stopped and its result forgotten first. A refused start or a failed
    // bind therefore leaves kNoProbe and no text.
    stopProbe();
    m_result = kNoProbe;
    m_ran = false;
    if (!allowed || probe.id.isEmpty() || probe.token.isEmpty())
        return;
    m_id = probe.id;
    m_token = probe.token;
    m_role = probe.role;
    // A missing or out-of-range UDP port from the server falls back to 7701.
    m_serverPort = static_cast<quint16>(probe.udpPort > 0 && probe.udpPort <= 65535 ? probe.udpPort : 7701);

    // The probe binds the game's own port, so the round trip is measured between the players' game
    // ports. Without a gamePort hook, port 0 lets the system choose.
    const quint16 port = m_hooks.gamePort ? m_hooks.gamePort() : 0;
    m_socket = new QUdpSocket(this);
    // DontShareAddress makes the bind fail while the game or the match path holds the port. The
    // probe then simply does not run.
    if (!m_socket->bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress)) {
        trace(QStringLiteral("probe: UDP port %1 in use").arg(port));
        m_socket->deleteLater();
        m_socket = nullptr;
        return;
    }
    m_serverAddress = peer::serverIpv4Of(m_hooks.serverHost ? m_hooks.serverHost() : QString());
    const QString lan = m_hooks.localIp ? m_hooks.localIp() : QStringLiteral("127.0.0.1");
    m_punch = peer::punchDatagram(m_token, peer::endpointFrom(lan, port));
    m_candidates.clear();
    m_heard = false;
    m_peer = {};
    m_pongs = m_ticks = 0;
    m_result = kMeasuring;
    m_ran = true;
    // Zeroed first so that clockMs() returns the raw clock, which then becomes the new origin.
    m_clockStart = 0;
    m_clockStart = clockMs();
    connect(m_socket, &QUdpSocket::readyRead, this, &LobbyProbe::readProbeSocket);
    // With timer driving off, nothing ticks until probeTick is called from outside.
    if (m_timerDriven)
        m_timer.start();
    trace(QStringLiteral("probe: %1 started as role %2").arg(m_id).arg(m_role));
    changed();
}

void LobbyProbe::onProbePeer(const msg::ProbePeer& message)
{
    if (!m_socket || message.id.isEmpty() || message.id != m_id)
        return;
    // This replaces any earlier list. Once the list is non-empty, punches to the server stop and
    // only Hellos from these addresses are accepted.
    m_candidates = peer::candidatesFrom(message.addresses).list;
}

void LobbyProbe::send(const QByteArray& bytes, const Endpoint& to)
{
    if (m_socket && to.isValid())
        m_socket->writeDatagram(bytes, to.address, to.port);
}

void LobbyProbe::probeTick()
{
    if (!m_socket)
        return;
    // Tick 121 ends the probe. A result still kMeasuring becomes kFailed, while a measured ping is
    // kept.
    if (++m_ticks > kLastTick) {
        stopProbe();
        if (m_result < 0)
            m_result = kFailed;
        trace(QStringLiteral("probe: %1 ended, result %2").arg(m_id).arg(m_result));
        changed();
        return;
    }
    // Punches go to the server on odd ticks only (every 200 ms), and only until the candidates
    // arrive.
    if (m_candidates.isEmpty() && (m_ticks % 2) == 1)
        send(m_punch, {m_serverAddress, m_serverPort});
    const QByteArray hello = peer::probeHelloDatagram(m_id, m_role);
    for (const Endpoint& candidate : std::as_const(m_candidates))
        send(hello, candidate);
    // One ping request goes out per tick until six answers have come back.
    if (m_heard && m_pongs < 6)
        send(peer::pingRequestDatagram("probe", m_id, clockMs()), m_peer);
}

void LobbyProbe::readProbeSocket()
{
    for (int n = 0; m_socket && m_socket->hasPendingDatagrams(); ++n) {
        if (n == kMaxDatagramsPerRead) {
            // The remaining datagrams are read on a queued call to this method, after other events
            // have run.
            QMetaObject::invokeMethod(this, &LobbyProbe::readProbeSocket, Qt::QueuedConnection);
            return;
        }
        // Asking for one byte more than the largest valid datagram lets the parser tell an
        // oversized datagram from one that fits exactly.
        const QNetworkDatagram datagram = m_socket->receiveDatagram(peer::kMaxPathDatagram + 1);
        if (!datagram.isValid() || datagram.senderPort() <= 0)
            continue;
        const peer::PathDatagram d = peer::parsePathDatagram(datagram.data());
        // Datagrams of another probe, or with no probe id, are dropped.
        if (d.probe.isEmpty() || d.probe != m_id)
            continue;
        const Endpoint sender{peer::plainIpv4(datagram.senderAddress()), static_cast<quint16>(datagram.senderPort())};
        // Only the first Hello from the other role sets the peer. Later Hellos are ignored, so
        // m_peer never moves during a probe.
        if (d.kind == DatagramKind::Hello && d.role != m_role && !m_heard) {
            // Once the server named the candidates, only their addresses count.
            if (!m_candidates.isEmpty() &&
                std::none_of(m_candidates.cbegin(), m_candidates.cend(),
                             [&sender](const Endpoint& c) { return c.address == sender.address; }))
                continue;
            m_heard = true;
            m_peer = sender;
            trace(QStringLiteral("probe: %1 heard the other side at %2").arg(m_id, sender.toString()));
        } else if (d.kind == DatagramKind::PingAnswer) {
            // The answer carries back our own send time, so the round trip uses one clock.
            // Negative values are skipped, and the best value is capped at 1,000,000 ms to fit an
            // int.
            const qint64 rtt = clockMs() - d.ts;
            if (rtt >= 0 && (m_result < 0 || rtt < m_result))
                m_result = static_cast<int>(std::min<qint64>(rtt, 1'000'000));
            ++m_pongs;
            // The view is told on the first answer and again on the sixth, when pinging stops.
            if (m_pongs == 1 || m_pongs == 6)
                changed();
        } else if (d.kind == DatagramKind::PingRequest) {
            // Requests are answered to whichever endpoint sent them, with no role or peer check,
            // and their timestamp is echoed back.
            send(peer::pingAnswerDatagram("probe", m_id, d.ts), sender);
        }
    }
}

} // namespace kq
