// SPDX-License-Identifier: MIT
// A small client of a TURN relay server over UDP (IPv4): allocates a relayed address with
// long-term credentials, grants the peer a permission, binds one channel to it and then carries
// the peer's datagrams as ChannelData. Runs on the GUI thread; the owner sets the callbacks.
//
// The callbacks may stop the client, start it again or delete it: nothing of the client is
// touched after a callback that did so. Failures are reported once per start through onError
// with fixed texts, never synchronously from inside start(). Credentials appear in no log.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class QUdpSocket;

namespace kq {

class TurnClient : public QObject
{
public:
    /// Monotonic milliseconds; tests pass a clock they advance themselves.
    using Clock = std::function<qint64()>;

    /// The fixed channel number bound to the peer.
    static constexpr quint16 kChannel = 0x4000;
    static constexpr quint16 kDefaultPort = 3478;
    static constexpr int kTickMs = 100;
    static constexpr qint64 kRetransmitMs = 500;
    static constexpr int kMaxSends = 7;
    static constexpr qint64 kRefreshMs = 240000;
    static constexpr quint32 kLifetimeSeconds = 600;
    /// Every datagram counts its size plus the IPv4 and UDP headers.
    static constexpr qint64 kDatagramOverhead = 28;

    explicit TurnClient(QObject* parent = nullptr);
    explicit TurnClient(Clock clock, QObject* parent = nullptr);
    ~TurnClient() override;

    std::function<void()> onAllocated;
    std::function<void()> onChannelBound;
    std::function<void(const QByteArray&)> onData;
    std::function<void(const QString&)> onError;

    /// Begins a fresh allocation at host:port with the credentials the lobby server gave.
    void start(const QString& host, quint16 port, const QString& username, const QString& password);
    /// Sets the peer (the opponent's relayed address, taken as IPv4) and binds the channel to it
    /// as soon as the allocation exists.
    void setPeer(const QHostAddress& address, quint16 port);
    void setPeer(const QString& address, quint16 port);
    /// One ChannelData message to the peer once the channel is bound; dropped before.
    void send(QByteArrayView bytes);
    /// Ends everything; an allocation that was authenticated is released with a lifetime of 0.
    void stop();

    qint64 bytesSent() const { return m_bytesSent; }
    qint64 bytesReceived() const { return m_bytesReceived; }
    QHostAddress relayedAddress() const { return m_relayedAddress; }
    quint16 relayedPort() const { return m_relayedPort; }
    bool allocated() const { return m_allocated; }
    bool channelBound() const { return m_channelBound; }
    /// The TURN server's port in use (443 after the switch, or the port the answers came from).
    quint16 serverPort() const { return m_serverPort; }
    /// Whether a start is running (from start() until stop() or a failure).
    bool running() const { return m_running; }

    /// Retransmissions and refreshes; the timer calls it every 100 ms, tests after moving the clock.
    void retransmitTick();

private:
    struct Transaction
    {
        QByteArray id; ///< 12 random bytes
        quint16 method = 0;
        QByteArray attributes; ///< without the credential attributes
        int sends = 0;
        qint64 lastSend = 0;
        QByteArray sentRealm, sentNonce; ///< the credentials the last send carried
    };

    void beginAllocation(const QHostAddress& server);
    void onLookedUp(int generation, const QList<QHostAddress>& addresses);
    void failLater(const QString& text);
    void fail(const QString& text);
    qint64 now() const;
    static QByteArray newTransactionId();
    void sendRequest(quint16 method, const QByteArray& attributes);
    void transmit(Transaction& transaction);
    void sendDatagram(const QByteArray& datagram);
    bool peerSet() const;
    void renewPermissionAndChannel();
    void readDatagrams();
    void handleDatagram(const QByteArray& datagram, const QHostAddress& sender, quint16 senderPort);
    void handleAnswer(const QByteArray& datagram);

    Clock m_clock;
    QElapsedTimer m_elapsed;

    QUdpSocket* m_socket = nullptr; ///< deleted later: it may be the sender of the running call
    QHostAddress m_serverAddress;
    quint16 m_serverPort = kDefaultPort;
    QByteArray m_username, m_password;
    QByteArray m_realm, m_nonce;
    QByteArray m_key;
    QList<Transaction> m_pending;
    QTimer m_retryTimer;
    qint64 m_nextAllocationRefresh = 0;
    qint64 m_nextPermissionRefresh = 0;
    bool m_allocated = false;
    bool m_channelBound = false;
    bool m_failed = false;
    bool m_triedPort443 = false;
    quint16 m_lastSourcePort = 0;
    QHostAddress m_relayedAddress;
    quint16 m_relayedPort = 0;
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
    qint64 m_bytesSent = 0;
    qint64 m_bytesReceived = 0;

    bool m_running = false;
    int m_lookupId = -1;
    /// Counts starts and stops; work queued or looked up for an older one is dropped.
    int m_generation = 0;
};

} // namespace kq
