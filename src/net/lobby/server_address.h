// SPDX-License-Identifier: MIT
// Where the lobby connection goes: worked out from "KQ_LOBBY_SERVER" or the built-in address on
// every connection attempt.
#pragma once

#include <QString>
#include <QtGlobal>

namespace kq {

struct ServerAddress
{
    bool tls = false;
    QString host;
    quint16 port = 7700;

    bool operator==(const ServerAddress&) const = default;
};

/// The address the launcher uses when "KQ_LOBBY_SERVER" is unset or empty.
QString defaultServerAddressText();

/// The value of "KQ_LOBBY_SERVER" when it is not empty, else the built-in address.
QString serverAddressText(const QString& environmentValue);

/// "tls://" (case-sensitive) selects TLS and is removed. The host is everything before the last
/// ":" when that colon is not the first character, else the whole text; the port is the number
/// after it (0 when it is not a number) or 7700 without such a colon. Brackets around an IPv6
/// host ("[::1]:7700") are removed.
ServerAddress parseServerAddress(const QString& text);

} // namespace kq
