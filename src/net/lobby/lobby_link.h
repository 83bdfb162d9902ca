// SPDX-License-Identifier: MIT
// The launcher's one long-lived connection to the lobby server.
#pragma once

#include <QJsonObject>
#include <QObject>

namespace kq {

class LobbyLink : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /// Opens a new connection (replacing any old one).
    virtual void connectServer() {}
    /// Drops the connection without a goodbye (closing).
    virtual void abort() {}
    virtual void sendServer(const QJsonObject&) {}
    virtual bool linkUp() const { return false; }
};

} // namespace kq
