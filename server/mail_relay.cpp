// SPDX-License-Identifier: MIT
#include "mail_relay.h"

#include <QDateTime>
#include <QHostAddress>
#include <QLocale>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>

namespace kq::server {

namespace {
/// A relay that does not answer is given up on after this long.
constexpr long kTransferTimeoutSeconds = 30;
// Two workers, so one transfer stuck on a slow relay does not hold up every other mail.
constexpr int kWorkers = 2;
constexpr long kConnectTimeoutSeconds = 10;

/// Header values are one line: a line break in them would start a header of its own.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.trimmed();
}

// position counts the bytes of data already handed to libcurl.
struct Payload
{
    QByteArray data;
    qsizetype position = 0;
};

// The libcurl read callback copies at most size*count bytes from position onward. Returning 0 ends
// the upload. For example, a 5000-byte message with 4096 bytes of room goes out as 4096, then 904,
// then 0.
size_t readPayload(char* buffer, size_t size, size_t count, void* user)
{
    auto* payload = static_cast<Payload*>(user);
    const size_t room = size * count;
    const size_t left = static_cast<size_t>(payload->data.size() - payload->position);
    const size_t n = std::min(room, left);
    std::memcpy(buffer, payload->data.constData() + payload->position, n);
    payload->position += static_cast<qsizetype>(n);
    return n;
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

/// libcurl asks this about once a second and more often while data flows: a stopping relay
/// breaks the transfer off.
int checkStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A nonzero return makes libcurl abort the transfer, so curl_easy_perform fails.
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

/// Runs one SMTP transfer; empty on success, otherwise the failure in words.
QString transfer(const MailRelayConfig& config, const QString& to, const QByteArray& message,
                 const std::atomic<bool>& stopping)
{
    CURL* curl = curl_easy_init();
    if (!curl)
        return QStringLiteral("the mail library cannot start");
    // libcurl writes a detailed failure text here, which is used ahead of the generic text for the
    // code.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Payload payload{message, 0};
    const QByteArray url = config.url.toUtf8();
    const QByteArray from = QStringLiteral("<%1>").arg(oneLine(config.from)).toUtf8();
    const QByteArray rcpt = QStringLiteral("<%1>").arg(oneLine(to)).toUtf8();
    const QByteArray user = config.user.toUtf8();
    const QByteArray password = config.password.toUtf8();
    curl_slist* recipients = curl_slist_append(nullptr, rcpt.constData());

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // Only smtp and smtps are allowed, so a url with another scheme fails instead of being
    // fetched.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Needed in threads: libcurl must not use signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &readPayload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &payload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    // Progress must be on for libcurl to call the xferinfo callback that checks for a stop.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &checkStop);
    // libcurl takes a void pointer. checkStop only reads the flag.
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&stopping));
    // The login must not cross the network in the clear: with a user the relay has to offer
    // TLS, unless it runs on this machine. Without one TLS is taken whenever it is offered.
    const bool local = isLoopbackHost(QUrl(config.url).host());
    const bool login = !config.user.isEmpty();
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     static_cast<long>(login && !local ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    if (login) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }

    const CURLcode result = curl_easy_perform(curl);
    QString error;
    if (result != CURLE_OK) {
        error = QString::fromUtf8(errorBuffer);
        if (error.isEmpty())
            error = QString::fromUtf8(curl_easy_strerror(result));
    }
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    return error;
}
} // namespace

MailRelay::MailRelay(MailRelayConfig config, QObject* parent) : QObject(parent), m_config(std::move(config))
{
    // Once, before any worker thread touches the library.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // A zero or negative maxQueued still lets one mail wait.
    m_config.maxQueued = std::max(1, m_config.maxQueued);
    // The workers start last, once m_config is set, and sleep on m_wake until a mail or the stop
    // arrives.
    for (int i = 0; i < kWorkers; ++i)
        m_workers.emplace_back([this] { work(); });
}

MailRelay::~MailRelay()
{
    // The queue is taken out under the lock, so the log lines for it are written without holding
    // m_mutex.
    std::deque<Job> unsent;
    {
        std::lock_guard lock(m_mutex);
        // Setting the flag under m_mutex means a worker between its check and its wait cannot miss
        // notify_all.
        m_stopping = true;
        unsent.swap(m_queue);
    }
    m_wake.notify_all();
    for (const Job& job : unsent)
        log(QStringLiteral("mail not sent, the server is stopping: to %1, \"%2\"").arg(job.to, job.subject));
    // A worker inside a transfer returns once checkStop sees the flag. The library is cleaned up
    // only after every join.
    for (std::thread& worker : m_workers)
        worker.join();
    curl_global_cleanup();
}

void MailRelay::log(const QString& line) const
{
    // Both the installed log function and stderr are used from worker threads, so one line is
    // written at a time.
    std::lock_guard lock(m_logMutex);
    if (m_log)
        m_log(line);
    else
        std::fprintf(stderr, "mail: %s\n", qPrintable(line));
}

int MailRelay::queued() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_queue.size());
}

bool MailRelay::send(const QString& to, const QString& subject, const QString& body, Done done)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        // The message is composed under the lock. The log line for a full queue is written only
        // after the lock is released.
        if (static_cast<int>(m_queue.size()) < m_config.maxQueued) {
            m_queue.push_back(
                Job{to, subject, composeMessage(m_config.from, to, subject, body), std::move(done)});
            m_wake.notify_one();
            return true;
        }
    }
    log(QStringLiteral("mail queue full (%1 waiting), dropped: to %2, \"%3\"")
            .arg(m_config.maxQueued)
            .arg(to, subject));
    return false;
}

void MailRelay::work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            // The predicate guards against spurious wakeups. The stop is checked before the queue,
            // so a stopping worker takes no further job.
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // The transfer runs without the lock, so send() and the other worker go on meanwhile.
        QString error = transfer(m_config, job.to, job.message, m_stopping);
        // Once stopping, the outcome of this transfer is only logged, and done is not called.
        if (m_stopping) {
            log(QStringLiteral("mail not sent, the server is stopping: to %1, \"%2\"")
                    .arg(job.to, job.subject));
            return;
        }
        if (!job.done)
            continue;
        // Queued to the owner's thread; dropped by Qt if the relay is gone by then.
        QMetaObject::invokeMethod(
            this, [done = std::move(job.done), error] { done(error); }, Qt::QueuedConnection);
    }
}

QByteArray MailRelay::composeMessage(const QString& from, const QString& to, const QString& subject,
                                     const QString& body)
{
    // The C locale gives English day and month names whatever the system locale is. The time is
    // UTC to match the literal +0000.
    const QString date = QLocale::c().toString(QDateTime::currentDateTimeUtc(),
                                               QStringLiteral("ddd, dd MMM yyyy hh:mm:ss +0000"));
    const QString domain = oneLine(from).section(QLatin1Char('@'), -1);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString text;
    text += QStringLiteral("Date: %1\r\n").arg(date);
    text += QStringLiteral("From: %1\r\n").arg(oneLine(from));
    text += QStringLiteral("To: %1\r\n").arg(oneLine(to));
    text += QStringLiteral("Subject: %1\r\n").arg(oneLine(subject));
    text += QStringLiteral("Message-ID: <%1@%2>\r\n").arg(id, domain);
    text += QStringLiteral("MIME-Version: 1.0\r\n");
    text += QStringLiteral("Content-Type: text/plain; charset=utf-8\r\n");
    text += QStringLiteral("Content-Transfer-Encoding: 8bit\r\n\r\n");
    QString lines = body;
    // CRLF is first folded to LF and then every LF becomes CRLF. So "a\r\nb\nc" becomes
    // "a\r\nb\r\nc" without doubling any CR.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    text += lines;
    // The message always ends with a line break.
    if (!text.endsWith(QStringLiteral("\r\n")))
        text += QStringLiteral("\r\n");
    return text.toUtf8();
}

} // namespace kq::server
