// SPDX-License-Identifier: MIT
#include "server_address.h"

#ifndef KQ_DEFAULT_LOBBY_SERVER
// Used only when the build does not define KQ_DEFAULT_LOBBY_SERVER itself.
#define KQ_DEFAULT_LOBBY_SERVER "tls://127.0.0.1:7700"
#endif

namespace kq {

QString defaultServerAddressText()
{
    return QStringLiteral(KQ_DEFAULT_LOBBY_SERVER);
}

QString serverAddressText(const QString& environmentValue)
{
    return environmentValue.isEmpty() ? defaultServerAddressText() : environmentValue;
}

ServerAddress parseServerAddress(const QString& text)
{
    ServerAddress address;
    QString rest = text;
    const QString prefix = QStringLiteral("tls://");
    if (rest.startsWith(prefix, Qt::CaseSensitive)) {
        address.tls = true;
        rest = rest.mid(prefix.size());
    }
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon >= 1) {
        address.host = rest.left(colon);
        bool ok = false;
        const uint port = rest.mid(colon + 1).toUInt(&ok);
        // A non-numeric or out-of-range port gives 0, not the 7700 default. For example "host:abc"
        // and "host:70000" both give port 0.
        address.port = ok && port <= 65535 ? static_cast<quint16>(port) : 0;
    } else {
        address.host = rest;
        address.port = 7700;
    }
    if (address.host.size() >= 2 && address.host.startsWith(QLatin1Char('[')) &&
        address.host.endsWith(QLatin1Char(']')))
        address.host = address.host.mid(1, address.host.size() - 2);
    return address;
}

} // namespace kq
