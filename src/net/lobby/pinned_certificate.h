// SPDX-License-Identifier: MIT
// The lobby server's self-signed certificate, compiled into the launcher. A TLS peer is trusted
// exactly when it presents this certificate; no certificate authority is consulted.
#pragma once

#include <QSslCertificate>

namespace kq {

/// The certificate in ":/tls/kq_cert.pem", read once on first use; null when the resource is
/// missing or unreadable (every TLS connection then fails).
const QSslCertificate& pinnedCertificate();

/// The first certificate of a PEM file (null when there is none).
QSslCertificate certificateFromPem(const QByteArray& pem);

/// True when the pin exists and the peer presented exactly it.
bool matchesPin(const QSslCertificate& peer, const QSslCertificate& pin);

} // namespace kq
