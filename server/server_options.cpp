// SPDX-License-Identifier: MIT
#include "server_options.h"

#include <QUrl>
#include <algorithm>

namespace kq::server {

namespace {
// Accepts decimal text up to 65535, so "70000" and "abc" give nullopt. "0" passes here; usage lets
// --port, --udp-port and --control-port pick a port for 0, while parse rejects 0 for --relay-port
// only after its loop.
std::optional<quint16> portValue(const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 65535)
        return std::nullopt;
    return static_cast<quint16>(value);
}

// Returns the value only when it parses as a decimal integer and is at least min. With min 1, "0"
// fails; with min 0, "-1" fails. Upper bounds differ per option and are applied by the caller.
std::optional<long long> numberValue(const QString& text, long long min)
{
    bool ok = false;
    const long long value = text.toLongLong(&ok);
    if (!ok || value < min)
        return std::nullopt;
    return value;
}
} // namespace

// parse hands this text back as the error for --help and appends it to the message for an unknown
// option.
QString ServerOptions::usage()
{
    return QStringLiteral(
        "usage: torvak-lobby-server [options]\n"
        "  --listen ADDR           address of the TCP and UDP ports (default 127.0.0.1)\n"
        "  --port N                lobby port, TLS unless --plain (default 7700; 0 picks one)\n"
        "  --udp-port N            UDP probe port (default 7701; 0 picks one)\n"
        "  --plain                 plain TCP instead of TLS (tests)\n"
        "  --cert FILE, --key FILE TLS certificate and private key in PEM\n"
        "                          (default: tls/kq_cert.pem and tls/kq_key.pem beside bin/)\n"
        "  --data DIR              account database and mail drop\n"
        "                          (default ~/.local/share/torvak-lobby-server)\n"
        "  --store URL             keep accounts, ratings and history in PostgreSQL instead of\n"
        "                          SQLite in --data: postgres://[user@][host][:port]/[database]\n"
        "                          [?host=/socket/folder&sslmode=...] (libpq keywords)\n"
        "  --store-password-file FILE  the database password (else libpq's ~/.pgpass or PGPASSWORD)\n"
        "  --transcript FILE       append every message in and out as JSON lines\n"
        "  --transcript-max-bytes N  start a new transcript file at this size (default 64 MiB)\n"
        "  --transcript-keep N     older transcript files kept as FILE.1 ... FILE.N (default 3)\n"
        "  --control-port N        test control channel on 127.0.0.1 (0 picks one; off by default)\n"
        "  --no-guests             refuse guest logins\n"
        "  --allow-same-machine    let two players of one machine meet\n"
        "  --hash-ops N, --hash-mem BYTES  cost of the password hash\n"
        "  --login-attempts N      failed logins per address and account per 10 minutes (default 10)\n"
        "  --register-limit N      new accounts per address per hour (default 10)\n"
        "  --max-clients N         connections at once (default 20000)\n"
        "  --max-per-address N     connections at once from one address (default 32; 0: no limit;\n"
        "                          127.0.0.1 and ::1, a local proxy, are not limited)\n"
        "  --hello-timeout-ms N    time a new connection has to greet (default 20000)\n"
        "  --handshake-timeout-ms N  time a new connection has for the TLS handshake (default 10000)\n"
        "  --idle-timeout-ms N     silence allowed to a connection that has not logged in (default 300000)\n"
        "  --max-guest-line BYTES  longest line before the login (default 16384)\n"
        "  --max-unsent BYTES      output a client may leave unread before it is dropped (default 262144)\n"
        "  --msg-rate N, --msg-burst N  messages per second and at once per connection; a client\n"
        "                          past them is dropped (default 100 and 500)\n"
        "  --byte-rate N, --byte-burst N  bytes of messages per second and at once per connection\n"
        "                          (default 65536 and 1048576)\n"
        "  --abuse-cooldown-ms N   an address dropped for talking too fast is refused this long\n"
        "                          (default 10000; this machine's own address never)\n"
        "  --udp-rate N            UDP datagrams per second heard from one address (default 20)\n"
        "  --io-threads N          network threads (default 1)\n"
        "  --online-interval-ms N  least time between two \"online\" broadcasts (default 1000)\n"
        "  --smtp-url URL          send mail through this relay (smtp://host:port or smtps://...);\n"
        "                          without one mails go to the outbox folder mail/ of --data\n"
        "  --mail-from ADDRESS     sender of the mails (default noreply@torvak.invalid)\n"
        "  --smtp-user NAME, --smtp-password-file FILE  login at the relay\n"
        "  --mail-queue N          mails waiting for the relay at most (default 200)\n"
        "  --code-secret-file FILE key of the stored one-time codes, at least 32 bytes\n"
        "                          (default: code_secret in --data, made at the first start)\n"
        "  --relay-host HOST       TURN relay for matches without a direct path (default: none)\n"
        "  --relay-port N          its UDP port (default 3478)\n"
        "  --relay-secret-file FILE  the secret shared with the relay (its static auth secret)\n"
        "  --relay-lifetime SECONDS  how long relay credentials stay valid (default 3600;\n"
        "                          2400 to 86400, a relay lasts up to 40 minutes)\n"
        "  --no-ping-gate          offer a paired match at once, without waiting for both ping reports\n"
        "  --offer-seconds N       time to accept a match offer (default 15; 1 to 600)\n");
}

// Walks the arguments once from left to right, and a repeated option overwrites the earlier value.
// The four flags take no value. Every other argument, even an unknown one, consumes the next
// argument first. Checks that tie options together run after the loop, so their order on the
// command line does not matter. Nothing is opened or resolved here: files, paths and addresses are
// kept as text, except --listen.
std::optional<ServerOptions> ServerOptions::parse(const QStringList& args, QString* error)
{
    ServerOptions o;
    // Yields nullopt, which converts to the function's optional return type. It writes error only
    // when the caller gave a pointer.
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return std::nullopt;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // value() advances i past the argument it takes, so the loop's own ++i lands on the next
        // option. For ["--port", "80"], i goes 0 → 1 inside value() and then 2, which ends the
        // loop. At the end of the list it returns nullopt and leaves i unchanged.
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args.at(++i);
        };
        if (a == QLatin1String("--plain")) {
            o.plain = true;
        } else if (a == QLatin1String("--no-guests")) {
            o.allowGuests = false;
        } else if (a == QLatin1String("--allow-same-machine")) {
            o.allowSameMachine = true;
        } else if (a == QLatin1String("--no-ping-gate")) {
            o.pingGate = false;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // Help is reported like a failure: nullopt, with usage() as the error text.
            return fail(usage());
        } else {
            // Unknown options pass through here too. An unknown option given last therefore
            // reports "needs a value", not "unknown option".
            const std::optional<QString> v = value();
            if (!v)
                return fail(QStringLiteral("%1 needs a value").arg(a));
            if (a == QLatin1String("--listen")) {
                // setAddress takes a literal IPv4 or IPv6 address; a host name is refused.
                if (!o.listen.setAddress(*v))
                    return fail(QStringLiteral("--listen: not an address: %1").arg(*v));
            } else if (a == QLatin1String("--port") || a == QLatin1String("--udp-port") ||
                       a == QLatin1String("--control-port") || a == QLatin1String("--relay-port")) {
                // One port check is shared by the four port options. The branch below picks the
                // field, and any name not listed earlier in it falls to controlPort.
                const std::optional<quint16> port = portValue(*v);
                if (!port)
                    return fail(QStringLiteral("%1: not a port: %2").arg(a, *v));
                if (a == QLatin1String("--port"))
                    o.port = *port;
                else if (a == QLatin1String("--udp-port"))
                    o.udpPort = *port;
                else if (a == QLatin1String("--relay-port"))
                    o.relayPort = *port;
                else
                    o.controlPort = *port;
            } else if (a == QLatin1String("--cert")) {
                o.certPath = *v;
            } else if (a == QLatin1String("--key")) {
                o.keyPath = *v;
            } else if (a == QLatin1String("--data")) {
                o.dataDir = *v;
            } else if (a == QLatin1String("--store")) {
                const QString scheme = QUrl(*v).scheme().toLower();
                if (scheme != QLatin1String("postgres") && scheme != QLatin1String("postgresql"))
                    return fail(QStringLiteral("--store: not a postgres:// address"));
                o.storeUrl = *v;
            } else if (a == QLatin1String("--store-password-file")) {
                o.storePasswordFile = *v;
            } else if (a == QLatin1String("--transcript")) {
                o.transcriptPath = *v;
            } else if (a == QLatin1String("--smtp-url")) {
                const QUrl url(*v, QUrl::StrictMode);
                const QString scheme = url.scheme().toLower();
                if (!url.isValid() || url.host().isEmpty() ||
                    (scheme != QLatin1String("smtp") && scheme != QLatin1String("smtps")))
                    return fail(QStringLiteral("--smtp-url: not an smtp:// or smtps:// address: %1").arg(*v));
                if (!url.userInfo().isEmpty())
                    return fail(QStringLiteral("--smtp-url: give the login with --smtp-user and "
                                               "--smtp-password-file"));
                o.smtpUrl = *v;
            } else if (a == QLatin1String("--mail-from")) {
                // An address needs an '@'. A line break or angle bracket is refused, which keeps
                // the value a single bare address on one line.
                if (!v->contains(QLatin1Char('@')) || v->contains(QLatin1Char('\n')) ||
                    v->contains(QLatin1Char('\r')) || v->contains(QLatin1Char('<')) ||
                    v->contains(QLatin1Char('>')))
                    return fail(QStringLiteral("--mail-from: not an address: %1").arg(*v));
                o.mailFrom = *v;
            } else if (a == QLatin1String("--smtp-user")) {
                o.smtpUser = *v;
            } else if (a == QLatin1String("--smtp-password-file")) {
                o.smtpPasswordFile = *v;
            } else if (a == QLatin1String("--relay-host")) {
                o.relayHost = *v;
            } else if (a == QLatin1String("--relay-secret-file")) {
                o.relaySecretFile = *v;
            } else if (a == QLatin1String("--code-secret-file")) {
                o.codeSecretFile = *v;
            } else {
                // Only these four options need at least 1; every other numeric option accepts 0.
                // An unknown name also passes through numberValue first. So "--bogus x" reports
                // "not a number", while "--bogus 5" reports "unknown option" with the usage text.
                const bool positive =
                    a == QLatin1String("--login-attempts") || a == QLatin1String("--register-limit") ||
                    a == QLatin1String("--mail-queue") || a == QLatin1String("--transcript-max-bytes");
                const long long min = positive ? 1 : 0;
                // Here n is at least min but not yet bounded above; each branch below applies its
                // own limit.
                const std::optional<long long> n = numberValue(*v, min);
                // The message names the option and the rejected text, e.g. "--io-threads: not a
                // number: -2".
                if (!n)
                    return fail(QStringLiteral("%1: not a number: %2").arg(a, *v));
                if (a == QLatin1String("--hash-ops"))
                    o.hashOps = static_cast<unsigned long long>(*n);
                else if (a == QLatin1String("--hash-mem"))
                    o.hashMemory = static_cast<unsigned long long>(*n);
                else if (a == QLatin1String("--login-attempts"))
                    o.loginAttempts = static_cast<int>(std::min(*n, 1000000LL));
                else if (a == QLatin1String("--register-limit"))
                    o.registerLimit = static_cast<int>(std::min(*n, 1000000LL));
                else if (a == QLatin1String("--mail-queue"))
                    o.mailQueue = static_cast<int>(std::min(*n, 1000000LL));
                else if (a == QLatin1String("--transcript-max-bytes"))
                    o.transcriptMaxBytes = std::max(*n, 4096LL);
                else if (a == QLatin1String("--transcript-keep"))
                    o.transcriptKeep = static_cast<int>(std::min(*n, 100LL));
                else if (a == QLatin1String("--max-clients"))
                    o.maxClients = static_cast<int>(std::min(*n, 1000000LL));
                else if (a == QLatin1String("--hello-timeout-ms"))
                    o.helloTimeoutMs = static_cast<int>(std::min(*n, 3600000LL));
                else if (a == QLatin1String("--max-per-address"))
                    o.maxPerAddress = static_cast<int>(std::min(*n, 1000000LL));
                else if (a == QLatin1String("--handshake-timeout-ms"))
                    o.handshakeTimeoutMs = static_cast<int>(std::min(*n, 3600000LL));
                else if (a == QLatin1String("--idle-timeout-ms"))
                    o.idleTimeoutMs = static_cast<int>(std::min(*n, 86400000LL));
                else if (a == QLatin1String("--max-guest-line"))
                    o.guestLineBytes = static_cast<int>(std::clamp(*n, 256LL, 1LL << 20));
                else if (a == QLatin1String("--max-unsent"))
                    o.maxUnsentBytes = static_cast<int>(std::clamp(*n, 4096LL, 64LL << 20));
                else if (a == QLatin1String("--msg-rate"))
                    o.messageRate = static_cast<int>(std::clamp(*n, 1LL, 1000000LL));
                else if (a == QLatin1String("--msg-burst"))
                    o.messageBurst = static_cast<int>(std::clamp(*n, 1LL, 1000000LL));
                else if (a == QLatin1String("--byte-rate"))
                    o.byteRate = static_cast<int>(std::clamp(*n, 1024LL, 1LL << 30));
                else if (a == QLatin1String("--byte-burst"))
                    o.byteBurst = static_cast<int>(std::clamp(*n, 64LL * 1024, 1LL << 30));
                else if (a == QLatin1String("--abuse-cooldown-ms"))
                    o.abuseCooldownMs = static_cast<int>(std::min(*n, 3600000LL));
                else if (a == QLatin1String("--udp-rate"))
                    o.udpRate = static_cast<int>(std::clamp(*n, 1LL, 1000000LL));
                else if (a == QLatin1String("--io-threads"))
                    o.ioThreads = static_cast<int>(std::clamp(*n, 1LL, 16LL));
                else if (a == QLatin1String("--online-interval-ms"))
                    o.onlineIntervalMs = static_cast<int>(std::min(*n, 3600000LL));
                else if (a == QLatin1String("--offer-seconds"))
                    o.offerSeconds = static_cast<int>(std::clamp(*n, 1LL, 600LL));
                else if (a == QLatin1String("--relay-lifetime"))
                    o.relayLifetimeSeconds = std::clamp(*n, 2400LL, 86400LL);
                else
                    return fail(QStringLiteral("unknown option %1\n%2").arg(a, usage()));
            }
        }
    }
    // A login for the mail relay is useless without a relay address, so either login option alone
    // is refused without --smtp-url.
    if (o.smtpUrl.isEmpty() && (!o.smtpUser.isEmpty() || !o.smtpPasswordFile.isEmpty()))
        return fail(QStringLiteral("--smtp-user and --smtp-password-file need --smtp-url"));
    // A user without a password file is allowed; a password file without a user is not.
    if (!o.smtpPasswordFile.isEmpty() && o.smtpUser.isEmpty())
        return fail(QStringLiteral("--smtp-password-file needs --smtp-user"));
    // A relay host without its shared secret is refused here, before any grant could be minted.
    if (!o.relayHost.isEmpty() && o.relaySecretFile.isEmpty())
        return fail(QStringLiteral("--relay-host needs --relay-secret-file"));
    // An explicit port is detected only by its differing from the default. So "--relay-port 3478"
    // without a host passes, while "--relay-port 5000" fails.
    if (o.relayHost.isEmpty() && (!o.relaySecretFile.isEmpty() || o.relayPort != 3478))
        return fail(QStringLiteral("--relay-secret-file and --relay-port need --relay-host"));
    // The database password file is meaningful only with a PostgreSQL --store.
    if (!o.storePasswordFile.isEmpty() && o.storeUrl.isEmpty())
        return fail(QStringLiteral("--store-password-file needs --store"));
    // Runs after the dependency checks, so "--relay-port 0" without --relay-host reports the
    // missing host first. With a host, it reports "not a port: 0".
    if (o.relayPort == 0)
        return fail(QStringLiteral("--relay-port: not a port: 0"));
    // The options are returned with every value range-checked. Certificate, key and secret files
    // are named but not yet read.
    return o;
}

} // namespace kq::server
