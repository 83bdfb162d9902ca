// SPDX-License-Identifier: MIT
// Which messages may travel over which link. Passwords, e-mail codes and session tokens only
// ever leave the launcher over TLS, or over plain TCP to this very PC (a local test server).
#pragma once

#include <QHostAddress>
#include <QJsonObject>

namespace kq {

/// True for a message that carries a password, a login code or a session token.
bool carriesSecret(const QJsonObject& message);

/// Whether such a message may be written to a link with these properties.
bool secretAllowedOn(bool tls, const QHostAddress& peer);

} // namespace kq
