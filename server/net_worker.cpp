// SPDX-License-Identifier: MIT
#include "net_worker.h"

#include "net_core.h"

#include <openssl/err.h>

#include <QJsonDocument>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace kq::server {

// Monotonic milliseconds; every deadline, activity time, bucket and cool-down on the network
// threads is measured with it.
std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {
// fromRawData parses the line in place without copying it. Invalid JSON and JSON that is not an
// object both come back as an empty object, and so does a literal {}; onLine treats all three
// alike.
QJsonObject decodeObject(const char* data, std::size_t size)
{
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(data, static_cast<qsizetype>(size)), &error);
    return error.error == QJsonParseError::NoError && document.isObject() ? document.object() : QJsonObject();
}

// A line of only whitespace, including an empty line or a lone "\r" left by CRLF framing, counts
// as blank.
bool blank(const char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (!std::isspace(static_cast<unsigned char>(data[i])))
            return false;
    }
    return true;
}

// Reports the first queued OpenSSL error and clears the rest; an empty queue still yields a
// readable text for the TlsError event.
QString tlsErrorText()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("handshake failed");
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromUtf8(text);
}
} // namespace

// ---- NetWorker ----

NetWorker::NetWorker(NetCore& owner)
    : core(owner), m_guard(asio::make_work_guard(context)), m_sweep(context)
{
    // Deadlines are checked by one sweep per thread, often enough for the shortest of them.
    const LinkLimits& l = core.limits();
    // One sweep per thread checks all deadlines, every quarter of the shortest one, kept between
    // 20 ms and 1 s. For example, a shortest deadline of 10000 ms gives 2500, which is capped to
    // 1000; 40 ms gives 10, raised to 20.
    const std::int64_t shortest =
        std::min({l.handshakeTimeoutMs, l.helloTimeoutMs, l.idleTimeoutMs, l.flushTimeoutMs});
    m_sweepMs = std::clamp<std::int64_t>(shortest / 4, 20, 1000);
}

NetWorker::~NetWorker()
{
    stop();
}

// The sweep is armed before run() starts, and the work guard keeps run() from returning while the
// thread has no sockets yet.
void NetWorker::start()
{
    scheduleSweep();
    m_thread = std::thread([this] { context.run(); });
}

// Closing is posted so each link is closed on its own thread. closeQuietly posts no Closed event
// and releases no address count; context.stop then ends run(), and join waits for it before the
// link references are dropped.
void NetWorker::stop()
{
    if (!m_thread.joinable())
        return;
    asio::post(context, [this] {
        m_sweep.cancel();
        // Quietly: the owner is going away and hears nothing more.
        for (const std::shared_ptr<SocketLink>& link : m_links)
            link->closeQuietly();
        context.stop();
    });
    m_thread.join();
    m_links.clear();
}

// slot records the link's index so remove can find it without searching.
void NetWorker::add(const std::shared_ptr<SocketLink>& link)
{
    link->slot = m_links.size();
    m_links.push_back(link);
}

// Removes by moving the last link into the freed index and fixing its slot. For example, removing
// index 1 of [A, B, C] gives [A, C] with C's slot set to 1. The index and identity check makes a
// second or stale call do nothing.
void NetWorker::remove(SocketLink& link)
{
    const std::size_t index = link.slot;
    if (index >= m_links.size() || m_links[index].get() != &link)
        return;
    if (index + 1 != m_links.size()) {
        m_links[index] = std::move(m_links.back());
        m_links[index]->slot = index;
    }
    m_links.pop_back();
}

void NetWorker::broadcast(const QByteArray& line, bool greetedOnly)
{
    // Backwards: a link that closes while being written to swaps the last one into its place,
    // and that one has been written already.
    for (std::size_t i = m_links.size(); i-- > 0;) {
        // Closing one link can remove several entries, so an index that no longer exists is
        // skipped.
        if (i >= m_links.size())
            continue;
        // The local shared_ptr keeps the link alive even if queue closes it and remove drops the
        // worker's reference.
        const std::shared_ptr<SocketLink> link = m_links[i];
        if (!greetedOnly || link->greeted())
            link->queue(line);
    }
}

// Cancellation by stop ends the chain; otherwise each pass re-arms the timer. Links are visited
// backwards for the same reason as in broadcast.
void NetWorker::scheduleSweep()
{
    m_sweep.expires_after(std::chrono::milliseconds(m_sweepMs));
    m_sweep.async_wait([this](const asio::error_code& error) {
        if (error)
            return;
        const std::int64_t now = steadyMs();
        for (std::size_t i = m_links.size(); i-- > 0;) {
            if (i < m_links.size()) {
                const std::shared_ptr<SocketLink> link = m_links[i];
                link->sweep(now);
            }
        }
        scheduleSweep();
    });
}

// ---- SocketLink ----

SocketLink::SocketLink(NetWorker& worker, asio::ip::tcp::socket socket, quint64 id, std::string address, SSL* ssl)
    : m_worker(worker), m_socket(std::move(socket)), m_ssl(ssl), m_id(id), m_address(std::move(address)),
      m_state(ssl ? State::Handshake : State::Open), m_openedMs(steadyMs()), m_activeMs(m_openedMs)
{
    // Both buckets start full at their burst size, so a new connection can send a burst right
    // away.
    m_bucket.reset(worker.core.limits().messageBurst, m_openedMs);
    m_byteBucket.reset(worker.core.limits().byteBurst, m_openedMs);
}

SocketLink::~SocketLink()
{
    if (m_ssl)
        SSL_free(m_ssl);
}

// The lambda holds a shared_ptr, so the link outlives a close that happens before the queued send
// runs; queue then drops the line because the state is Closed.
void SocketLink::send(QByteArray line)
{
    asio::post(m_worker.context, [self = shared_from_this(), line = std::move(line)] { self->queue(line); });
}

void SocketLink::closeAfterFlush()
{
    asio::post(m_worker.context, [self = shared_from_this()] { self->startFlushClose(); });
}

// An empty reason posts a Closed event with empty text.
void SocketLink::abort()
{
    asio::post(m_worker.context, [self = shared_from_this()] { self->close(QString()); });
}

void SocketLink::setGreeted()
{
    // Through the thread's queue, so a broadcast queued before the greeting does not overtake it.
    asio::post(m_worker.context,
               [self = shared_from_this()] { self->m_greeted.store(true, std::memory_order_relaxed); });
}

// Written directly instead of being posted; the network thread reads it when it checks the line
// limit and the idle deadline.
void SocketLink::setLoggedIn(bool loggedIn)
{
    m_loggedIn.store(loggedIn, std::memory_order_relaxed);
}

// The socket is made non-blocking so recv, send and OpenSSL return EAGAIN or WANT_* instead of
// blocking the thread. no_delay sends short lines at once. OpenSSL works on the raw descriptor,
// while asio only waits for readiness.
void SocketLink::start()
{
    asio::error_code ignored;
    m_socket->non_blocking(true, ignored);
    m_socket->set_option(asio::ip::tcp::no_delay(true), ignored);
    if (m_ssl) {
        SSL_set_fd(m_ssl, static_cast<int>(m_socket->native_handle()));
        SSL_set_accept_state(m_ssl);
    }
    pump();
}

std::size_t SocketLink::lineLimit() const
{
    const LinkLimits& limits = m_worker.core.limits();
    return m_loggedIn.load(std::memory_order_relaxed) ? limits.lineBytes : limits.guestLineBytes;
}

// Every readiness wake-up comes back here. A handshake that needs more data arms the matching wait
// and returns. Any other failure posts TlsError and then closes with an empty reason. After the
// handshake, input is read before output is flushed, and reading is always re-armed unless the
// link closed.
void SocketLink::pump()
{
    if (m_state == State::Handshake) {
        ERR_clear_error();
        const int result = SSL_do_handshake(m_ssl);
        if (result != 1) {
            const int error = SSL_get_error(m_ssl, result);
            if (error == SSL_ERROR_WANT_READ) {
                armRead();
            } else if (error == SSL_ERROR_WANT_WRITE) {
                armWrite();
            } else {
                NetEvent event;
                event.kind = NetEvent::Kind::TlsError;
                event.id = m_id;
                event.text = tlsErrorText();
                m_worker.core.post(std::move(event));
                close(QString());
            }
            return;
        }
        m_state = State::Open;
    }
    if (!readAll() || !flush())
        return;
    armRead();
}

// Reads until the socket would block, using the worker's single read buffer, which is only in use
// while this call runs on the worker's thread.
bool SocketLink::readAll()
{
    char* const buffer = m_worker.readBuffer.data();
    const int capacity = static_cast<int>(m_worker.readBuffer.size());
    for (;;) {
        if (m_state == State::Closed)
            return false;
        int count = 0;
        if (m_ssl) {
            ERR_clear_error();
            count = SSL_read(m_ssl, buffer, capacity);
            if (count <= 0) {
                const int error = SSL_get_error(m_ssl, count);
                if (error == SSL_ERROR_WANT_READ)
                    return true;
                // OpenSSL may need to write before it can read further; the write wait calls pump,
                // which reads again.
                if (error == SSL_ERROR_WANT_WRITE) {
                    armWrite();
                    return true;
                }
                close(QString());
                return false;
            }
        } else {
            const ssize_t got = ::recv(m_socket->native_handle(), buffer, static_cast<std::size_t>(capacity), 0);
            // recv returning 0 is the peer's orderly close.
            if (got == 0) {
                close(QString());
                return false;
            }
            if (got < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return true;
                if (errno == EINTR)
                    continue;
                close(QString());
                return false;
            }
            count = static_cast<int>(got);
        }
        // While flushing before a close, incoming bytes are still read off the socket but thrown
        // away.
        if (m_state == State::Flushing)
            continue; // what a closing peer still says is not read
        if (!consume(buffer, static_cast<std::size_t>(count)))
            return false;
    }
}

// Splits input on '\n' and keeps an unfinished line in m_in. The limit counts the pending bytes
// plus the new piece, without the newline: with a limit of 4096, 4000 pending bytes plus 200 more
// without a newline close the link. A line that arrives whole is handed on straight from the read
// buffer. A joined line is handed on from m_in, which is then swapped with an empty string to free
// its memory.
bool SocketLink::consume(const char* data, std::size_t size)
{
    const char* p = data;
    const char* const end = data + size;
    while (p < end) {
        const char* const feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* const stop = feed ? feed : end;
        const std::size_t limit = lineLimit();
        if (m_in.size() + static_cast<std::size_t>(stop - p) > limit) {
            close(QStringLiteral("line over %1 bytes").arg(limit));
            return false;
        }
        if (!feed) {
            m_in.append(p, static_cast<std::size_t>(end - p));
            break;
        }
        bool alive = true;
        if (m_in.empty()) {
            alive = onLine(p, static_cast<std::size_t>(feed - p));
        } else {
            m_in.append(p, static_cast<std::size_t>(feed - p));
            alive = onLine(m_in.data(), m_in.size());
            std::string().swap(m_in);
        }
        if (!alive)
            return false;
        p = feed + 1;
    }
    return true;
}

// Every line, even a blank one, refreshes the activity time and pays both buckets: one message,
// and its size plus one for the newline in bytes. If the message bucket is empty, the byte bucket
// is not charged. Running out of either cools the address down and closes the link.
bool SocketLink::onLine(const char* data, std::size_t size)
{
    const LinkLimits& limits = m_worker.core.limits();
    const std::int64_t now = steadyMs();
    m_activeMs = now;
    // Lines and their bytes both count: a few large lines cost the server as much as many
    // small ones (each is parsed, handled and written to the transcript).
    if (!m_bucket.take(limits.messageRate, limits.messageBurst, now) ||
        !m_byteBucket.take(limits.byteRate, limits.byteBurst, now, static_cast<double>(size) + 1.0)) {
        m_worker.core.coolDown(m_address, now);
        close(QStringLiteral("too many messages"));
        return false;
    }
    NetEvent event;
    event.id = m_id;
    event.message = decodeObject(data, size);
    // Blank lines produce no event. Any other line that is not a JSON object reaches the owner as
    // BadLine with its raw bytes; a decoded object stays a Message, the default kind.
    if (event.message.isEmpty()) {
        if (blank(data, size))
            return true;
        event.kind = NetEvent::Kind::BadLine;
        event.bytes = QByteArray(data, static_cast<qsizetype>(size));
    }
    m_worker.core.post(std::move(event));
    return true;
}

// m_unsent counts every byte accepted but not yet written, so a reader that falls behind by more
// than unsentBytes is closed as not reading. Lines queued during a flush-close are dropped.
void SocketLink::queue(const QByteArray& line)
{
    if (m_state == State::Closed || m_state == State::Flushing)
        return;
    m_unsent += static_cast<std::size_t>(line.size());
    if (m_unsent > m_worker.core.limits().unsentBytes) {
        close(QStringLiteral("not reading"));
        return;
    }
    // Example: with nothing pending, a 100-byte line of which the socket takes 60 leaves m_out
    // holding that line at offset 60 and m_unsent at 40.
    if (m_state == State::Open && !m_writeArmed && m_outHead == m_out.size()) {
        // Nothing waits before it: straight from the shared bytes to the socket. Only what the
        // socket does not take is kept (a broadcast costs no allocation per connection).
        const std::ptrdiff_t written =
            writeSome(line.constData(), static_cast<std::size_t>(line.size()));
        // A negative result means writeSome already closed the link.
        if (written < 0)
            return;
        m_unsent -= static_cast<std::size_t>(written);
        if (written == line.size()) {
            m_unsent = 0;
            return;
        }
        m_out.push_back(line);
        m_outOffset = static_cast<std::size_t>(written);
        return;
    }
    // During the handshake, or while a write wait is armed, the line only waits; pump flushes it
    // once the handshake ends or the socket becomes writable.
    m_out.push_back(line);
    if (m_state == State::Open && !m_writeArmed)
        flush();
}

// Returns the bytes written, 0 when it must wait (the needed readiness wait is then armed), or -1
// after closing the link. The context's moving-write-buffer mode lets a retry come from the copy
// kept in m_out.
std::ptrdiff_t SocketLink::writeSome(const char* data, std::size_t size)
{
    if (m_ssl) {
        ERR_clear_error();
        const int result = SSL_write(m_ssl, data, static_cast<int>(size));
        if (result > 0)
            return result;
        const int error = SSL_get_error(m_ssl, result);
        if (error == SSL_ERROR_WANT_WRITE) {
            armWrite();
            return 0;
        }
        if (error == SSL_ERROR_WANT_READ) {
            armRead();
            return 0;
        }
        close(QString());
        return -1;
    }
    for (;;) {
        // MSG_NOSIGNAL turns writing to a vanished peer into an EPIPE error and a close, instead
        // of a SIGPIPE that would end the process.
        const ssize_t result = ::send(m_socket->native_handle(), data, size, MSG_NOSIGNAL);
        if (result >= 0)
            return result;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            armWrite();
            return 0;
        }
        close(QString());
        return -1;
    }
}

// Moves m_outHead forward instead of erasing sent lines. Once everything is written, the vector is
// freed. In Flushing state the TLS close_notify and the TCP write shutdown go out exactly once;
// the flush deadline in sweep then closes the socket.
bool SocketLink::flush()
{
    while (m_outHead < m_out.size()) {
        const QByteArray& line = m_out[m_outHead];
        const char* const data = line.constData() + m_outOffset;
        const std::size_t size = static_cast<std::size_t>(line.size()) - m_outOffset;
        const std::ptrdiff_t result = writeSome(data, size);
        if (result < 0)
            return false;
        if (result == 0)
            return true; // waits for the socket (armed)
        const std::size_t written = static_cast<std::size_t>(result);
        m_outOffset += written;
        m_unsent -= written;
        if (m_outOffset == static_cast<std::size_t>(line.size())) {
            ++m_outHead;
            m_outOffset = 0;
        }
    }
    // Everything is out: an idle connection keeps no output buffer.
    std::vector<QByteArray>().swap(m_out);
    m_outHead = 0;
    m_unsent = 0;
    if (m_state == State::Flushing && !m_shutdownSent) {
        m_shutdownSent = true;
        if (m_ssl) {
            ERR_clear_error();
            SSL_shutdown(m_ssl);
        }
        ::shutdown(m_socket->native_handle(), SHUT_WR);
    }
    return true;
}

// Nothing can be sent before the handshake ends, so a flush-close during the handshake closes at
// once. If a write wait is armed, its pump does the flush.
void SocketLink::startFlushClose()
{
    if (m_state == State::Closed || m_state == State::Flushing)
        return;
    const bool handshaking = m_state == State::Handshake;
    m_state = State::Flushing;
    m_flushDeadline = steadyMs() + m_worker.core.limits().flushTimeoutMs;
    if (handshaking) {
        close(QString());
        return;
    }
    if (!m_writeArmed)
        flush();
}

// At most one read wait at a time. The lambda's shared_ptr keeps the link alive while the wait is
// pending. After close, the wait ends with an error or finds the state Closed and does nothing.
void SocketLink::armRead()
{
    if (m_readArmed || m_state == State::Closed)
        return;
    m_readArmed = true;
    m_socket->async_wait(asio::ip::tcp::socket::wait_read, [self = shared_from_this()](const asio::error_code& error) {
        self->m_readArmed = false;
        if (error || self->m_state == State::Closed)
            return;
        self->pump();
    });
}

void SocketLink::armWrite()
{
    if (m_writeArmed || m_state == State::Closed)
        return;
    m_writeArmed = true;
    m_socket->async_wait(asio::ip::tcp::socket::wait_write, [self = shared_from_this()](const asio::error_code& error) {
        self->m_writeArmed = false;
        if (error || self->m_state == State::Closed)
            return;
        self->pump();
    });
}

// Only the first matching deadline fires in a pass. The idle deadline applies only to greeted
// links without a login, and counts from the last line received.
void SocketLink::sweep(std::int64_t now)
{
    const LinkLimits& limits = m_worker.core.limits();
    if (m_state == State::Handshake && now - m_openedMs > limits.handshakeTimeoutMs)
        close(QStringLiteral("no TLS handshake in time"));
    else if (m_state == State::Flushing && now > m_flushDeadline)
        close(QString());
    else if (!greeted() && now - m_openedMs > limits.helloTimeoutMs)
        close(QStringLiteral("no greeting in time"));
    else if (greeted() && !m_loggedIn.load(std::memory_order_relaxed) && now - m_activeMs > limits.idleTimeoutMs)
        close(QStringLiteral("idle without a login"));
}

// NetWorker::stop uses this: the socket is closed with no Closed event and no released call, since
// the owner is shutting down.
void SocketLink::closeQuietly()
{
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    asio::error_code ignored;
    m_socket->close(ignored);
    m_socket.reset();
}

void SocketLink::close(const QString& reason)
{
    // Returning when already closed makes close idempotent, so the Closed event and the address
    // release each happen once per link.
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    // The owner hears of it before the socket is gone, so nothing it sees later can come first.
    NetEvent event;
    event.kind = NetEvent::Kind::Closed;
    event.id = m_id;
    event.text = reason;
    m_worker.core.post(std::move(event));
    m_worker.core.released(m_address);
    asio::error_code ignored;
    m_socket->close(ignored);
    m_socket.reset();
    // Input and output buffers are freed now, because pending asio handlers may keep this object
    // alive for a while after the close.
    std::string().swap(m_in);
    std::vector<QByteArray>().swap(m_out);
    m_unsent = 0;
    // Last: this may drop the worker's reference to this object.
    m_worker.remove(*this);
}

} // namespace kq::server
