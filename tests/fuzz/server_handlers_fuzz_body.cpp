// SPDX-License-Identifier: MIT
#include "server_handlers_fuzz_body.h"

#include "client_connection.h"
#include "lobby_server.h"
#include "net/lobby/line_framing.h"
#include "secrets.h"
#include "session_handlers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <memory>

namespace kq::fuzz {

namespace {

/// A link that goes nowhere: what the handlers answer is encoded and dropped.
class NullLink : public server::LinkHandle
{
public:
    // Every method ignores its input, so answers and connection state changes go nowhere.
    void send(QByteArray) override {}
    void closeAfterFlush() override {}
    void abort() override {}
    void setGreeted() override {}
    void setLoggedIn(bool) override {}
};

// Shared by every input: the application, the server and its handlers live for the whole fuzz run,
// and nextId gives each input's connection a fresh id.
struct Harness
{
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<server::LobbyServer> server;
    std::unique_ptr<server::SessionHandlers> handlers;
    quint64 nextId = 1;
};

// The static's initializer runs once, on the first call, so the server and its store persist
// across inputs.
Harness& harness()
{
    static Harness h = [] {
        Harness made;
        // An application is created only when none exists yet, so a host that already has one
        // keeps it.
        if (!QCoreApplication::instance()) {
            // The arguments are static because QCoreApplication requires argc and argv to stay
            // valid for its lifetime.
            static int argc = 1;
            static char name[] = "fuzz_server_handlers";
            static char* argv[] = {name, nullptr};
            made.app = std::make_unique<QCoreApplication>(argc, argv);
        }
        server::initSecrets();
        server::ServerOptions options;
        options.plain = true;
        // These small hash settings are what each register and login in this harness hashes with.
        options.hashOps = 1;
        options.hashMemory = 8192;
        // High limits: the fuzzer's many inputs come from one "address".
        options.loginAttempts = 1000000;
        options.registerLimit = 1000000;
        made.server = std::make_unique<server::LobbyServer>(options);
        // Before start() the server's store is an empty one in memory.
        if (!made.server->store().isOpen())
            qFatal("fuzz: no database");
        // The handlers are bound to the server just built and used through its store.
        made.handlers = std::make_unique<server::SessionHandlers>(*made.server);
        return made;
    }();
    return h;
}

/// Lets the password hashes finish and their answers run.
void settle(Harness& h)
{
    // Polls until no password hash is pending or 10 seconds have passed, running events in 5 ms
    // slices with short sleeps; the last processEvents runs answers posted at the very end.
    QElapsedTimer waited;
    waited.start();
    while (h.handlers->pendingHashes() > 0 && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    QCoreApplication::processEvents();
}

// Decodes one fixed JSON text the same way a received line is decoded.
QJsonObject line(const char* json)
{
    return decodeLine(QByteArray(json));
}

} // namespace

bool feedServerHandlers(const std::uint8_t* data, std::size_t size)
{
    Harness& h = harness();
    // Marked as TLS so that the password messages are served; the answers go nowhere.
    auto* connection = new server::ClientConnection(h.nextId++, std::make_shared<NullLink>(),
                                                    QHostAddress::LocalHost, 0, true, h.server->transcript(),
                                                    h.server.get());
    // The QPointer becomes null if a handler deletes the connection, so every later use goes
    // through it.
    QPointer<server::ClientConnection> alive(connection);

    // The first byte picks a preamble and the rest is the input; example: a first byte of 6 gives
    // mode 2, hello then guest, before the remaining bytes run.
    const std::uint8_t mode = size > 0 ? data[0] % 4 : 0;
    const QByteArray input(reinterpret_cast<const char*>(data + (size > 0 ? 1 : 0)),
                           static_cast<qsizetype>(size > 0 ? size - 1 : 0));
    if (mode >= 1)
        h.handlers->handle(connection,
                           line(R"({"t":"hello","proto":2,"machine":"fuzz-pc","client_id":"f"})"));
    if (mode == 2)
        h.handlers->handle(connection, line(R"({"t":"guest","name":"Fuzzer"})"));
    if (mode == 3) {
        h.handlers->handle(connection, line(R"({"t":"register","name":"Fuzz_1","password":"secret1"})"));
        settle(h);
        // Login is tried only when registering left no account, such as when an earlier input
        // already registered "Fuzz_1" in the shared store.
        if (server::ClientConnection* live = alive.data(); live && !live->session().accountId)
            h.handlers->handle(live, line(R"({"t":"login","name":"Fuzz_1","password":"secret1"})"));
        settle(h);
    }
    // Each newline-separated piece is one message; the loop stops once the connection is gone or
    // closing, and pieces that decode to an empty object are skipped.
    for (const QByteArray& raw : input.split('\n')) {
        server::ClientConnection* live = alive.data();
        if (live == nullptr || live->closing())
            break;
        const QJsonObject message = decodeLine(raw);
        if (message.isEmpty())
            continue;
        h.handlers->handle(live, message);
    }
    settle(h);
    bool consistent = true;
    if (server::ClientConnection* live = alive.data()) {
        const server::ClientSession& s = live->session();
        // A connection is never both a guest and an account, and a login always has a name.
        consistent = !(s.guest && s.accountId) && (!s.loggedIn() || !s.name.isEmpty());
        // A logged-in name is marked offline before its connection is deleted.
        if (s.loggedIn())
            h.server->nameOffline(s.name);
        // The connection is deleted here, so only the server, its handlers and its store outlive
        // the input.
        delete live;
    }
    // Runs any events queued by the deletion before the next input starts.
    QCoreApplication::processEvents();
    return consistent;
}

} // namespace kq::fuzz
