// SPDX-License-Identifier: MIT
// Load on the reference lobby server from one process: thousands of TLS launchers connect, greet,
// log in as guests and sit idle (pinging now and then) while probes measure new logins, and one
// "online" broadcast is timed. Prints figures per level; asserts nothing.
//
// Usage: torvak-lobby-load [--levels 2000,10000,20000] [--probes 200] [--ping-interval 60]
//                          [--addresses 16] [--ramp 128] [--server PATH] [--plain]
// Starts its own server (beside this program in bin/ unless --server) on 127.0.0.1 and talks to
// loopback only; run it inside a fresh network namespace (see README).
#include <asio.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds as a double, so sub-millisecond login times keep their fraction.
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ---- the server process ----

struct ServerProcess
{
    pid_t pid = -1;
    int port = 0;
};

// Sums, over every thread listed under /proc/<pid>/task, the first field of its schedstat (time
// spent on a CPU). An unreadable folder or file adds nothing.
long long readCpuNs(pid_t pid)
{
    // Every thread's time on a CPU, in nanoseconds.
    long long total = 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* entry = ::readdir(d)) {
            // Skips "." and "..".
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream stat(dir + "/" + entry->d_name + "/schedstat");
            long long ns = 0;
            if (stat >> ns)
                total += ns;
        }
        ::closedir(d);
    }
    return total;
}

// VmRSS is reported in kB. atoll skips the spaces after the label and stops at " kB". The result
// is 0 if the line is not found.
long long readRssKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atoll(line.c_str() + 6);
    }
    return 0;
}

// Forks and execs the server with its stdout on a pipe, then reads the server's first output line
// and takes the number after "port": from it. Without that text the port stays 0, which main
// treats as a failed start.
ServerProcess startServer(const std::string& exe, const std::string& tlsDir, const std::string& dataDir, bool plain)
{
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        // Port 0 lets the system choose free ports, and the chosen TCP port is learned from that
        // first line.
        std::vector<std::string> args = {exe,           "--port",          "0",        "--udp-port", "0",
                                         "--data",      dataDir,           "--max-clients", "100000",
                                         "--max-per-address", "0",         "--hash-ops", "1",
                                         "--hash-mem", "8192"};
        if (plain) {
            args.push_back("--plain");
        } else {
            args.insert(args.end(), {"--cert", tlsDir + "/kq_cert.pem", "--key", tlsDir + "/kq_key.pem"});
        }
        std::vector<char*> argv;
        // execv needs non-const char*; the strings in args outlive the call.
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        // Reached only if execv fails. _Exit ends the child without running exit handlers or
        // flushing stdio inherited from the parent.
        std::perror("exec");
        std::_Exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c = 0;
    // Reads one byte at a time, up to the first newline or end of file, so nothing after the first
    // line is consumed.
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(out[0]);
    ServerProcess server;
    server.pid = pid;
    const std::size_t at = line.find("\"port\":");
    if (at != std::string::npos)
        server.port = std::atoi(line.c_str() + at + 7);
    return server;
}

// ---- one launcher ----

class Bench;

// One simulated launcher. Its async handlers hold a shared_ptr to it through shared_from_this, so
// it must be owned by a shared_ptr before start is called.
class Client : public std::enable_shared_from_this<Client>
{
public:
    // Phases advance in this order; Handshake is skipped without TLS, and Closed can follow any
    // phase.
    enum class Phase { Connecting, Handshake, Greeting, LoggingIn, Idle, Closed };

    // The socket needs the Bench's io_context, but Bench is only declared here, so contextOf is
    // defined after it.
    Client(Bench& bench, int index) : m_bench(bench), m_index(index), m_socket(contextOf(bench)) {}
    ~Client()
    {
        // The SSL object is freed here; the socket closes itself in its own destructor.
        if (m_ssl)
            SSL_free(m_ssl);
    }

    void start(const asio::ip::address& local, const asio::ip::tcp::endpoint& server);
    void send(const std::string& line);
    void close();
    Phase phase() const { return m_phase; }
    int lastOnline() const { return m_lastOnline; }
    Clock::time_point onlineAt() const { return m_onlineAt; }
    // Called at most once: both success and failure take it out with std::exchange before calling
    // it.
    std::function<void(Client&, bool ok)> onLoggedIn;

private:
    static asio::io_context& contextOf(Bench& bench);
    void pump();
    void readAll();
    void flush();
    void onLine(const std::string& line);
    void armRead();
    void armWrite();
    void fail();

    Bench& m_bench;
    int m_index;
    asio::ip::tcp::socket m_socket;
    SSL* m_ssl = nullptr;
    Phase m_phase = Phase::Connecting;
    // These flags keep at most one read wait and one write wait pending on the socket.
    bool m_readArmed = false;
    bool m_writeArmed = false;
    // Holds received bytes after the last complete line.
    std::string m_in;
    std::string m_out;
    // Stays -1 until the first "online" message arrives.
    int m_lastOnline = -1;
    Clock::time_point m_onlineAt;
};

class Bench
{
public:
    asio::io_context context{1};
    SSL_CTX* tls = nullptr;
    asio::ip::tcp::endpoint server;
    std::vector<asio::ip::address> locals;
    std::size_t nextLocal = 0;
    int nextIndex = 0;

    // Round-robin over the local addresses. Each source address has its own set of ephemeral
    // ports, so spreading clients over them lets more connections reach the one server port. With
    // 16 addresses, client 17 uses the first one again.
    asio::ip::address local()
    {
        return locals[nextLocal++ % locals.size()];
    }

    /// Runs the loop until done() or the deadline.
    void runUntil(const std::function<bool()>& done, double timeoutMs)
    {
        // Runs the loop in 20 ms slices so done() is checked between them.
        const Clock::time_point start = Clock::now();
        while (!done() && msSince(start) < timeoutMs) {
            context.run_for(std::chrono::milliseconds(20));
            // run_for leaves the context stopped when it runs out of work, and restart is needed
            // before it can run again.
            if (context.stopped())
                context.restart();
        }
    }
    // A condition that is never true makes this run the loop for the whole time.
    void runFor(double ms)
    {
        runUntil([] { return false; }, ms);
    }
};

asio::io_context& Client::contextOf(Bench& bench)
{
    return bench.context;
}

// Binds to the chosen local address on any port, then connects asynchronously. An open or bind
// error fails at once, so onLoggedIn reports the failure before start returns.
void Client::start(const asio::ip::address& local, const asio::ip::tcp::endpoint& server)
{
    asio::error_code error;
    m_socket.open(asio::ip::tcp::v4(), error);
    if (!error)
        m_socket.bind(asio::ip::tcp::endpoint(local, 0), error);
    if (error) {
        fail();
        return;
    }
    m_socket.async_connect(server, [self = shared_from_this()](const asio::error_code& connectError) {
        if (connectError) {
            self->fail();
            return;
        }
        asio::error_code ignored;
        // Non-blocking, so the SSL calls and recv/send return would-block instead of stalling the
        // single loop thread.
        self->m_socket.non_blocking(true, ignored);
        self->m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        if (self->m_bench.tls) {
            self->m_ssl = SSL_new(self->m_bench.tls);
            // OpenSSL reads and writes the descriptor directly; asio is used only to wait for
            // readiness.
            SSL_set_fd(self->m_ssl, static_cast<int>(self->m_socket.native_handle()));
            SSL_set_connect_state(self->m_ssl);
            self->m_phase = Phase::Handshake;
        } else {
            // Without TLS the hello goes out as soon as the connection is up.
            self->m_phase = Phase::Greeting;
            self->send("{\"t\":\"hello\",\"proto\":2,\"machine\":\"bench-" + std::to_string(self->m_index) +
                       "\",\"client_id\":\"bench\",\"version\":\"3.4.0\"}\n");
        }
        self->pump();
    });
}

// Output is queued while connecting or handshaking, and pump sends it after the hello. It is also
// queued while a write wait is pending, because the wake-up flushes it.
void Client::send(const std::string& line)
{
    if (m_phase == Phase::Closed)
        return;
    m_out += line;
    if (!m_writeArmed && m_phase != Phase::Handshake && m_phase != Phase::Connecting)
        flush();
}

// The single step run after connecting and on every readiness event. It advances the handshake if
// needed, then sends queued output, drains input and waits for more input.
void Client::pump()
{
    if (m_phase == Phase::Closed)
        return;
    if (m_phase == Phase::Handshake) {
        // Cleared before each SSL call so SSL_get_error reflects only that call, as OpenSSL
        // requires.
        ERR_clear_error();
        const int result = SSL_do_handshake(m_ssl);
        if (result != 1) {
            const int error = SSL_get_error(m_ssl, result);
            // WANT_READ and WANT_WRITE only mean the handshake waits on the socket; the matching
            // wait calls pump again. Any other error ends the client.
            if (error == SSL_ERROR_WANT_READ)
                armRead();
            else if (error == SSL_ERROR_WANT_WRITE)
                armWrite();
            else
                fail();
            return;
        }
        m_phase = Phase::Greeting;
        // The hello is queued only after the handshake has finished; the flush below sends it.
        m_out += "{\"t\":\"hello\",\"proto\":2,\"machine\":\"bench-" + std::to_string(m_index) +
                 "\",\"client_id\":\"bench\",\"version\":\"3.4.0\"}\n";
    }
    flush();
    if (m_phase == Phase::Closed)
        return;
    readAll();
    if (m_phase != Phase::Closed)
        armRead();
}

void Client::readAll()
{
    // Reads until the socket would block, so one wake-up drains everything that is already there.
    char buffer[16384];
    for (;;) {
        int count = 0;
        if (m_ssl) {
            ERR_clear_error();
            count = SSL_read(m_ssl, buffer, sizeof buffer);
            if (count <= 0) {
                const int error = SSL_get_error(m_ssl, count);
                if (error == SSL_ERROR_WANT_READ)
                    return;
                // An SSL read may need to write first, so a write wait is armed and pump retries
                // later.
                if (error == SSL_ERROR_WANT_WRITE) {
                    armWrite();
                    return;
                }
                fail();
                return;
            }
        } else {
            const ssize_t got = ::recv(m_socket.native_handle(), buffer, sizeof buffer, 0);
            // recv returning 0 means the peer closed the connection; EAGAIN means nothing more to
            // read for now.
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                fail();
                return;
            }
            if (got < 0)
                return;
            count = static_cast<int>(got);
        }
        m_in.append(buffer, static_cast<std::size_t>(count));
        std::size_t start = 0;
        // Hands each complete line to onLine without its newline, then keeps only the unfinished
        // tail. For example, "a\nb" passes "a" and keeps "b". It stops early if a line closed the
        // client.
        for (std::size_t feed; (feed = m_in.find('\n', start)) != std::string::npos; start = feed + 1) {
            onLine(m_in.substr(start, feed - start));
            if (m_phase == Phase::Closed)
                return;
        }
        m_in.erase(0, start);
    }
}

void Client::flush()
{
    while (!m_out.empty()) {
        int written = 0;
        if (m_ssl) {
            ERR_clear_error();
            written = SSL_write(m_ssl, m_out.data(), static_cast<int>(m_out.size()));
            if (written <= 0) {
                const int error = SSL_get_error(m_ssl, written);
                if (error == SSL_ERROR_WANT_WRITE)
                    armWrite();
                else if (error != SSL_ERROR_WANT_READ)
                    fail();
                return;
            }
        } else {
            // MSG_NOSIGNAL keeps a write to a closed peer from raising SIGPIPE; it returns an
            // error instead.
            const ssize_t sent = ::send(m_socket.native_handle(), m_out.data(), m_out.size(), MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EAGAIN)
                    armWrite();
                else if (errno != EINTR)
                    fail();
                return;
            }
            written = static_cast<int>(sent);
        }
        m_out.erase(0, static_cast<std::size_t>(written));
    }
    // Drops the buffer's storage once it has grown past 256 bytes, so thousands of idle clients do
    // not each keep a large empty buffer.
    if (m_out.capacity() > 256)
        std::string().swap(m_out);
}

void Client::onLine(const std::string& line)
{
    // Types are found by substring, not by parsing: the line must contain "t":"<type>" with no
    // space after the colon.
    auto is = [&](const char* type) { return line.find(std::string("\"t\":\"") + type + "\"") != std::string::npos; };
    // Handled in any phase. The count after "n": and the time it arrived are kept for the
    // broadcast figures.
    if (is("online")) {
        const std::size_t at = line.find("\"n\":");
        if (at != std::string::npos) {
            m_lastOnline = std::atoi(line.c_str() + at + 4);
            m_onlineAt = Clock::now();
        }
        return;
    }
    // The login steps: welcome while greeting sends the guest login; account while logging in
    // makes the client idle and reports success; any error before idle ends it. Errors that arrive
    // while idle are ignored.
    if (m_phase == Phase::Greeting && is("welcome")) {
        m_phase = Phase::LoggingIn;
        send("{\"t\":\"guest\",\"name\":\"Bench\"}\n");
    } else if (m_phase == Phase::LoggingIn && is("account")) {
        m_phase = Phase::Idle;
        // The callback is taken out before it is called, so it cannot run twice, even if it starts
        // other clients.
        const std::function<void(Client&, bool)> done = std::exchange(onLoggedIn, nullptr);
        if (done)
            done(*this, true);
    } else if (is("error") && m_phase != Phase::Idle) {
        fail();
    }
}

void Client::armRead()
{
    if (m_readArmed)
        return;
    m_readArmed = true;
    // The handler holds a shared_ptr, so the client lives until the wait completes. After close,
    // the wait completes with an error and only clears the flag.
    m_socket.async_wait(asio::socket_base::wait_read, [self = shared_from_this()](const asio::error_code& error) {
        self->m_readArmed = false;
        if (!error)
            self->pump();
    });
}

void Client::armWrite()
{
    if (m_writeArmed)
        return;
    m_writeArmed = true;
    m_socket.async_wait(asio::socket_base::wait_write, [self = shared_from_this()](const asio::error_code& error) {
        self->m_writeArmed = false;
        if (!error)
            self->pump();
    });
}

void Client::fail()
{
    // Only a client still on its way to idle reports a failed login; closing an idle client
    // reports nothing.
    const bool wasLoggingIn = m_phase != Phase::Idle && m_phase != Phase::Closed;
    close();
    const std::function<void(Client&, bool)> done = std::exchange(onLoggedIn, nullptr);
    if (wasLoggingIn && done)
        done(*this, false);
}

void Client::close()
{
    // Calling close again does nothing. Closing the socket cancels the pending waits, which then
    // release their references.
    if (m_phase == Phase::Closed)
        return;
    m_phase = Phase::Closed;
    asio::error_code ignored;
    m_socket.close(ignored);
}

// ---- figures ----

double percentile(std::vector<double> values, double p)
{
    // Same rule as above: with 200 login times, p99 gives index 198 and p100 is clamped to the
    // maximum.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index =
        std::min(values.size() - 1, static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size())));
    return values[index];
}

struct Options
{
    // Levels are cumulative client counts; each level only logs in the clients it still needs.
    std::vector<int> levels{2000, 10000, 20000};
    int probes = 200;
    int pingIntervalS = 60;
    int addresses = 16;
    // The largest number of logins in progress at once during a ramp.
    int ramp = 128;
    bool plain = false;
    std::string server;
};

std::string ownDir()
{
    char path[4096];
    // readlink does not write a terminator, so one byte is kept free and path[size] ends the
    // string. On failure, "." is returned.
    const ssize_t size = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (size <= 0)
        return ".";
    path[size] = 0;
    std::string text(path);
    // Cuts off the program's own name, leaving its folder.
    return text.substr(0, text.rfind('/'));
}

/// Logs in count new clients, at most parallel at once; returns each login's time in ms.
std::vector<double> loginMany(Bench& bench, int count, int parallel, std::vector<std::shared_ptr<Client>>& keep,
                              int* failures)
{
    // Each login's time runs from the client's creation until its account line: connect, TLS,
    // greeting and login.
    std::vector<double> latencies;
    int started = 0;
    int finished = 0;
    // A std::function, so the completion callback can post it again. It captures this function's
    // locals by reference.
    std::function<void()> startOne = [&] {
        const Clock::time_point began = Clock::now();
        auto client = std::make_shared<Client>(bench, bench.nextIndex++);
        // Both success and failure start the next client while fewer than count have started. With
        // count 10000 and parallel 128, 128 start at once, then one more per finished login.
        client->onLoggedIn = [&, began](Client& c, bool ok) {
            ++finished;
            if (ok)
                latencies.push_back(msSince(began));
            else
                ++*failures;
            (void)c;
            if (started < count) {
                ++started;
                // Posted, not called, so the next client starts outside the finishing client's
                // handler.
                asio::post(bench.context, startOne);
            }
        };
        keep.push_back(client);
        client->start(bench.local(), bench.server);
    };
    // The first burst: min(count, parallel) clients. A count of zero or less starts nobody, and
    // the wait below ends at once.
    for (; started < std::min(count, parallel); ++started)
        startOne();
    // Waits for every started login to finish, for at most ten minutes.
    bench.runUntil([&] { return finished >= count; }, 600000);
    // Cleared so that logins still finishing after a timeout cannot touch this function's locals
    // once it returns.
    for (const std::shared_ptr<Client>& c : keep)
        c->onLoggedIn = nullptr;
    return latencies;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    // Options come in name-value pairs; only --plain stands alone and may be the last argument.
    // Unknown names quietly consume their value.
    for (int i = 1; i + 1 < argc || (i < argc && std::string(argv[i]) == "--plain"); ++i) {
        const std::string a = argv[i];
        if (a == "--plain") {
            options.plain = true;
            continue;
        }
        const std::string v = argv[++i];
        if (a == "--levels") {
            options.levels.clear();
            std::stringstream list(v);
            // A comma-separated list; an item that is not a number becomes 0.
            for (std::string item; std::getline(list, item, ',');)
                options.levels.push_back(std::atoi(item.c_str()));
        } else if (a == "--probes") {
            options.probes = std::atoi(v.c_str());
        } else if (a == "--ping-interval") {
            options.pingIntervalS = std::max(1, std::atoi(v.c_str()));
        } else if (a == "--addresses") {
            options.addresses = std::clamp(std::atoi(v.c_str()), 1, 250);
        } else if (a == "--ramp") {
            options.ramp = std::max(1, std::atoi(v.c_str()));
        } else if (a == "--server") {
            options.server = v;
        }
    }
    if (options.levels.empty())
        options.levels.push_back(2000);
    // Ignored, so a write to a closed socket returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // The soft limit goes to the hard one; where this process may (as root), the hard one goes up
    // to what the largest level needs. The server started below inherits it and does the same.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The largest level plus the probes plus 1024 spare: for example, 20000 + 200 + 1024 = 21224.
    const rlim_t descriptors = static_cast<rlim_t>(*std::max_element(options.levels.begin(), options.levels.end())) +
                          static_cast<rlim_t>(options.probes) + 1024;
    // The hard limit is raised only when it is finite and too low. Raising it needs privilege, and
    // on failure the current limit is kept.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < descriptors) {
        const rlimit higher{descriptors, descriptors};
        if (::setrlimit(RLIMIT_NOFILE, &higher) == 0)
            limit = higher;
    }
    // The soft limit is set to the hard one; the limit read back afterwards is what caps the
    // levels.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Both ends need one descriptor per client; the lower limit of the two processes caps a level.
    const int maxClients = static_cast<int>(limit.rlim_cur) - 64 - options.probes;

    const std::string bin = ownDir();
    const std::string exe = options.server.empty() ? bin + "/torvak-lobby-server" : options.server;
    char dataTemplate[] = "/tmp/kq-load-XXXXXX";
    // mkdtemp replaces the X's in place, so dataDir points into dataTemplate, which must outlive
    // it.
    const char* dataDir = ::mkdtemp(dataTemplate);
    if (!dataDir) {
        std::fprintf(stderr, "cannot make a data folder\n");
        return 1;
    }
    // The certificate and key are taken from the tls folder beside bin/.
    const ServerProcess server = startServer(exe, bin + "/../tls", dataDir, options.plain);
    if (server.port == 0) {
        std::fprintf(stderr, "the server did not start (%s)\n", exe.c_str());
        return 1;
    }

    Bench bench;
    bench.server = asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server.port));
    for (int i = 0; i < options.addresses; ++i)
        bench.locals.push_back(asio::ip::make_address("127.0.0." + std::to_string(10 + i)));
    if (!options.plain) {
        bench.tls = SSL_CTX_new(TLS_client_method());
        // The server's certificate is not verified. RELEASE_BUFFERS lets OpenSSL free a
        // connection's buffers while it is idle, which keeps this process's memory down.
        SSL_CTX_set_verify(bench.tls, SSL_VERIFY_NONE, nullptr);
        SSL_CTX_set_mode(bench.tls, SSL_MODE_RELEASE_BUFFERS);
    }

    std::printf("lobby server load: %s, fd limit %llu, ping every %d s per idle client\n",
                options.plain ? "plain TCP" : "TLS", static_cast<unsigned long long>(limit.rlim_cur),
                options.pingIntervalS);
    std::printf("goals (printed, not asserted): new-login p99 < 100 ms and one broadcast < 20 ms server CPU "
                "at 10000 clients\n\n");
    // Lets the server settle before its memory use with no clients is taken as the baseline.
    bench.runFor(300);
    const long long baseRss = readRssKiB(server.pid);
    std::printf("server RSS with no clients: %lld KiB\n\n", baseRss);
    std::printf("%8s %9s %9s %12s %10s %10s %10s %10s %12s %12s %9s\n", "clients", "ramp s", "rss MiB",
                "KiB/client", "idle cpu%", "ramp p99", "login p50", "login p99", "bcast cpu ms", "bcast spread",
                "failures");

    std::vector<std::shared_ptr<Client>> idle;
    // Idle clients ping now and then, spread over the interval.
    std::size_t pingCursor = 0;
    asio::steady_timer pingTimer(bench.context);
    // Every 100 ms it pings idle.size() / (interval × 10) + 1 clients in turn. For example, 10000
    // idle clients with a 60 s interval give 17 per tick, about 170 per second, so each client is
    // pinged about once a minute. Clients that are no longer idle are skipped.
    std::function<void()> pingTick = [&] {
        const std::size_t perTick =
            idle.size() / (static_cast<std::size_t>(options.pingIntervalS) * 10) + 1;
        for (std::size_t n = 0; n < perTick && !idle.empty(); ++n) {
            Client& c = *idle[pingCursor++ % idle.size()];
            if (c.phase() == Client::Phase::Idle)
                c.send("{\"t\":\"ping\"}\n");
        }
        pingTimer.expires_after(std::chrono::milliseconds(100));
        // Re-arms itself; cancelling the timer at the end stops the chain.
        pingTimer.async_wait([&](const asio::error_code& error) {
            if (!error)
                pingTick();
        });
    };
    pingTick();

    // Levels build on each other: the clients already idle stay connected, and a level at or below
    // their number adds nobody.
    for (int wanted : options.levels) {
        int level = wanted;
        if (level > maxClients) {
            std::printf("(level %d capped at %d by the descriptor limit)\n", wanted, maxClients);
            level = maxClients;
        }
        int failures = 0;
        const Clock::time_point rampStart = Clock::now();
        std::vector<std::shared_ptr<Client>> added;
        const std::vector<double> ramp =
            loginMany(bench, level - static_cast<int>(idle.size()), options.ramp, added, &failures);
        const double rampSeconds = msSince(rampStart) / 1000.0;
        // Only clients that reached idle are kept; failed ones are left to be freed.
        for (const std::shared_ptr<Client>& c : added) {
            if (c->phase() == Client::Phase::Idle)
                idle.push_back(c);
        }
        const int online = static_cast<int>(idle.size());
        // Let the broadcasts of the ramp settle.
        bench.runFor(3000);

        const long long cpu0 = readCpuNs(server.pid);
        const Clock::time_point idleStart = Clock::now();
        bench.runFor(10000);
        // CPU milliseconds over elapsed milliseconds, as a percentage: 500 ms of CPU in 10000 ms
        // gives 5%. The sum covers every server thread, so the figure can exceed 100.
        const double idleCpu = static_cast<double>(readCpuNs(server.pid) - cpu0) / 1e6 / msSince(idleStart) * 100.0;
        const long long rss = readRssKiB(server.pid);

        // New logins while the others sit there; each probe leaves after its login.
        std::vector<double> probe;
        // Probes log in ten at a time, each batch fully in parallel, and close after their login.
        // A 20 ms pause separates the batches.
        for (int done = 0; done < options.probes;) {
            std::vector<std::shared_ptr<Client>> probes;
            const int batch = std::min(10, options.probes - done);
            const std::vector<double> times = loginMany(bench, batch, batch, probes, &failures);
            probe.insert(probe.end(), times.begin(), times.end());
            for (const std::shared_ptr<Client>& c : probes)
                c->close();
            done += batch;
            bench.runFor(20);
        }

        // One broadcast: a probe logs in and stays; the count changes once; every idle client
        // hears it. The server's CPU over that time, less its idle rate, is the broadcast's cost.
        bench.runFor(2500);
        const long long quiet0 = readCpuNs(server.pid);
        const Clock::time_point quietStart = Clock::now();
        bench.runFor(2000);
        // The server's idle CPU rate in nanoseconds per millisecond, measured just before the
        // broadcast so it can be subtracted from it.
        const double idleNsPerMs = static_cast<double>(readCpuNs(server.pid) - quiet0) / msSince(quietStart);
        std::vector<std::shared_ptr<Client>> stayer;
        // This login changes the online count by one, which causes the broadcast.
        loginMany(bench, 1, 1, stayer, &failures);
        const int expected = online + 1;
        const long long b0 = readCpuNs(server.pid);
        const Clock::time_point bStart = Clock::now();
        // Clients that left the idle phase are not waited for.
        auto allHeard = [&] {
            for (const std::shared_ptr<Client>& c : idle) {
                if (c->phase() == Client::Phase::Idle && c->lastOnline() != expected)
                    return false;
            }
            return true;
        };
        bench.runUntil(allHeard, 10000);
        // A short extra run, so work still going on right after the last client heard is also
        // counted.
        bench.runFor(30);
        const double bMs = msSince(bStart);
        // Measured CPU minus the idle rate over the same time, never below 0. For example, 40 ms
        // of CPU over 100 ms at an idle rate of 50000 ns/ms gives (40e6 − 5e6) / 1e6 = 35 ms.
        const double broadcastCpu =
            std::max(0.0, (static_cast<double>(readCpuNs(server.pid) - b0) - idleNsPerMs * bMs) / 1e6);
        Clock::time_point first = Clock::time_point::max();
        Clock::time_point last = Clock::time_point::min();
        for (const std::shared_ptr<Client>& c : idle) {
            if (c->lastOnline() == expected) {
                first = std::min(first, c->onlineAt());
                last = std::max(last, c->onlineAt());
            }
        }
        // The time between the first and the last client that received the new count; -1 if none
        // did.
        const double spread =
            first <= last ? std::chrono::duration<double, std::milli>(last - first).count() : -1.0;
        // The stayer leaves, so it does not count toward the next level.
        for (const std::shared_ptr<Client>& c : stayer)
            c->close();

        // KiB per client is the memory growth over the no-client baseline, divided by the clients
        // online.
        std::printf("%8d %9.1f %9.1f %12.1f %10.1f %10.1f %10.1f %10.1f %12.1f %12.1f %9d\n", online, rampSeconds,
                    static_cast<double>(rss) / 1024.0,
                    online ? static_cast<double>(rss - baseRss) / online : 0.0, idleCpu, percentile(ramp, 99),
                    percentile(probe, 50), percentile(probe, 99), broadcastCpu, spread, failures);
        std::fflush(stdout);
    }
    // The ping chain is stopped and every client is closed before the server is ended and reaped.
    pingTimer.cancel();
    for (const std::shared_ptr<Client>& c : idle)
        c->close();
    ::kill(server.pid, SIGTERM);
    int status = 0;
    ::waitpid(server.pid, &status, 0);
    std::printf("\nclient RSS (this process): %lld KiB\n", readRssKiB(::getpid()));
    // The server's data folder is removed through the shell; the exit status is not checked.
    const std::string cleanup = std::string("rm -rf '") + dataDir + "'";
    [[maybe_unused]] const int removed = std::system(cleanup.c_str());
    return 0;
}
