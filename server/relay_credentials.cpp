// SPDX-License-Identifier: MIT
#include "relay_credentials.h"

#include "server_options.h"

#include <QDateTime>
#include <QFile>
#include <QMessageAuthenticationCode>

namespace kq::server {

// Reads at most 4096 bytes, so anything after that is never looked at. Only the text before the
// first newline counts, trimmed at both ends. A file holding only blanks or an empty first line
// fails with "no secret", just like an empty file.
std::optional<QByteArray> RelayCredentials::readSecretFile(const QString& path, QString* error)
{
    // Writes the message only when the caller passed an error pointer. It returns nullopt, which
    // converts to the optional return type.
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("--relay-secret-file: cannot read %1").arg(path));
    // A secret is one short line; a large file is not one.
    const QByteArray content = file.read(4096);
    const qsizetype lineEnd = content.indexOf('\n');
    // first(lineEnd) keeps the bytes before the '\n'. A file ending "abc\r\n" leaves "abc\r", and
    // trimmed() then removes the '\r'.
    const QByteArray secret = (lineEnd < 0 ? content : content.first(lineEnd)).trimmed();
    if (secret.isEmpty())
        return fail(QStringLiteral("--relay-secret-file: no secret in %1").arg(path));
    return secret;
}

std::optional<RelayCredentials> RelayCredentials::fromOptions(const ServerOptions& options, QString* error)
{
    // No relay host returns nullopt without writing error. A read failure sets it, so the two
    // cases differ by error alone.
    if (options.relayHost.isEmpty())
        return std::nullopt;
    std::optional<QByteArray> secret = readSecretFile(options.relaySecretFile, error);
    if (!secret)
        return std::nullopt;
    // The lifetime has already been clamped by ServerOptions::parse to 2400..86400 seconds.
    return RelayCredentials(options.relayHost, options.relayPort, std::move(*secret), options.relayLifetimeSeconds);
}

RelayCredentials::RelayCredentials(QString host, quint16 port, QByteArray secret, qint64 lifetimeSeconds)
    : m_host(std::move(host))
    , m_port(port)
    , m_secret(std::move(secret))
    , m_lifetimeSeconds(lifetimeSeconds)
{
}

// The result depends only on the secret and the UTF-8 bytes of user. Anyone holding the same
// secret can recompute it from a received user.
QString RelayCredentials::credentialFor(const QByteArray& secret, const QString& user)
{
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(user.toUtf8(), secret, QCryptographicHash::Sha1).toBase64());
}

RelayGrant RelayCredentials::mint(const QString& matchId, int role, qint64 nowSeconds) const
{
    RelayGrant grant;
    grant.host = m_host;
    grant.port = m_port;
    // With nowSeconds 1000, lifetime 3600, match "m7" and role 2, user becomes "4600:m7:2", with
    // the expiry first.
    grant.user = QStringLiteral("%1:%2:%3").arg(nowSeconds + m_lifetimeSeconds).arg(matchId).arg(role);
    grant.cred = credentialFor(m_secret, grant.user);
    return grant;
}

RelayGrant RelayCredentials::mint(const QString& matchId, int role) const
{
    // Uses the wall clock in Unix seconds; the three-argument form takes an explicit time instead.
    return mint(matchId, role, QDateTime::currentSecsSinceEpoch());
}

} // namespace kq::server
