// SPDX-License-Identifier: MIT
#include "link_security.h"

#include <QStringList>

namespace kq {

bool carriesSecret(const QJsonObject& message)
{
    static const QStringList secretTypes = {
        QStringLiteral("login"),     QStringLiteral("register"), QStringLiteral("auth"),
        QStringLiteral("logout"),    QStringLiteral("reset"),    QStringLiteral("password_change"),
        QStringLiteral("email_set"),
    };
    // A lobby's join code ("join") is not an account secret and may travel on any link.
    static const QStringList secretFields = {QStringLiteral("password"), QStringLiteral("old"),
                                             QStringLiteral("session")};
    if (secretTypes.contains(message.value(QLatin1String("t")).toString()))
        return true;
    for (const QString& field : secretFields) {
        if (message.contains(field))
            return true;
    }
    return false;
}

bool secretAllowedOn(bool tls, const QHostAddress& peer)
{
    if (tls)
        return true;
    // A v4-mapped v6 loopback ("::ffff:127.0.0.1") counts as loopback as well.
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    if (mapped)
        return QHostAddress(v4).isLoopback();
    return peer.isLoopback();
}

} // namespace kq
