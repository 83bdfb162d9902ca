// SPDX-License-Identifier: MIT
// The lobby ping probe: before two players in a lobby play, the server has them punch a path
// between their game ports with identifiers of its own ("probe", "probe_peer") and they measure
// the round trip over it. The result is only shown in the lobby; the socket lives until the
// 120th tick so that the other side can still be answered, and never while the match path is
// open on the same port.
#pragma once

#include "net/lobby/messages_peer.h"
#include "net/peer/path_datagram.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

#include <QUdpSocket>

namespace kq {

struct LobbyProbeHooks
{
    std::function<quint16()> gamePort;
    std::function<QString()> serverHost;
    std::function<QString()> localIp;
    std::function<qint64()> nowMs;
    std::function<void()> changed; ///< the lobby view shows the result
};

class LobbyProbe : public QObject
{
    Q_OBJECT
public:
    static constexpr int kNoProbe = -1;
    static constexpr int kMeasuring = -2;
    static constexpr int kFailed = -3;
    static constexpr int kLastTick = 120;

    explicit LobbyProbe(LobbyProbeHooks hooks, QObject* parent = nullptr);
    ~LobbyProbe() override;

    /// The server's "probe"; allowed says the player sits in a lobby and no match runs or connects.
    void startProbe(const msg::Probe& probe, bool allowed);
    void onProbePeer(const msg::ProbePeer& peer);
    void probeTick();
    /// Stops the probe and closes its socket at once; the result is kept unless reset.
    void stopProbe(bool resetResult = false);
    void setTimerDriven(bool on) { m_timerDriven = on; }

    /// -1 no probe, -2 measuring, -3 failed, otherwise the best round trip in ms.
    int probeResult() const { return m_result; }
    bool running() const { return m_socket != nullptr; }
    quint16 localPort() const;
    /// The lobby view's text for the result; empty while no probe ran.
    QString resultText() const;

private:
    void readProbeSocket();
    void send(const QByteArray& bytes, const peer::Endpoint& to);
    qint64 clockMs() const;
    void changed();

    LobbyProbeHooks m_hooks;
    QTimer m_timer;
    QUdpSocket* m_socket = nullptr;
    bool m_timerDriven = true;
    bool m_ran = false;

    QString m_id;
    QString m_token;
    QByteArray m_punch; ///< the punch datagram of this probe
    int m_role = 0;
    quint16 m_serverPort = 7701;
    QHostAddress m_serverAddress;
    QList<peer::Endpoint> m_candidates;
    bool m_heard = false;
    peer::Endpoint m_peer;
    int m_ticks = 0;
    int m_pongs = 0;
    qint64 m_clockStart = 0;
    int m_result = kNoProbe;
};

} // namespace kq
