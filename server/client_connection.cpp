// SPDX-License-Identifier: MIT
#include "client_connection.h"

#include "transcript.h"

#include <QSslSocket>

namespace kq::server {

namespace {
/// A reader that lets this much pile up unsent is not reading; it is dropped.
constexpr qint64 kMaxUnsentBytes = 8 * 1024 * 1024;

QHostAddress plainAddress(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4) : address;
}
} // namespace

ClientConnection::ClientConnection(quint64 id, QSslSocket* socket, bool tls, Transcript& transcript,
                                   int helloTimeoutMs, QObject* parent)
    : QObject(parent), m_id(id), m_socket(socket), m_tls(tls), m_peer(plainAddress(socket->peerAddress())),
      m_peerPort(socket->peerPort()), m_transcript(transcript)
{
    m_socket->setParent(this);
    connect(m_socket, &QIODevice::readyRead, this, &ClientConnection::readSocket);
    connect(m_socket, &QAbstractSocket::disconnected, this, &ClientConnection::onDisconnected);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::SslHandshakeFailedError)
            m_transcript.event(m_id, QStringLiteral("tls_error"),
                               QJsonObject{{QStringLiteral("error"), m_socket->errorString()}});
        // Errors other than a closed peer leave the socket connected; end it either way.
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->abort();
        onDisconnected();
    });
    m_helloTimer.setSingleShot(true);
    connect(&m_helloTimer, &QTimer::timeout, this, [this] { drop(QStringLiteral("no greeting in time")); });
    m_helloTimer.start(helloTimeoutMs);
    m_transcript.event(m_id, QStringLiteral("open"),
                       QJsonObject{{QStringLiteral("peer"), peerText()}, {QStringLiteral("tls"), m_tls}});
}

ClientConnection::~ClientConnection()
{
    disconnect(m_socket, nullptr, this, nullptr);
}

QString ClientConnection::peerText() const
{
    return QStringLiteral("%1:%2").arg(m_peer.toString()).arg(m_peerPort);
}

bool ClientConnection::secure() const
{
    return m_tls || m_peer.isLoopback();
}

void ClientConnection::sendObject(const QJsonObject& message)
{
    if (m_closing)
        return;
    m_transcript.message("out", m_id, message);
    m_socket->write(encodeLine(message));
    if (m_socket->bytesToWrite() > kMaxUnsentBytes)
        drop(QStringLiteral("not reading"));
}

void ClientConnection::greeted()
{
    m_helloTimer.stop();
}

void ClientConnection::closeAfterFlush()
{
    if (m_closing)
        return;
    m_closing = true;
    m_helloTimer.stop();
    m_socket->disconnectFromHost();
    // A peer that never takes the rest is not waited for.
    QTimer::singleShot(5000, this, [this] { m_socket->abort(); });
}

void ClientConnection::drop(const QString& reason)
{
    m_transcript.event(m_id, QStringLiteral("drop"), QJsonObject{{QStringLiteral("reason"), reason}});
    m_closing = true;
    m_helloTimer.stop();
    m_socket->abort();
    onDisconnected();
}

void ClientConnection::readSocket()
{
    if (m_closing) {
        m_socket->readAll();
        return;
    }
    if (!m_framer.feed(m_socket->readAll())) {
        drop(QStringLiteral("line over %1 bytes").arg(kMaxLineBytes));
        return;
    }
    while (!m_closing) {
        const std::optional<QByteArray> line = m_framer.takeLine();
        if (!line)
            break;
        const QJsonObject message = decodeLine(*line);
        if (message.isEmpty()) {
            if (!line->trimmed().isEmpty())
                m_transcript.badLine(m_id, *line);
            continue;
        }
        m_transcript.message("in", m_id, message);
        emit messageReceived(this, message);
    }
}

void ClientConnection::onDisconnected()
{
    if (m_closedEmitted)
        return;
    m_closedEmitted = true;
    m_closing = true;
    m_helloTimer.stop();
    m_transcript.event(m_id, QStringLiteral("close"));
    emit closed(this);
    deleteLater();
}

} // namespace kq::server
