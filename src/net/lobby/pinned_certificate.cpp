// SPDX-License-Identifier: MIT
#include "pinned_certificate.h"

#include <QFile>

namespace kq {

QSslCertificate certificateFromPem(const QByteArray& pem)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
    // Only the first certificate counts. A PEM with no parseable certificate gives a null
    // certificate, and matchesPin never accepts a null one.
    return certificates.isEmpty() ? QSslCertificate() : certificates.first();
}

const QSslCertificate& pinnedCertificate()
{
    // The function-local static runs the lambda once, on the first call. A failed read keeps the
    // null certificate for the rest of the process.
    static const QSslCertificate pin = [] {
        QFile file(QStringLiteral(":/tls/kq_cert.pem"));
        if (!file.open(QIODevice::ReadOnly))
            return QSslCertificate();
        return certificateFromPem(file.readAll());
    }();
    return pin;
}

bool matchesPin(const QSslCertificate& peer, const QSslCertificate& pin)
{
    return !pin.isNull() && !peer.isNull() && peer == pin;
}

} // namespace kq
