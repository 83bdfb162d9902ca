// SPDX-License-Identifier: MIT
// Credentials for the TURN relay, in the shared-secret form the relay server checks by itself:
// "user" = "expiry:match:role" (expiry in Unix seconds), "cred" = Base64 of HMAC-SHA1 over
// "user" keyed with the secret both servers share. The secret comes from a file named in the
// options; it is never built in, never written to a log or the transcript.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace kq::server {

struct ServerOptions;

/// The relay and the credentials of one player for one match (the "relay" message's fields).
struct RelayGrant
{
    QString host;
    quint16 port = 3478;
    QString user;
    QString cred;
};

class RelayCredentials
{
public:
    /// The minting from the options: nullopt without "--relay-host" (no relay) or when the
    /// secret cannot be read (error set; it names the file, never its content).
    static std::optional<RelayCredentials> fromOptions(const ServerOptions& options, QString* error);

    /// The secret from a file: its first line without surrounding white space. Nullopt and an
    /// error when the file cannot be read or holds no secret.
    static std::optional<QByteArray> readSecretFile(const QString& path, QString* error);

    RelayCredentials(QString host, quint16 port, QByteArray secret, qint64 lifetimeSeconds);

    /// Credentials of one role (1 or 2) in a match, valid until now + lifetime.
    RelayGrant mint(const QString& matchId, int role, qint64 nowSeconds) const;
    /// Credentials valid now.
    RelayGrant mint(const QString& matchId, int role) const;

    /// The "cred" of a "user" under a secret.
    static QString credentialFor(const QByteArray& secret, const QString& user);

    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    qint64 lifetimeSeconds() const { return m_lifetimeSeconds; }

private:
    QString m_host;
    quint16 m_port = 3478;
    QByteArray m_secret;
    qint64 m_lifetimeSeconds = 3600;
};

} // namespace kq::server
