// SPDX-License-Identifier: MIT
// The reference lobby server's command line.
#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>

namespace kq::server {

struct ServerOptions
{
    QHostAddress listen = QHostAddress::LocalHost; ///< "--listen": a deployment passes 0.0.0.0
    quint16 port = 7700;                           ///< "--port", TLS (or plain with "--plain")
    quint16 udpPort = 7701;                        ///< "--udp-port"
    bool plain = false;                            ///< "--plain": no TLS (tests)
    QString certPath;                              ///< "--cert", PEM
    QString keyPath;                               ///< "--key", PEM (EC or RSA)
    QString dataDir;                               ///< "--data": the account database and the mail drop
    QString storeUrl;          ///< "--store": postgres://... keeps the accounts in PostgreSQL (empty: SQLite in --data)
    QString storePasswordFile; ///< "--store-password-file": the database password, never on the command line
    QString transcriptPath;                        ///< "--transcript": JSON lines of every message
    qint64 transcriptMaxBytes = 64LL * 1024 * 1024; ///< "--transcript-max-bytes": size that starts a new file
    int transcriptKeep = 3;                        ///< "--transcript-keep": older transcripts kept beside it
    std::optional<quint16> controlPort;            ///< "--control-port": test control on 127.0.0.1
    bool allowGuests = true;                       ///< "--no-guests" turns guests away
    bool allowSameMachine = false;                 ///< "--allow-same-machine"
    unsigned long long hashOps = 0;                ///< "--hash-ops": password hash passes (0: default)
    unsigned long long hashMemory = 0;             ///< "--hash-mem": password hash bytes (0: default)
    int loginAttempts = 10;                        ///< "--login-attempts": failures per address per 10 min
    int registerLimit = 10;                        ///< "--register-limit": new accounts per address per hour
    int maxClients = 20000;                        ///< "--max-clients"
    int maxPerAddress = 32;                        ///< "--max-per-address": connections from one address (0: any)
    int helloTimeoutMs = 20000;                    ///< "--hello-timeout-ms": time to greet after connecting
    int handshakeTimeoutMs = 10000;                ///< "--handshake-timeout-ms": time for the TLS handshake
    int idleTimeoutMs = 300000;       ///< "--idle-timeout-ms": silence allowed to a connection not logged in
    int guestLineBytes = 16 * 1024;   ///< "--max-guest-line": longest line before the login
    int maxUnsentBytes = 256 * 1024;  ///< "--max-unsent": output a reader may leave unread
    int messageRate = 100;            ///< "--msg-rate": lines per second per connection on average
    int messageBurst = 500;           ///< "--msg-burst": lines at once per connection
    int byteRate = 64 * 1024;         ///< "--byte-rate": bytes of lines per second per connection
    int byteBurst = 1 << 20;          ///< "--byte-burst": bytes of lines at once per connection
    int abuseCooldownMs = 10000;      ///< "--abuse-cooldown-ms": refusal after a rate drop
    int udpRate = 20;                 ///< "--udp-rate": datagrams per second heard per address
    int ioThreads = 1;                ///< "--io-threads": network threads
    int onlineIntervalMs = 1000; ///< "--online-interval-ms": "online" broadcasts at most this often
    QString smtpUrl;             ///< "--smtp-url": the mail relay (smtp:// or smtps://); empty: outbox only
    QString mailFrom = QStringLiteral("noreply@torvak.invalid"); ///< "--mail-from"
    QString smtpUser;                                            ///< "--smtp-user"
    QString smtpPasswordFile; ///< "--smtp-password-file": the relay password, never on the command line
    int mailQueue = 200;      ///< "--mail-queue": mails waiting for the relay at most; more are dropped
    QString codeSecretFile;   ///< "--code-secret-file": the key of stored codes (default: made in --data)
    QString relayHost;        ///< "--relay-host": the TURN relay handed to players; empty: no relay
    quint16 relayPort = 3478; ///< "--relay-port"
    QString relaySecretFile;  ///< "--relay-secret-file": the secret shared with the relay, never on the command line
    qint64 relayLifetimeSeconds = 3600; ///< "--relay-lifetime": how long relay credentials stay valid (2400 to 86400)
    bool pingGate = true;  ///< "--no-ping-gate": offer a match at once instead of after both ping reports
    int offerSeconds = 15; ///< "--offer-seconds": time to accept a match offer (1 to 600)

    /// Parses the arguments (without the program name). On failure returns nullopt and sets error.
    static std::optional<ServerOptions> parse(const QStringList& arguments, QString* error);
    static QString usage();
};

} // namespace kq::server
