// SPDX-License-Identifier: MIT
// Figures of the relay client against Debian's coturn on loopback, in a network namespace of
// its own: the time to allocate (challenge included), the throughput of ChannelData between two
// players, and the latency a datagram gains through the relay compared with direct UDP.
// Prints figures only; nothing passes or fails on a time.
//
// Usage: bench_turn [--allocations N] [--datagrams N] [--pings N]
#include "coturn_server.h"
#include "net/peer/turn_client.h"
#include "own_network.h"
#include "relay_credentials.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace kq;

namespace {

/// Runs the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    // QDeadlineTimer starts counting here; the condition is checked before the deadline, so a
    // condition that already holds returns true even when the time is up at once.
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // WaitForMoreEvents blocks until an event comes or 5 ms pass, so the loop sleeps instead
        // of spinning, and the deadline is still checked about every 5 ms.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Takes the values by value so the sort leaves the caller's series untouched. The index is p/100 ×
// size, clamped to the last element: with 200 values, p=95 gives index 190, p=100 gives 200 and is
// clamped to 199 (the maximum), and p=0 gives the minimum. An empty series yields 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(std::min<double>(double(values.size()) - 1, p / 100.0 * double(values.size())));
    return values[index];
}

void printSeries(const char* what, const std::vector<double>& ms)
{
    // Each of the four percentile calls sorts its own copy of the series.
    std::printf("%-33s n=%zu  min %.3f  median %.3f  p95 %.3f  max %.3f ms\n", what, ms.size(),
                percentile(ms, 0), percentile(ms, 50), percentile(ms, 95), percentile(ms, 100));
}

// A TurnClient together with flags that its callbacks set. The callbacks capture this, so they
// stay valid only while this Player lives at the same address.
struct Player
{
    TurnClient client;
    bool allocated = false;
    bool bound = false;
    QString error;
    // Set by a benchmark after pairing. onData forwards only when it is set, so datagrams that
    // arrive before that are dropped.
    std::function<void(const QByteArray&)> data;

    Player()
    {
        client.onAllocated = [this] { allocated = true; };
        client.onChannelBound = [this] { bound = true; };
        // Keeps the latest error text; allocate treats any non-empty text as a failed allocation.
        client.onError = [this](const QString& text) { error = text; };
        client.onData = [this](const QByteArray& bytes) {
            if (data)
                data(bytes);
        };
    }
};

class Bench
{
public:
    explicit Bench(test::CoturnServer& coturn)
        : m_minting(QStringLiteral("127.0.0.1"), 3478, coturn.secret(), 3600)
    {
    }

    // Mints a grant for this match and role from the coturn secret, starts the client, and waits
    // up to 10 s for either the allocation or an error.
    bool allocate(Player& player, const QString& match, int role)
    {
        const server::RelayGrant grant = m_minting.mint(match, role);
        player.client.start(grant.host, grant.port, grant.user, grant.cred);
        // waitFor also returns true on an error, so the extra test makes an error count as
        // failure. A timeout also fails, and the error text may then be empty.
        return waitFor([&] { return player.allocated || !player.error.isEmpty(); }, 10000) && player.allocated;
    }

    // Each round uses a fresh Player, so every measured allocation goes through the whole
    // exchange, challenge included. The first failure prints its error and skips the summary.
    void allocationTime(int rounds)
    {
        std::vector<double> ms;
        for (int i = 0; i < rounds; ++i) {
            Player player;
            QElapsedTimer clock;
            clock.start();
            // Each round gets its own match name, and all of them use role 1.
            if (!allocate(player, QStringLiteral("bench-alloc-%1").arg(i), 1)) {
                std::printf("allocation %d failed: %s\n", i, qPrintable(player.error));
                return;
            }
            ms.push_back(double(clock.nsecsElapsed()) / 1e6);
            // The client is stopped before the Player goes out of scope at the end of the round.
            player.client.stop();
        }
        printSeries("allocation (401, then Allocate)", ms);
    }

    // Both players use the same match with roles 1 and 2. Each takes the other's relayed address
    // as its peer. The pair counts only once both channel bindings arrive within 10 s.
    bool pair(Player& a, Player& b, const QString& match)
    {
        if (!allocate(a, match, 1) || !allocate(b, match, 2))
            return false;
        a.client.setPeer(b.client.relayedAddress(), b.client.relayedPort());
        b.client.setPeer(a.client.relayedAddress(), a.client.relayedPort());
        return waitFor([&] { return a.bound && b.bound; }, 10000);
    }

    void throughput(int datagrams, int payloadSize)
    {
        Player a;
        Player b;
        if (!pair(a, b, QStringLiteral("bench-flow-%1").arg(payloadSize))) {
            std::printf("throughput: no relay pair\n");
            return;
        }
        int received = 0;
        // Only the count matters here; the payload bytes are never checked.
        b.data = [&](const QByteArray&) { ++received; };
        const QByteArray payload(payloadSize, 'x');
        // In flight at most: a loopback socket buffer holds about 200 KB of small datagrams'
        // kernel overhead, so more would measure the buffer rather than the relay.
        constexpr int kWindow = 64;
        int sent = 0;
        int lost = 0;
        QElapsedTimer clock;
        clock.start();
        while (sent < datagrams) {
            // sent − received − lost is the number still in flight. Sending stops at kWindow (64)
            // of them.
            while (sent < datagrams && sent - received - lost < kWindow) {
                a.client.send(payload);
                ++sent;
            }
            // What has not come after a pause is taken as lost.
            if (!waitFor([&] { return sent - received - lost < kWindow / 2 || sent == received + lost; }, 500))
                lost = sent - received;
        }
        // A final drain of up to 500 ms for the datagrams still on their way.
        if (!waitFor([&] { return received + lost == sent; }, 500))
            lost = sent - received;
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        // The rates use the received count over the whole elapsed time, final wait included. For
        // example, 100000 received 100-byte payloads in 2 s give 100000 × 100 × 8 / 2 / 1e6 = 40
        // Mbit/s.
        std::printf("throughput, %4d-byte payloads      %d sent, %d lost, %.0f datagrams/s, %.1f Mbit/s of payload\n",
                    payloadSize, sent, sent - received, received / seconds, received * payloadSize * 8 / seconds / 1e6);
        std::printf("  client counters                  sent %lld bytes, received %lld bytes (28 bytes per datagram included)\n",
                    static_cast<long long>(a.client.bytesSent()), static_cast<long long>(b.client.bytesReceived()));
    }

    // A direct-UDP baseline on loopback is measured first, then the same pings go through a relay
    // pair, so the difference shows what the relay adds.
    void latency(int pings)
    {
        // Direct UDP on loopback, through the same event loop.
        QUdpSocket left;
        QUdpSocket right;
        left.bind(QHostAddress::LocalHost, 0);
        right.bind(QHostAddress::LocalHost, 0);
        // The right socket sends every datagram straight back to the left socket's port.
        QObject::connect(&right, &QUdpSocket::readyRead, [&] {
            while (right.hasPendingDatagrams()) {
                const QNetworkDatagram d = right.receiveDatagram();
                right.writeDatagram(d.data(), QHostAddress::LocalHost, left.localPort());
            }
        });
        int answers = 0;
        QObject::connect(&left, &QUdpSocket::readyRead, [&] {
            while (left.hasPendingDatagrams()) {
                left.receiveDatagram();
                ++answers;
            }
        });
        const QByteArray payload(100, 'p');
        std::vector<double> direct;
        for (int i = 0; i < pings; ++i) {
            QElapsedTimer clock;
            clock.start();
            left.writeDatagram(payload, QHostAddress::LocalHost, right.localPort());
            // Each ping waits for its own answer. A timeout ends the series, so a late answer is
            // never paired with a later ping.
            if (!waitFor([&] { return answers == i + 1; }, 2000))
                break;
            direct.push_back(double(clock.nsecsElapsed()) / 1e6);
        }

        // The same round trip through the relay: A to B and B back to A.
        Player a;
        Player b;
        if (!pair(a, b, QStringLiteral("bench-ping"))) {
            std::printf("latency: no relay pair\n");
            return;
        }
        int echoes = 0;
        // B echoes each payload back through the relay, so A's counter marks one full round trip.
        b.data = [&](const QByteArray& bytes) { b.client.send(bytes); };
        a.data = [&](const QByteArray&) { ++echoes; };
        std::vector<double> relayed;
        for (int i = 0; i < pings; ++i) {
            QElapsedTimer clock;
            clock.start();
            a.client.send(payload);
            if (!waitFor([&] { return echoes == i + 1; }, 2000))
                break;
            relayed.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        printSeries("round trip, direct UDP", direct);
        printSeries("round trip, through the relay", relayed);
        // A round trip has two one-way legs, so the difference of the medians is halved: a relayed
        // median of 0.300 ms against a direct median of 0.100 ms gives 0.100 ms.
        std::printf("added one-way latency (median)    %.3f ms per datagram\n",
                    (percentile(relayed, 50) - percentile(direct, 50)) / 2);
    }

private:
    // Built from the same host and port that main prints for coturn, and from coturn's secret, so
    // the grants it mints are accepted by that server.
    server::RelayCredentials m_minting;
};

// The value is the argument after the name. If the name is absent or last, the fallback is used.
// toInt returns 0 for text that is not a number.
int intOption(const QStringList& arguments, const QString& name, int fallback)
{
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toInt() : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    // Done before QCoreApplication exists. A non-empty result is taken as an error message and
    // ends the run with status 1.
    const QString netns = test::enterOwnNetworkNamespace();
    if (!netns.isEmpty()) {
        std::fprintf(stderr, "bench_turn: %s\n", qPrintable(netns));
        return 1;
    }
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int allocations = intOption(arguments, QStringLiteral("--allocations"), 50);
    const int datagrams = intOption(arguments, QStringLiteral("--datagrams"), 100000);
    const int pings = intOption(arguments, QStringLiteral("--pings"), 2000);

    test::CoturnServer coturn(test::CoturnServer::Options{});
    QString error;
    // Without a running coturn nothing can be measured, so the run stops.
    if (!coturn.start(&error)) {
        std::fprintf(stderr, "bench_turn: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("TURN relay client against coturn on 127.0.0.1:3478\n");
    Bench bench(coturn);
    bench.allocationTime(allocations);
    bench.throughput(datagrams, 100);
    // The larger payloads use a quarter of the count.
    bench.throughput(datagrams / 4, 1200);
    bench.latency(pings);
    return 0;
}
