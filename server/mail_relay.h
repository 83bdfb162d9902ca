// SPDX-License-Identifier: MIT
// Sends the server's mails (confirmation and reset codes) through an SMTP relay. Each mail is
// handed to a worker thread, so a slow or dead relay never stalls the connections; the result
// comes back on the thread that owns the relay.
#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <functional>

namespace kq::server {

struct MailRelayConfig
{
    QString url;      ///< smtp://host:port or smtps://host:port
    QString from;     ///< envelope and header sender
    QString user;     ///< empty: the relay takes mail without a login
    QString password; ///< only with a user
};

class MailRelay : public QObject
{
    Q_OBJECT
public:
    /// done gets an empty text when the relay accepted the mail, otherwise why it did not.
    using Done = std::function<void(const QString& error)>;

    explicit MailRelay(MailRelayConfig config, QObject* parent = nullptr);
    /// Waits for the mails still on their way (each is bounded by the transfer timeout).
    ~MailRelay() override;

    /// Queues one plain-text mail; done (may be empty) runs on this object's thread afterwards.
    void send(const QString& to, const QString& subject, const QString& body, Done done);

    /// The whole message as it goes to the relay (headers, blank line, body with CRLF endings).
    static QByteArray composeMessage(const QString& from, const QString& to, const QString& subject,
                                     const QString& body);

private:
    MailRelayConfig m_config;
    QThreadPool m_pool;
};

} // namespace kq::server
