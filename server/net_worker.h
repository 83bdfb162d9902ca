// SPDX-License-Identifier: MIT
// Inside the network threads: one worker per thread with its own epoll loop, and the socket side
// of each connection. Include this before any Qt header (Qt's keyword macros would reach Asio).
#pragma once

#include <asio.hpp>
#include <openssl/ssl.h>

#include "link_limits.h"
#include "net_link.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kq::server {

class NetCore;
class SocketLink;

/// One network thread: an io_context run by that thread alone, so its connections need no locks.
class NetWorker
{
public:
    explicit NetWorker(NetCore& core);
    ~NetWorker();

    void start();
    /// Closes every connection quietly and ends the thread.
    void stop();

    void add(const std::shared_ptr<SocketLink>& link);
    void remove(SocketLink& link);
    /// The line to every open connection of this thread.
    void broadcast(const QByteArray& line, bool greetedOnly);

    NetCore& core;
    asio::io_context context{1};
    std::array<char, 16 * 1024> readBuffer{};

private:
    void scheduleSweep();

    asio::executor_work_guard<asio::io_context::executor_type> m_guard;
    asio::steady_timer m_sweep;
    std::int64_t m_sweepMs = 1000;
    std::vector<std::shared_ptr<SocketLink>> m_links;
    std::thread m_thread;
};

std::int64_t steadyMs();

/// The socket side of one connection. Runs only on its worker's thread; the LinkHandle calls
/// post to it.
class SocketLink : public LinkHandle, public std::enable_shared_from_this<SocketLink>
{
public:
    SocketLink(NetWorker& worker, asio::ip::tcp::socket socket, quint64 id, std::string address, SSL* ssl);
    ~SocketLink() override;

    // LinkHandle, from the owner thread.
    void send(QByteArray line) override;
    void closeAfterFlush() override;
    void abort() override;
    void setGreeted() override;
    void setLoggedIn(bool loggedIn) override;

    // On the worker thread.
    void start();
    void queue(const QByteArray& line);
    void sweep(std::int64_t nowMs);
    /// Ends the connection; reason goes to the owner (empty: the peer left or the link failed).
    void close(const QString& reason);
    /// Closes without telling anyone (the server is stopping).
    void closeQuietly();
    bool open() const { return m_state != State::Closed; }
    bool greeted() const { return m_greeted.load(std::memory_order_relaxed); }
    std::size_t slot = 0; ///< index in the worker's list

private:
    enum class State : std::uint8_t { Handshake, Open, Flushing, Closed };

    void pump();
    bool readAll();
    bool consume(const char* data, std::size_t size);
    bool onLine(const char* data, std::size_t size);
    bool flush();
    /// Writes what the socket takes now: the count (0: it waits, armed), -1 when the link closed.
    std::ptrdiff_t writeSome(const char* data, std::size_t size);
    void armRead();
    void armWrite();
    void startFlushClose();
    std::size_t lineLimit() const;

    NetWorker& m_worker;
    std::optional<asio::ip::tcp::socket> m_socket; ///< gone once closed, so no Asio object outlives its thread
    SSL* m_ssl;
    quint64 m_id;
    std::string m_address;
    State m_state;
    bool m_readArmed = false;
    bool m_writeArmed = false;
    bool m_shutdownSent = false;
    std::atomic<bool> m_greeted{false};
    std::atomic<bool> m_loggedIn{false};
    std::int64_t m_openedMs;
    std::int64_t m_activeMs;
    std::int64_t m_flushDeadline = 0;
    RateBucket m_bucket;
    RateBucket m_byteBucket;
    std::string m_in;             ///< the unfinished line; empty (and unallocated) between lines
    std::vector<QByteArray> m_out; ///< lines not yet written; unallocated when all are out
    std::size_t m_outHead = 0;
    std::size_t m_outOffset = 0;
    std::size_t m_unsent = 0;
};

} // namespace kq::server
