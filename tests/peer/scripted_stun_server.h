// SPDX-License-Identifier: MIT
// A scripted STUN/TURN responder on loopback for the relay client's tests: it records every
// datagram it receives and answers only as the test tells it (challenge, error, success, from
// another port, or nothing at all).
#pragma once

#include "net/peer/stun_codec.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QUdpSocket>
#include <functional>
#include <optional>

namespace kq::test {

class ScriptedStunServer : public QObject
{
public:
    struct Received
    {
        QByteArray datagram;
        std::optional<stun::Message> message; ///< set for STUN messages
        QHostAddress from;
        quint16 fromPort = 0;
        quint16 toPort = 0; ///< the port of this server it arrived at
    };

    /// Listens on address:port (0 picks one) and, when asked, on a second port to answer from.
    explicit ScriptedStunServer(quint16 port = 0, const QHostAddress& address = QHostAddress::LocalHost);

    bool listening() const { return m_socket.state() == QAbstractSocket::BoundState; }
    quint16 port() const { return m_socket.localPort(); }

    /// Every datagram received, in order, and every datagram sent.
    QList<Received> received;
    QList<QByteArray> sent;
    /// Called for each STUN request; without it the server stays silent.
    std::function<void(const Received&)> onRequest;

    /// The STUN requests received with a method.
    QList<Received> requests(quint16 method) const;
    int count(quint16 method) const { return static_cast<int>(requests(method).size()); }

    /// Answers a request: from the listening port, or from the second port.
    void reply(const Received& to, const QByteArray& datagram);
    void replyFromOtherPort(const Received& to, const QByteArray& datagram);
    quint16 otherPort();
    /// Sends any datagram to the client that sent the last request.
    void sendToClient(const QByteArray& datagram);

    /// Answers built for a request.
    static QByteArray success(const Received& to, const QByteArray& attributes = {});
    static QByteArray error(const Received& to, int code, const QByteArray& reason,
                            const std::optional<QByteArray>& realm = std::nullopt,
                            const std::optional<QByteArray>& nonce = std::nullopt);
    /// A success to an Allocate with the relayed address.
    static QByteArray allocated(const Received& to, quint32 ipv4, quint16 port);

    /// A well-behaved TURN server with long-term credentials: 401 with realm and nonce to a
    /// request without a valid MESSAGE-INTEGRITY, success with the relayed address otherwise.
    void serveTurn(const QByteArray& username, const QByteArray& password, const QByteArray& realm,
                   const QByteArray& nonce, quint32 relayedIpv4 = 0x7F000001, quint16 relayedPort = 50000);

private:
    void readPending(QUdpSocket& socket);
    void write(QUdpSocket& socket, const QByteArray& datagram, const QHostAddress& to, quint16 port);

    QUdpSocket m_socket;
    QUdpSocket m_other;
    QHostAddress m_address;
    QHostAddress m_lastClient;
    quint16 m_lastClientPort = 0;
};

} // namespace kq::test
