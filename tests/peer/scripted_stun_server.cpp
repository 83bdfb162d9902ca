// SPDX-License-Identifier: MIT
#include "scripted_stun_server.h"

#include <QNetworkDatagram>

namespace kq::test {

ScriptedStunServer::ScriptedStunServer(quint16 port, const QHostAddress& address)
    : m_address(address)
{
    // The bind result is not checked here; listening() reports it. Port 0 lets the system choose,
    // readable through port().
    m_socket.bind(address, port);
    // Both sockets feed the same reader, which sets Received.toPort from the socket that delivered
    // the datagram.
    connect(&m_socket, &QUdpSocket::readyRead, this, [this] { readPending(m_socket); });
    connect(&m_other, &QUdpSocket::readyRead, this, [this] { readPending(m_other); });
}

void ScriptedStunServer::readPending(QUdpSocket& socket)
{
    while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket.receiveDatagram();
        Received r;
        r.datagram = datagram.data();
        r.from = datagram.senderAddress();
        r.fromPort = static_cast<quint16>(datagram.senderPort());
        r.toPort = socket.localPort();
        // Only datagrams classified as STUN are parsed. Anything else is recorded with message
        // left empty.
        if (stun::classify(r.datagram) == stun::DatagramKind::Stun)
            r.message = stun::parseMessage(r.datagram);
        // The sender of any datagram, not only of a request, becomes the target of sendToClient().
        m_lastClient = r.from;
        m_lastClientPort = r.fromPort;
        received.append(r);
        // The datagram is appended first, so received already holds the request when onRequest
        // answers it. Only request-class messages reach the handler.
        if (r.message && stun::messageClass(r.message->type) == stun::MessageClass::Request && onRequest)
            onRequest(r);
    }
}

QList<ScriptedStunServer::Received> ScriptedStunServer::requests(quint16 method) const
{
    QList<Received> list;
    for (const Received& r : received) {
        // Compares the whole message type with the argument, not stun::messageMethod of it.
        if (r.message && r.message->type == method)
            list.append(r);
    }
    return list;
}

void ScriptedStunServer::write(QUdpSocket& socket, const QByteArray& datagram, const QHostAddress& to, quint16 port)
{
    sent.append(datagram);
    socket.writeDatagram(datagram, to, port);
}

void ScriptedStunServer::reply(const Received& to, const QByteArray& datagram)
{
    write(m_socket, datagram, to.from, to.fromPort);
}

quint16 ScriptedStunServer::otherPort()
{
    // Bound on first use to a system-chosen port on the same address, then reused, so every answer
    // from the other port leaves from one fixed port.
    if (m_other.state() != QAbstractSocket::BoundState)
        m_other.bind(m_address, 0);
    return m_other.localPort();
}

void ScriptedStunServer::replyFromOtherPort(const Received& to, const QByteArray& datagram)
{
    // Called only to make sure m_other is bound.
    otherPort();
    write(m_other, datagram, to.from, to.fromPort);
}

void ScriptedStunServer::sendToClient(const QByteArray& datagram)
{
    // Before any datagram has arrived, the target is a null address and port 0.
    write(m_socket, datagram, m_lastClient, m_lastClientPort);
}

QByteArray ScriptedStunServer::success(const Received& to, const QByteArray& attributes)
{
    // to.message must be set: the answer reuses its method and transaction ID. The header length
    // is just the size of the given attributes, with no integrity or fingerprint added.
    const quint16 method = stun::messageMethod(to.message->type);
    QByteArray answer = stun::header(stun::messageType(method, stun::MessageClass::Success),
                                     static_cast<quint16>(attributes.size()), to.message->transactionId);
    answer.append(attributes);
    return answer;
}

QByteArray ScriptedStunServer::error(const Received& to, int code, const QByteArray& reason,
                                     const std::optional<QByteArray>& realm, const std::optional<QByteArray>& nonce)
{
    QByteArray attributes;
    // Attributes go in the order ERROR-CODE, REALM, NONCE, and realm and nonce are left out when
    // absent.
    stun::appendAttribute(attributes, stun::ErrorCode, stun::errorCodeValue(code, reason));
    if (realm)
        stun::appendAttribute(attributes, stun::Realm, *realm);
    if (nonce)
        stun::appendAttribute(attributes, stun::Nonce, *nonce);
    const quint16 method = stun::messageMethod(to.message->type);
    QByteArray answer = stun::header(stun::messageType(method, stun::MessageClass::Error),
                                     static_cast<quint16>(attributes.size()), to.message->transactionId);
    answer.append(attributes);
    return answer;
}

QByteArray ScriptedStunServer::allocated(const Received& to, quint32 ipv4, quint16 port)
{
    QByteArray attributes;
    stun::appendAttribute(attributes, stun::XorRelayedAddress, stun::xorAddressValue(ipv4, port));
    // A fixed lifetime of 600 seconds in each Allocate answer.
    stun::appendAttribute(attributes, stun::Lifetime, stun::u32Value(600));
    return success(to, attributes);
}

void ScriptedStunServer::serveTurn(const QByteArray& username, const QByteArray& password, const QByteArray& realm,
                                   const QByteArray& nonce, quint32 relayedIpv4, quint16 relayedPort)
{
    // The long-term key is derived once here and captured by the handler, together with the realm,
    // nonce and relayed address it answers with.
    const QByteArray key = stun::longTermKey(username, realm, password);
    onRequest = [this, key, realm, nonce, relayedIpv4, relayedPort](const Received& r) {
        // A request without valid integrity under that key, or with any nonce other than the given
        // one, gets a 401 carrying realm and nonce. A first request sent without credentials is
        // answered the same way.
        if (!stun::verifyMessageIntegrity(r.datagram, key) || r.message->attribute(stun::Nonce) != nonce) {
            reply(r, error(r, 401, "Unauthorized", realm, nonce));
            return;
        }
        // Allocate gets the relayed address. Any other authenticated request gets a success with
        // no attributes.
        if (r.message->type == stun::Allocate)
            reply(r, allocated(r, relayedIpv4, relayedPort));
        else
            reply(r, success(r));
    };
}

} // namespace kq::test
