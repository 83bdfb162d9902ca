// SPDX-License-Identifier: MIT
// What the server does with each message of a launcher: the greeting, guests, accounts and
// sessions, the profile and the stored settings. Every line a connection hands up goes through
// handle(): the catalogue's dispatcher reads it into its typed record (the same records the
// launcher writes) and hands that to the handler registered for the type. Sockets stay in
// ClientConnection; nothing here reads or writes one directly.
#pragma once

#include "login_limiter.h"
#include "net/lobby/dispatcher.h"
#include "secrets.h"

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
    /// The launcher's message types this server acts on, in catalogue order.
    QStringList handledTypes() const { return m_dispatcher.handledTypes(); }

    /// Tells a connection it is banned and closes it.
    void kickBanned(ClientConnection* connection);
    /// Password checks queued or running.
    int pendingHashes() const { return m_pendingHashes; }

private:
    /// Registers a handler for its record's type; it runs with the connection the line came from.
    template <class Record>
    void handleWith(void (SessionHandlers::*handler)(ClientConnection*, const Record&))
    {
        m_dispatcher.on<Record>([this, handler](const Record& m) { (this->*handler)(m_current, m); });
    }

    // session_messages.cpp
    void onHello(ClientConnection* c, const msg::Hello& m);
    void onPing(ClientConnection* c, const msg::Ping& m);
    void onGuest(ClientConnection* c, const msg::Guest& m);
    void onLogin(ClientConnection* c, const msg::Login& m);
    void onRegister(ClientConnection* c, const msg::Register& m);
    void onAuth(ClientConnection* c, const msg::Auth& m);
    void onLogout(ClientConnection* c, const msg::Logout& m);
    void onProfile(ClientConnection* c, const msg::Profile& m);
    void onSettings(ClientConnection* c, const msg::Settings& m);

    // account_messages.cpp
    void onRename(ClientConnection* c, const msg::Rename& m);
    void onPasswordChange(ClientConnection* c, const msg::PasswordChange& m);
    void onEmailCode(ClientConnection* c, const msg::EmailCode& m);
    void onEmailSet(ClientConnection* c, const msg::EmailSet& m);
    void onResetCode(ClientConnection* c, const msg::ResetCode& m);
    void onReset(ClientConnection* c, const msg::Reset& m);

    // match_messages.cpp
    void registerMatchHandlers();
    void onQuick(ClientConnection* c, const msg::Quick& m);
    void onQuickCancel(ClientConnection* c, const msg::QuickCancel& m);
    void onAccept(ClientConnection* c, const msg::Accept& m);
    void onPingReport(ClientConnection* c, const msg::PingReport& m);
    void onLeave(ClientConnection* c, const msg::Leave& m);
    void onReady(ClientConnection* c, const msg::Ready& m);
    void onPlaying(ClientConnection* c, const msg::Playing& m);
    void onResult(ClientConnection* c, const msg::MatchResult& m);
    void onForfeit(ClientConnection* c, const msg::Forfeit& m);
    void onOppGone(ClientConnection* c, const msg::OppGone& m);
    void onList(ClientConnection* c, const msg::LobbyListQuery& m);
    void onCreate(ClientConnection* c, const msg::CreateLobby& m);
    void onJoin(ClientConnection* c, const msg::JoinLobby& m);
    void onStage(ClientConnection* c, const msg::StageChoice& m);
    void onHealth(ClientConnection* c, const msg::HealthChoice& m);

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
    /// connection is gone by then. False (nothing queued, "too_many_attempts" sent) when too
    /// much is waiting, overall or from the connection's address.
    bool runHashJob(ClientConnection* c, std::function<QVariant()> work,
                    std::function<void(ClientConnection*, const QVariant&)> done);
    bool requireSecure(ClientConnection* c);
    qint64 nowSeconds() const;
    qint64 nowMs() const;

    LobbyServer& m_server;
    HashCost m_cost;
    /// Failed logins per address and account, password changes and reset codes per address.
    LoginLimiter m_limiter;
    /// Failed logins per address over all accounts (guessing many accounts at once).
    LoginLimiter m_addressLimiter;
    /// Requests that send a mail, per address.
    LoginLimiter m_codeLimiter;
    /// Mails per recipient (an account's reset codes, an address's confirmation codes).
    LoginLimiter m_mailLimiter;
    /// New accounts per address.
    LoginLimiter m_registerLimiter;
    /// Failed logins per account over all addresses.
    AccountBackoff m_backoff;
    QThreadPool m_pool;
    int m_pendingHashes = 0;
    /// Hash jobs waiting or running per address: one address gets only a small share.
    QHash<QString, int> m_pendingByAddress;
    msg::ServerMessageDispatcher m_dispatcher;
    ClientConnection* m_current = nullptr; ///< the connection whose line is being dispatched
    quint64 m_mailCounter = 0;
};

} // namespace kq::server
