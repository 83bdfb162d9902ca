// SPDX-License-Identifier: MIT
// A server link for tests: what the launcher sends is kept instead of written, and the link
// can be taken down to see what happens when a send fails.
#pragma once

#include "net/lobby/lobby_link.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

namespace kq::testing {

class CapturingLink : public LobbyLink
{
public:
    using LobbyLink::LobbyLink;
    bool up = true;
    QList<QJsonObject> sent;
    bool sendServer(const QJsonObject& message) override
    {
        if (!up)
            return false;
        sent << message;
        return true;
    }
    /// The "t" of every message sent, in order.
    QStringList types() const
    {
        QStringList out;
        for (const QJsonObject& m : sent)
            out << m.value(QStringLiteral("t")).toString();
        return out;
    }
};

} // namespace kq::testing
