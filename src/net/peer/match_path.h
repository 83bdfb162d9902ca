// SPDX-License-Identifier: MIT
// The match's UDP path between the two games, opened on "start" on the very port the game will
// use, so both home routers already hold a mapping for it when the game takes the port over.
// Every 100 ms the tick punches to the server's UDP port until the server names the opponent's
// candidates ("peer"), sends hellos to every candidate, and once the opponent was heard measures
// the round trip ("pp"/"pq") and reports it ("ping_report"), which the server's offer waits for.
// Without a report after 15 s the match does not start, with the NAT diagnosis as the reason.
//
// The relay plugs in through the hooks: it is asked for when no hello arrives in time, and while
// it carries the match, hellos and pings go through it instead of the candidates.
#pragma once

#include "net/lobby/messages_match.h"
#include "net/lobby/messages_peer.h"
#include "net/peer/nat_diagnosis.h"
#include "net/peer/path_datagram.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

#include <QUdpSocket>

namespace kq {

struct MatchPathHooks
{
    std::function<void(const msg::PingReport& report)> report; ///< to the server
    std::function<void(const QString& status)> setStatus;      ///< the match card's status line
    /// The opponent's first hello: its Wi-Fi, voice chat and Linux flags.
    std::function<void(bool wifi, bool voice, bool linuxGame)> opponentHeard;
    /// No path within the deadline, or the port was held: the match does not start.
    std::function<void(const QString& reason)> didNotStart;
    std::function<quint16()> gamePort;
    std::function<QString()> serverHost; ///< the lobby server's host as configured
    std::function<QString()> localIp;    ///< this PC's LAN address
    std::function<bool()> voiceOn;
    std::function<bool(const QString& localAddress)> interfaceIsWifi;
    /// The game is being parked for this match and still holds the port itself.
    std::function<bool()> gameHoldsPort;
    /// "go" arrived and the game start is pending: the tick sends nothing more.
    std::function<bool()> goPending;
    std::function<qint64()> nowMs; ///< monotonic milliseconds; the ping stamps' time base
    std::function<peer::RouterFacts()> router;
    bool linuxGame = false; ///< this launcher runs under Wine
    bool forceRelay = false; ///< "KQ_FORCE_RELAY"

    // The relay's seam: requestRelay asks for it and says whether it was asked (only when the
    // match allows the relay); relayInUse says it carries the match; relaySend hands it a hello
    // or ping; relayRefusal is the sentence appended to the diagnosis when the relay said no.
    std::function<bool()> requestRelay;
    std::function<bool()> relayInUse;
    std::function<bool()> relayReady;
    std::function<void(const QByteArray& datagram)> relaySend;
    std::function<QString()> relayRefusal;
};

class MatchPath : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTickMs = 100;
    static constexpr int kDeadlineTicks = 150;
    static constexpr int kRelayCapTicks = 100;
    static constexpr int kPingTicks = 30;
    static constexpr int kPongsWanted = 6;

    explicit MatchPath(MatchPathHooks hooks, QObject* parent = nullptr);
    ~MatchPath() override;

    /// Opens the path for a match ("start"); maxPing (0: any) applies to queue searches only.
    void open(const msg::MatchRecord& match, bool queueLobby, int maxPing);
    /// The server named the opponent's candidates.
    void onPeer(const msg::Peer& peer);
    /// Closes the socket at once (the port is free when this returns) and stops the tick.
    void close();
    /// One step of the path; the timer calls it every 100 ms, tests call it directly.
    void punchTick();
    /// Tests drive the ticks themselves.
    void setTimerDriven(bool on) { m_timerDriven = on; }

    bool isOpen() const { return m_connecting; }
    bool portBound() const { return m_portBound; }
    bool peerInfoReceived() const { return m_peerInfoReceived; }
    bool peerHeard() const { return m_peerHeard; }
    bool pingReported() const { return m_pingReported; }
    int bestPingMs() const { return m_bestPingMs; }
    int pongCount() const { return m_pongCount; }
    int punchTicks() const { return m_punchTicks; }
    /// Where the opponent was heard: the game's remote endpoint.
    peer::Endpoint peerEndpoint() const { return m_peer; }
    const QList<peer::Endpoint>& candidates() const { return m_candidates; }
    int myPublicPort() const { return m_myPublicPort; }
    QString myPublicIp() const { return m_myPublicIp; }
    bool ownWifi() const { return m_ownWifi; }
    quint16 localPort() const;

    /// Why the path failed, from what it learned about the two routers.
    QString natDiagnosis() const;
    /// The facts the diagnosis is made from (the search notice reads them too).
    peer::NatFacts natFacts() const;
    /// For the notice after an opponent left a paired match: the diagnosis when this side's
    /// public port was never learned or differs from the game port, else empty.
    QString portDiagnosis() const
    {
        return m_myPublicPort < 0 || m_myPublicPort != m_gamePort ? natDiagnosis() : QString();
    }

private:
    bool bindSocket();
    void readGameSocket();
    void handle(const peer::PathDatagram& d, const QHostAddress& from, quint16 fromPort);
    void send(const QByteArray& bytes, const peer::Endpoint& to);
    void sendPeer(const QByteArray& bytes);
    void reportPing();
    bool relayInUse() const { return m_hooks.relayInUse && m_hooks.relayInUse(); }
    qint64 clockMs() const;
    void setStatus(const QString& text);
    void resolveServer();

    MatchPathHooks m_hooks;
    QTimer m_punchTimer;
    QUdpSocket* m_gameSocket = nullptr;
    bool m_timerDriven = true;

    QString m_matchId;
    QString m_token;
    QByteArray m_punch; ///< the punch datagram of this match
    int m_myRole = 0;
    quint16 m_udpPort = 7701;
    bool m_relayNow = false;
    bool m_queueLobby = false;
    int m_maxPing = 0;

    quint16 m_gamePort = 0;
    bool m_portBound = false;
    int m_punchTicks = 0;
    int m_sendTicks = 0;
    int m_peerTicks = 0;
    int m_pingTicks = 0;
    bool m_connecting = false;
    bool m_peerInfoReceived = false;
    bool m_peerHeard = false;
    bool m_relayRequested = false;
    QList<peer::Endpoint> m_candidates;
    peer::Endpoint m_lanCandidate;
    peer::Endpoint m_peer;
    QHostAddress m_serverUdpAddress;
    int m_myPublicPort = -1;
    QString m_myPublicIp;
    int m_peerPublicPort = -1;
    int m_peerLocalPort = -1;
    qint64 m_matchClockStart = 0;
    int m_bestPingMs = -1;
    int m_pongCount = 0;
    bool m_pingReported = false;
    bool m_ownWifi = false;
};

} // namespace kq
