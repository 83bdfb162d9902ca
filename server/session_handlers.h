// SPDX-License-Identifier: MIT
// What the server does with each message of a launcher: the greeting, guests, accounts and
// sessions, the profile and the stored settings. All message handling sits behind handle(), one
// table by "t", so typed message records can replace the JSON access in one place.
#pragma once

#include "login_limiter.h"
#include "secrets.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <functional>

namespace kq::server {

struct Account;
class ClientConnection;
class LobbyServer;

class SessionHandlers : public QObject
{
    Q_OBJECT
public:
    explicit SessionHandlers(LobbyServer& server, QObject* parent = nullptr);
    ~SessionHandlers() override;

    void handle(ClientConnection* connection, const QJsonObject& message);

    /// Tells a connection it is banned and closes it.
    void kickBanned(ClientConnection* connection);
    /// Password checks queued or running.
    int pendingHashes() const { return m_pendingHashes; }

private:
    using Handler = void (SessionHandlers::*)(ClientConnection*, const QJsonObject&);

    // session_messages.cpp
    void onHello(ClientConnection* c, const QJsonObject& m);
    void onPing(ClientConnection* c, const QJsonObject& m);
    void onGuest(ClientConnection* c, const QJsonObject& m);
    void onLogin(ClientConnection* c, const QJsonObject& m);
    void onRegister(ClientConnection* c, const QJsonObject& m);
    void onAuth(ClientConnection* c, const QJsonObject& m);
    void onLogout(ClientConnection* c, const QJsonObject& m);
    void onProfile(ClientConnection* c, const QJsonObject& m);
    void onSettings(ClientConnection* c, const QJsonObject& m);

    // account_messages.cpp
    void onRename(ClientConnection* c, const QJsonObject& m);
    void onPasswordChange(ClientConnection* c, const QJsonObject& m);
    void onEmailCode(ClientConnection* c, const QJsonObject& m);
    void onEmailSet(ClientConnection* c, const QJsonObject& m);
    void onResetCode(ClientConnection* c, const QJsonObject& m);
    void onReset(ClientConnection* c, const QJsonObject& m);

    /// Logs the connection in with an account (a new session token when newSession), sending the
    /// record and ending older logins of the same account elsewhere.
    void completeLogin(ClientConnection* c, const Account& account, bool newSession,
                       const QString& sessionDigest);
    /// Forgets the login of a connection (it stays greeted).
    void endLogin(ClientConnection* c);
    /// Every other connection logged into the account is told code and logged out.
    void logOutOthers(qint64 accountId, ClientConnection* except, const QString& code);
    /// Sends the current account record of a logged-in connection.
    void sendAccount(ClientConnection* c, const QString& newSession = {});
    QString uniqueGuestName(const QString& wanted);
    /// Writes a message for an e-mail address into the mail drop (used when no relay is set).
    void dropMail(const QString& to, const QString& subject, const QString& body);

    /// Runs work on the hashing threads and done on this thread afterwards, unless the
    /// connection is gone by then. False (nothing queued) when too much is waiting.
    bool runHashJob(ClientConnection* c, std::function<QVariant()> work,
                    std::function<void(ClientConnection*, const QVariant&)> done);
    bool requireSecure(ClientConnection* c);
    qint64 nowSeconds() const;
    qint64 nowMs() const;

    LobbyServer& m_server;
    HashCost m_cost;
    LoginLimiter m_limiter;
    QThreadPool m_pool;
    int m_pendingHashes = 0;
    QHash<QString, Handler> m_table;
    quint64 m_mailCounter = 0;
};

} // namespace kq::server
