// SPDX-License-Identifier: MIT
// The owner thread's handle on one launcher's socket, which lives on a network thread. Every call
// is queued to that thread and returns at once; none blocks, none touches the socket directly.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QString>
#include <memory>

namespace kq::server {

class LinkHandle
{
public:
    virtual ~LinkHandle() = default;
    /// Queues one framed line.
    virtual void send(QByteArray line) = 0;
    /// Sends what is queued, then closes (a reader that does not take it is cut after a while).
    virtual void closeAfterFlush() = 0;
    /// Closes at once.
    virtual void abort() = 0;
    /// The launcher greeted: no greeting deadline any more, and it hears broadcasts.
    virtual void setGreeted() = 0;
    /// Logged in: the larger line limit and no idle deadline.
    virtual void setLoggedIn(bool loggedIn) = 0;
};

/// What the network threads report to the owner thread, in the order it happened per connection.
struct NetEvent
{
    enum class Kind : quint8 { Opened, Message, BadLine, TlsError, Closed };
    Kind kind = Kind::Message;
    quint64 id = 0;
    std::shared_ptr<LinkHandle> link; ///< Opened
    QJsonObject message;              ///< Message
    QByteArray bytes;                 ///< BadLine: the line; Opened: the peer's address text
    QString text;                     ///< Closed: why the server cut it (empty: the peer left); TlsError
    quint16 port = 0;                 ///< Opened: the peer's port
};

} // namespace kq::server
