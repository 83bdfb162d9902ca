// SPDX-License-Identifier: MIT
#include "net_worker.h"

#include "net_core.h"

#include <openssl/err.h>

#include <QFile>
#include <QMetaObject>
#include <cstdlib>
#include <cstring>

namespace kq::server {

// Holds the listening socket and a timer for retrying a failed accept. listen builds it on the
// first worker's io_context, so the accept loop and its retries run on that worker's thread.
struct NetCore::Acceptor
{
    explicit Acceptor(asio::io_context& context) : socket(context), retry(context) {}
    asio::ip::tcp::acceptor socket;
    asio::steady_timer retry;
};

namespace {
// m_tls is kept as void* in the header; this turns it back into the SSL_CTX that makeTlsContext
// created.
SSL_CTX* asContext(void* tls)
{
    return static_cast<SSL_CTX*>(tls);
}

/// One shared context for every connection: certificate and key loaded once, no session cache
/// or tickets (launchers do not resume), buffers released while a connection is idle.
SSL_CTX* makeTlsContext(const QString& certPath, const QString& keyPath, QString* error)
{
    // Opening the certificate first lets an unreadable path get its own message before any OpenSSL
    // object exists to free.
    QFile cert(certPath);
    if (!cert.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the certificate %1").arg(certPath);
        return nullptr;
    }
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context) {
        *error = QStringLiteral("TLS is not available (no TLS backend)");
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET | SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_mode(context,
                     SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_num_tickets(context, 0);
    // Launchers present no client certificate, so none is requested or checked.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    const QByteArray certFile = QFile::encodeName(certPath);
    const QByteArray keyFile = QFile::encodeName(keyPath);
    // Each failed step only sets the error text and falls through to the shared cleanup below;
    // only the branch where all three steps succeed returns the context.
    if (SSL_CTX_use_certificate_chain_file(context, certFile.constData()) != 1) {
        *error = QStringLiteral("no certificate in %1").arg(certPath);
    } else if (SSL_CTX_use_PrivateKey_file(context, keyFile.constData(), SSL_FILETYPE_PEM) != 1) {
        *error = QStringLiteral("cannot read the private key %1").arg(keyPath);
    } else if (SSL_CTX_check_private_key(context) != 1) {
        *error = QStringLiteral("the private key %1 does not belong to the certificate").arg(keyPath);
    } else {
        // Clears this thread's OpenSSL error queue on success and failure alike, so later error
        // reads on the thread do not pick up entries left by loading.
        ERR_clear_error();
        return context;
    }
    ERR_clear_error();
    SSL_CTX_free(context);
    return nullptr;
}

// An IPv4 client accepted on a dual-stack IPv6 socket shows up as ::ffff:a.b.c.d; turning it back
// into a.b.c.d gives each address one text, so admit, coolDown and released count it under one
// key.
std::string addressText(const asio::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}
// OpenSSL's record buffers are taken and given back around every read and write of an idle
// connection (that is what keeps an idle connection small). The heap handles those 17 KiB blocks
// poorly (consolidation and trimming each time), so each thread keeps a few of them for reuse.
constexpr std::size_t kBlockHeader = 16; // keeps the 16-byte alignment of malloc
// Only blocks from 4 KiB to 40 KiB are kept for reuse, at most 32 per size; anything else goes
// straight to malloc and free.
constexpr std::size_t kReusedMin = 4096;
constexpr std::size_t kReusedMax = 40 * 1024;
constexpr int kReusedPerSize = 32;

// A stack of free blocks of one exact size; size 0 marks a list no size has claimed yet, and count
// is how many entries of blocks are filled.
struct ReusedBlocks
{
    std::size_t size;
    int count;
    void* blocks[kReusedPerSize];
};
// Trivially destructible on purpose: OpenSSL may still free blocks while a thread ends.
thread_local ReusedBlocks t_reused[4];

bool reusedSize(std::size_t size)
{
    return size >= kReusedMin && size <= kReusedMax;
}

// Every block carries a 16-byte header holding its requested size, which blockFree and
// blockRealloc read back. A block is reused only for an identical size, e.g. a free 17408-byte
// block never serves a 17400-byte request. The file and line arguments are unused; they match
// OpenSSL's allocator signature.
void* blockMalloc(std::size_t size, const char*, int)
{
    if (reusedSize(size)) {
        for (ReusedBlocks& list : t_reused) {
            if (list.size == size && list.count > 0)
                return static_cast<char*>(list.blocks[--list.count]) + kBlockHeader;
        }
    }
    void* raw = std::malloc(size + kBlockHeader);
    if (!raw)
        return nullptr;
    std::memcpy(raw, &size, sizeof size);
    return static_cast<char*>(raw) + kBlockHeader;
}

// The size stored by blockMalloc decides which list the block may join. The first list still at
// size 0 claims the size, so each thread keeps blocks of at most four distinct sizes. A fifth
// size, or a full list of 32, is handed back to free.
void blockFree(void* block, const char*, int)
{
    if (!block)
        return;
    void* raw = static_cast<char*>(block) - kBlockHeader;
    std::size_t size = 0;
    std::memcpy(&size, raw, sizeof size);
    if (reusedSize(size)) {
        for (ReusedBlocks& list : t_reused) {
            if (list.size == 0)
                list.size = size;
            if (list.size != size)
                continue;
            if (list.count < kReusedPerSize) {
                list.blocks[list.count++] = raw;
                return;
            }
            // The list for this size is full, and no other list can hold the same size, so the
            // block is freed.
            break;
        }
    }
    std::free(raw);
}

// A null block behaves like malloc and size 0 like free, as the CRYPTO realloc hook expects.
void* blockRealloc(void* block, std::size_t size, const char* file, int line)
{
    if (!block)
        return blockMalloc(size, file, line);
    if (size == 0) {
        blockFree(block, file, line);
        return nullptr;
    }
    void* raw = static_cast<char*>(block) - kBlockHeader;
    std::size_t old = 0;
    std::memcpy(&old, raw, sizeof old);
    // When either size is in the reused range, the block is moved through blockMalloc and
    // blockFree instead of being resized in place, so a block sitting in a list always has exactly
    // the size its header and list say. For example, growing 17 KiB to 18 KiB allocates 18 KiB,
    // copies 17 KiB and files the old block.
    if (reusedSize(old) || reusedSize(size)) {
        void* moved = blockMalloc(size, file, line);
        if (!moved)
            return nullptr;
        std::memcpy(moved, block, std::min(old, size));
        blockFree(block, file, line);
        return moved;
    }
    // Outside the range a plain realloc is enough; the header is rewritten because it now holds
    // the new size.
    void* moved = std::realloc(raw, size + kBlockHeader);
    if (!moved)
        return nullptr;
    std::memcpy(moved, &size, sizeof size);
    return static_cast<char*>(moved) + kBlockHeader;
}
} // namespace

bool reuseTlsBuffers()
{
    return CRYPTO_set_mem_functions(blockMalloc, blockRealloc, blockFree) == 1;
}

NetCore::NetCore(Config config, QObject* parent) : QObject(parent), m_config(std::move(config))
{
    // Keeps the thread count between 1 and 16: 0 becomes 1 and 64 becomes 16.
    m_config.threads = std::clamp(m_config.threads, 1, 16);
}

NetCore::~NetCore()
{
    stop();
    if (m_tls)
        SSL_CTX_free(asContext(m_tls));
}

bool NetCore::listen(const QHostAddress& address, quint16 port, QString* error)
{
    QString text;
    // The context is built once and shared; a later listen call reuses it. On failure the text
    // from makeTlsContext is passed on unchanged.
    if (m_config.tls && !m_tls) {
        m_tls = makeTlsContext(m_config.certPath, m_config.keyPath, &text);
        if (!m_tls) {
            *error = text;
            return false;
        }
    }
    // Workers exist before binding because the acceptor needs the first worker's context; if
    // binding fails below, they are destroyed again before their threads ever start.
    for (int i = 0; i < m_config.threads; ++i)
        m_workers.push_back(std::make_unique<NetWorker>(*this));
    m_acceptor = std::make_unique<Acceptor>(m_workers.front()->context);
    asio::error_code failure;
    // The address text is parsed by asio; text it cannot parse sets failure and skips straight to
    // the error report.
    const asio::ip::address bindAddress = asio::ip::make_address(address.toString().toStdString(), failure);
    asio::ip::tcp::acceptor& acceptor = m_acceptor->socket;
    if (!failure) {
        const asio::ip::tcp::endpoint endpoint(bindAddress, port);
        acceptor.open(endpoint.protocol(), failure);
        if (!failure) {
            acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), failure);
            // With v6_only off, a socket bound to an IPv6 address also takes IPv4 clients as
            // mapped addresses, which addressText then folds back.
            if (bindAddress.is_v6())
                acceptor.set_option(asio::ip::v6_only(false), failure);
            // Failures of the two socket options are dropped, so only open, bind and listen can
            // make listen return false.
            failure.clear();
            acceptor.bind(endpoint, failure);
        }
        // Many launchers reconnect at once after a restart; the kernel's queue must hold them.
        if (!failure)
            acceptor.listen(4096, failure);
    }
    if (failure) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(address.toString())
                     .arg(port)
                     .arg(QString::fromStdString(failure.message()));
        m_acceptor.reset();
        m_workers.clear();
        return false;
    }
    // Reads back the bound port, which differs from the argument when port 0 let the kernel choose
    // one.
    m_port = acceptor.local_endpoint().port();
    m_running = true;
    for (const std::unique_ptr<NetWorker>& worker : m_workers)
        worker->start();
    // The first accept is posted to the thread that owns the acceptor rather than started from the
    // owner thread.
    asio::post(m_workers.front()->context, [this] { acceptNext(); });
    return true;
}

// Order matters: the acceptor is closed on its own thread, then each worker's stop joins its
// thread, so once that loop ends no network code touches this object. Only then are the acceptor
// and workers destroyed. m_running false makes a drain that is already queued return without
// calling the handler, and the cleared queue drops what is still waiting.
void NetCore::stop()
{
    if (!m_running)
        return;
    m_running = false;
    asio::post(m_workers.front()->context, [this] {
        asio::error_code ignored;
        m_acceptor->retry.cancel();
        m_acceptor->socket.close(ignored);
    });
    for (const std::unique_ptr<NetWorker>& worker : m_workers)
        worker->stop();
    m_acceptor.reset();
    m_workers.clear();
    const std::lock_guard<std::mutex> lock(m_eventsMutex);
    m_events.clear();
}

// Checks run in this order: the global cap, then any cool-down, then the per-address cap. Only an
// admitted connection raises m_open and the address's count, which released lowers again.
bool NetCore::admit(const std::string& address)
{
    const std::lock_guard<std::mutex> lock(m_addressMutex);
    if (m_open >= m_config.maxClients)
        return false;
    // This machine's own address is not capped: a local TLS proxy or a test harness carries many
    // players over it. The rest of 127/8 is capped like any other address.
    const bool own = address == "127.0.0.1" || address == "::1";
    const bool capped = m_config.maxPerAddress > 0 && !own;
    // An expired cool-down entry is erased the next time its address connects, so entries do not
    // pile up for returning addresses.
    if (const auto cooling = m_cooling.find(address); cooling != m_cooling.end()) {
        if (steadyMs() < cooling->second)
            return false;
        m_cooling.erase(cooling);
    }
    int& count = m_perAddress[address];
    if (capped && count >= m_config.maxPerAddress) {
        if (count == 0)
            m_perAddress.erase(address);
        return false;
    }
    ++count;
    ++m_open;
    return true;
}

// Loopback and a cool-down of zero or less are never cooled. The lock is taken only past those
// checks, since they read nothing shared.
void NetCore::coolDown(const std::string& address, std::int64_t nowMs)
{
    if (address == "127.0.0.1" || address == "::1" || m_config.limits.abuseCooldownMs <= 0)
        return;
    const std::lock_guard<std::mutex> lock(m_addressMutex);
    // Bounded: an entry per address that misbehaved recently; old ones are swept as they come.
    if (m_cooling.size() > 100000) {
        // The sweep runs only once the map holds over 100000 entries and removes just the expired
        // ones, so a flood of live cool-downs can still grow the map past that mark.
        for (auto it = m_cooling.begin(); it != m_cooling.end();)
            it = it->second <= nowMs ? m_cooling.erase(it) : std::next(it);
    }
    m_cooling[address] = nowMs + m_config.limits.abuseCooldownMs;
}

// Undoes one successful admit; SocketLink::close calls it once per admitted connection. An address
// whose count reaches 0 is removed from the map.
void NetCore::released(const std::string& address)
{
    const std::lock_guard<std::mutex> lock(m_addressMutex);
    --m_open;
    const auto it = m_perAddress.find(address);
    if (it != m_perAddress.end() && --it->second <= 0)
        m_perAddress.erase(it);
}

// Picks workers round-robin (with three workers: 0, 1, 2, 0, ...), and accepting into
// target.context puts the new socket on that worker's context from the start.
void NetCore::acceptNext()
{
    NetWorker& target = *m_workers[m_nextWorker++ % m_workers.size()];
    m_acceptor->socket.async_accept(target.context, [this, &target](const asio::error_code& error,
                                                                     asio::ip::tcp::socket socket) {
        // operation_aborted comes from stop closing the acceptor and ends the loop without arming
        // another accept.
        if (error == asio::error::operation_aborted)
            return;
        if (error) {
            // Out of descriptors or memory: try again shortly instead of spinning.
            m_acceptor->retry.expires_after(std::chrono::milliseconds(100));
            m_acceptor->retry.async_wait([this](const asio::error_code& waitError) {
                if (!waitError)
                    acceptNext();
            });
            return;
        }
        asio::error_code ignored;
        const asio::ip::tcp::endpoint peer = socket.remote_endpoint(ignored);
        std::string address = addressText(peer.address());
        // A refused socket is counted and closed without any event, and the loop moves straight on
        // to the next client.
        if (!admit(address)) {
            ++m_refused;
            socket.close(ignored);
            acceptNext();
            return;
        }
        ++m_accepted;
        const quint64 id = m_nextId++;
        // The SSL object is created here from the shared context and passed to the SocketLink,
        // whose destructor frees it.
        SSL* ssl = m_tls ? SSL_new(asContext(m_tls)) : nullptr;
        const quint16 port = peer.port();
        // The link is built on its own worker's thread. Opened is posted before add and start, so
        // the owner hears of the connection before any Message or Closed event from it.
        asio::post(target.context, [this, &target, socket = std::move(socket), id, address = std::move(address),
                                    port, ssl]() mutable {
            auto link = std::make_shared<SocketLink>(target, std::move(socket), id, address, ssl);
            NetEvent opened;
            opened.kind = NetEvent::Kind::Opened;
            opened.id = id;
            opened.link = link;
            opened.bytes = QByteArray::fromStdString(address);
            opened.port = port;
            post(std::move(opened));
            target.add(link);
            link->start();
        });
        // The next accept is armed at once and does not wait for the posted setup to run.
        acceptNext();
    });
}

// Each worker gets its own copy of the QByteArray; Qt's implicit sharing means the copies share
// one buffer.
void NetCore::broadcast(const QByteArray& line, bool greetedOnly)
{
    for (const std::unique_ptr<NetWorker>& worker : m_workers) {
        NetWorker* w = worker.get();
        asio::post(w->context, [w, line, greetedOnly] { w->broadcast(line, greetedOnly); });
    }
}

// Only the event that finds the queue empty schedules a drain. For example, three events posted
// before the owner runs schedule one drain, which takes all three.
void NetCore::post(NetEvent&& event)
{
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(m_eventsMutex);
        wake = m_events.empty();
        m_events.push_back(std::move(event));
    }
    // One wake-up per batch: the owner takes everything queued when it runs.
    if (wake)
        QMetaObject::invokeMethod(this, [this] { drain(); }, Qt::QueuedConnection);
}

// The queue is swapped out under the lock and handled after it is released, so network threads can
// keep posting. Events posted while the handler runs start the next batch and its wake-up. If the
// handler calls stop, the rest of the batch is dropped.
void NetCore::drain()
{
    std::vector<NetEvent> batch;
    {
        const std::lock_guard<std::mutex> lock(m_eventsMutex);
        batch.swap(m_events);
    }
    for (NetEvent& event : batch) {
        if (!m_running)
            return;
        if (m_handler)
            m_handler(event);
    }
}

} // namespace kq::server
