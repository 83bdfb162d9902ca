// SPDX-License-Identifier: MIT
#include "client_connection.h"

#include "net/lobby/line_framing.h"
#include "transcript.h"

namespace kq::server {

ClientConnection::ClientConnection(quint64 id, std::shared_ptr<LinkHandle> link, const QHostAddress& peer,
                                   quint16 peerPort, bool tls, Transcript& transcript, QObject* parent)
    : QObject(parent), m_id(id), m_link(std::move(link)), m_tls(tls), m_peer(peer), m_peerPort(peerPort),
      m_transcript(transcript)
{
    // The JSON for the open event is built only when the transcript is recording.
    if (m_transcript.enabled())
        m_transcript.event(m_id, QStringLiteral("open"),
                           QJsonObject{{QStringLiteral("peer"), peerText()}, {QStringLiteral("tls"), m_tls}});
}

ClientConnection::~ClientConnection() = default;

QString ClientConnection::peerText() const
{
    return QStringLiteral("%1:%2").arg(m_peer.toString()).arg(m_peerPort);
}

bool ClientConnection::secure() const
{
    // A loopback peer counts as secure even without TLS.
    return m_tls || m_peer.isLoopback();
}

void ClientConnection::sendObject(const QJsonObject& message)
{
    // Once closing, outgoing messages are dropped before they reach the transcript.
    if (m_closing)
        return;
    if (m_transcript.enabled())
        m_transcript.message("out", m_id, message);
    // The link learns of a login change before the message that follows it is sent, so its
    // login-dependent limits already apply to that line.
    syncLogin();
    m_link->send(encodeLine(message));
}

// The caller encodes the line once for many connections; the object is passed as well only for the
// transcript.
void ClientConnection::sendEncoded(const QJsonObject& message, const QByteArray& line)
{
    if (m_closing)
        return;
    if (m_transcript.enabled())
        m_transcript.message("out", m_id, message);
    syncLogin();
    m_link->send(line);
}

void ClientConnection::greeted()
{
    m_link->setGreeted();
}

void ClientConnection::closeAfterFlush()
{
    if (m_closing)
        return;
    // Setting m_closing first turns later sends and repeated calls into no-ops. The closed signal
    // comes only once the link reports its end.
    m_closing = true;
    m_link->closeAfterFlush();
}

void ClientConnection::drop(const QString& reason)
{
    if (m_closedEmitted)
        return;
    // Unlike the messages, the drop event is passed to the transcript whether or not enabled() is
    // true.
    m_transcript.event(m_id, QStringLiteral("drop"), QJsonObject{{QStringLiteral("reason"), reason}});
    m_closing = true;
    m_link->abort();
    // Closes at once instead of waiting for the link's report; m_closedEmitted then turns a later
    // linkClosed into a no-op.
    onDisconnected();
}

void ClientConnection::deliver(const QJsonObject& message)
{
    if (m_closing)
        return;
    if (m_transcript.enabled())
        m_transcript.message("in", m_id, message);
    // The sync runs after the signal because the handler may log the session in or out.
    emit messageReceived(this, message);
    syncLogin();
}

void ClientConnection::deliverBadLine(const QByteArray& line)
{
    // Bad lines arriving after close began are not recorded.
    if (!m_closing && m_transcript.enabled())
        m_transcript.badLine(m_id, line);
}

void ClientConnection::tlsFailed(const QString& error)
{
    m_transcript.event(m_id, QStringLiteral("tls_error"), QJsonObject{{QStringLiteral("error"), error}});
}

void ClientConnection::linkClosed(const QString& reason)
{
    if (m_closedEmitted)
        return;
    // An empty reason means the peer left, so only the close event is recorded.
    if (!reason.isEmpty())
        m_transcript.event(m_id, QStringLiteral("drop"), QJsonObject{{QStringLiteral("reason"), reason}});
    onDisconnected();
}

void ClientConnection::syncLogin()
{
    const bool loggedIn = m_session.loggedIn();
    // The link is told only when the state actually changes.
    if (loggedIn == m_linkLoggedIn)
        return;
    m_linkLoggedIn = loggedIn;
    m_link->setLoggedIn(loggedIn);
}

void ClientConnection::onDisconnected()
{
    if (m_closedEmitted)
        return;
    // The guard makes closed fire exactly once. deleteLater keeps the object alive for the
    // receivers of closed during this call.
    m_closedEmitted = true;
    m_closing = true;
    m_transcript.event(m_id, QStringLiteral("close"));
    emit closed(this);
    deleteLater();
}

} // namespace kq::server
