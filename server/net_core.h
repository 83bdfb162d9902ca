// SPDX-License-Identifier: MIT
// The lobby port: accepts launchers, runs TLS and the line framing on a few network threads with
// epoll, enforces the per-connection limits, and hands complete messages to the owner thread in
// batches. All state of the server stays on the owner thread; the network threads only move bytes.
#pragma once

#include "link_limits.h"
#include "net_link.h"

#include <QHostAddress>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kq::server {

class NetWorker;

/// Lets each network thread reuse OpenSSL's record buffers instead of going to the heap for each
/// read and write. Works only before OpenSSL allocated anything (call it first in main); false
/// otherwise, and nothing changes.
bool reuseTlsBuffers();

class NetCore : public QObject
{
    Q_OBJECT
public:
    struct Config
    {
        bool tls = true;
        QString certPath;
        QString keyPath;
        int threads = 1;        ///< network threads
        int maxClients = 20000; ///< connections at once
        int maxPerAddress = 32; ///< connections at once from one address (0: no limit)
        LinkLimits limits;
    };

    explicit NetCore(Config config, QObject* parent = nullptr);
    ~NetCore() override;

    /// Receives every event on the owner thread (the thread this object lives on).
    void setHandler(std::function<void(NetEvent&)> handler) { m_handler = std::move(handler); }
    /// Loads the certificate, listens and starts the network threads; false with a text.
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return m_port; }
    /// Closes every connection at once and ends the threads; no events follow.
    void stop();

    /// One framed line to every open connection (only to greeted ones when greetedOnly): the bytes
    /// are shared, each socket only writes them.
    void broadcast(const QByteArray& line, bool greetedOnly);

    quint64 accepted() const { return m_accepted.load(); }
    quint64 refused() const { return m_refused.load(); }

    // For the network threads.
    void post(NetEvent&& event);
    const LinkLimits& limits() const { return m_config.limits; }
    void released(const std::string& address);
    /// The address talked too fast: its new connections are refused for the cool-down.
    void coolDown(const std::string& address, std::int64_t nowMs);
    void* tlsContext() const { return m_tls; }

private:
    void acceptNext();
    void drain();
    bool admit(const std::string& address);

    Config m_config;
    std::function<void(NetEvent&)> m_handler;
    void* m_tls = nullptr; ///< the one SSL_CTX every connection shares
    std::vector<std::unique_ptr<NetWorker>> m_workers;
    struct Acceptor;
    std::unique_ptr<Acceptor> m_acceptor;
    quint16 m_port = 0;
    std::size_t m_nextWorker = 0;
    bool m_running = false;

    std::mutex m_eventsMutex;
    std::vector<NetEvent> m_events;

    std::mutex m_addressMutex;
    std::unordered_map<std::string, int> m_perAddress;
    std::unordered_map<std::string, std::int64_t> m_cooling; ///< address -> refused until (steady ms)
    int m_open = 0; ///< guarded by m_addressMutex
    std::atomic<quint64> m_accepted{0};
    std::atomic<quint64> m_refused{0};
    std::atomic<quint64> m_nextId{1};
};

} // namespace kq::server
