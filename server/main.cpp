// SPDX-License-Identifier: MIT
// The reference lobby server's entry: options, defaults, and a clean stop on SIGINT/SIGTERM.
#include "lobby_server.h"
#include "net_core.h"
#include "relay_credentials.h"
#include "secrets.h"
#include "server_options.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

/// Thousands of launchers need thousands of descriptors: the soft limit goes up to the hard one,
/// and where the process may (as root) the hard one up to what --max-clients needs. Says what it got.
void raiseDescriptorLimit(int maxClients)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    // The clients, and some for the database, the transcript, the ports and the mail relay.
    const rlim_t wanted = static_cast<rlim_t>(maxClients) + 256;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) {
        const rlimit higher{wanted, wanted};
        if (::setrlimit(RLIMIT_NOFILE, &higher) == 0)
            limit = higher;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    ::getrlimit(RLIMIT_NOFILE, &limit);
    std::fprintf(stderr, "torvak-lobby-server: open files limit %llu (hard %llu)%s\n",
                 static_cast<unsigned long long>(limit.rlim_cur), static_cast<unsigned long long>(limit.rlim_max),
                 limit.rlim_cur < wanted ? ", fewer than --max-clients needs" : "");
}

} // namespace

int main(int argc, char** argv)
{
    kq::server::reuseTlsBuffers();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("torvak-lobby-server"));

    QString error;
    std::optional<kq::server::ServerOptions> options =
        kq::server::ServerOptions::parse(app.arguments().mid(1), &error);
    if (!options) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    const QString tlsDir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../tls"));
    if (options->certPath.isEmpty())
        options->certPath = QDir::cleanPath(tlsDir + QStringLiteral("/kq_cert.pem"));
    if (options->keyPath.isEmpty())
        options->keyPath = QDir::cleanPath(tlsDir + QStringLiteral("/kq_key.pem"));
    if (options->dataDir.isEmpty())
        options->dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);

    // The relay's shared secret is read once here so that a missing or empty file stops the
    // start instead of the first relayed match.
    if (!options->relayHost.isEmpty() && !kq::server::RelayCredentials::fromOptions(*options, &error)) {
        std::fprintf(stderr, "torvak-lobby-server: %s\n", qPrintable(error));
        return 2;
    }

    if (!kq::server::initSecrets()) {
        std::fprintf(stderr, "the password library cannot start\n");
        return 1;
    }
    raiseDescriptorLimit(options->maxClients);
    std::signal(SIGPIPE, SIG_IGN);

    kq::server::LobbyServer server(*options);
    if (!server.start(&error)) {
        std::fprintf(stderr, "torvak-lobby-server: %s\n", qPrintable(error));
        return 1;
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }

    // One line that scripts wait for: the ports actually taken.
    const QJsonObject ready{{QStringLiteral("ready"), true},
                            {QStringLiteral("port"), server.port()},
                            {QStringLiteral("udp_port"), server.udpPort()},
                            {QStringLiteral("control_port"), server.controlPort()},
                            {QStringLiteral("tls"), !options->plain},
                            {QStringLiteral("data"), options->dataDir}};
    std::printf("%s\n", QJsonDocument(ready).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return app.exec();
}
