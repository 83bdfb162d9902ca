// SPDX-License-Identifier: MIT
// Sends the server's mails (confirmation and reset codes) through an SMTP relay. Mails wait in a
// bounded queue for two worker threads, so a slow or dead relay never stalls the connections
// nor fills the memory; the result comes back on the thread that owns the relay. Stopping does
// not wait for the queue: what is still waiting is logged as not sent (recipient and subject,
// never the text with its code) and a transfer under way is broken off.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kq::server {

struct MailRelayConfig
{
    QString url;         ///< smtp://host:port or smtps://host:port
    QString from;        ///< envelope and header sender
    QString user;        ///< empty: the relay takes mail without a login
    QString password;    ///< only with a user
    int maxQueued = 200; ///< mails waiting at most; more are dropped
};

class MailRelay : public QObject
{
    Q_OBJECT
public:
    /// done gets an empty text when the relay accepted the mail, otherwise why it did not.
    using Done = std::function<void(const QString& error)>;

    explicit MailRelay(MailRelayConfig config, QObject* parent = nullptr);
    /// Stops at once: waiting mails are dropped and logged, a transfer under way is broken off
    /// (within about a second).
    ~MailRelay() override;

    /// Queues one plain-text mail; done (may be empty) runs on this object's thread afterwards.
    /// False, with a log line and without done, when the queue is full.
    bool send(const QString& to, const QString& subject, const QString& body, Done done);
    /// Mails waiting for a worker.
    int queued() const;
    /// Where log lines go (default: standard error).
    void setLog(std::function<void(const QString&)> log) { m_log = std::move(log); }

    /// The whole message as it goes to the relay (headers, blank line, body with CRLF endings).
    static QByteArray composeMessage(const QString& from, const QString& to, const QString& subject,
                                     const QString& body);

private:
    struct Job
    {
        QString to;
        QString subject;
        QByteArray message;
        Done done;
    };
    void work();
    void log(const QString& line) const;

    MailRelayConfig m_config;
    std::function<void(const QString&)> m_log;
    mutable std::mutex m_mutex;
    /// Log lines come from the owner and from every worker thread; one at a time.
    mutable std::mutex m_logMutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    std::atomic<bool> m_stopping{false};
    std::vector<std::thread> m_workers;
};

} // namespace kq::server
