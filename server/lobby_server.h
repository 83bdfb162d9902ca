// SPDX-License-Identifier: MIT
// The reference lobby server: accepts launchers over TLS (or plain TCP for tests), keeps the
// connections, answers on its UDP port, and offers the operations the control channel uses.
// What each message does is decided in SessionHandlers.
#pragma once

#include "account_store.h"
#include "datagram_limiter.h"
#include "server_options.h"
#include "transcript.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

class QUdpSocket;

namespace kq::server {

class ClientConnection;
class ControlChannel;
class MailRelay;
class NetCore;
class LobbyBoard;
class Matchmaker;
class PunchBoard;
class SessionHandlers;
struct NetEvent;

/// Who a control command is about.
struct Target
{
    std::optional<quint64> conn;
    QString account; ///< login name
    QString machine;
    bool all = false;
};

class LobbyServer : public QObject
{
    Q_OBJECT
public:
    explicit LobbyServer(ServerOptions options, QObject* parent = nullptr);
    ~LobbyServer() override;

    /// Opens the database, the transcript, the certificate and every port; false with a text.
    bool start(QString* error);

    quint16 port() const;
    quint16 udpPort() const;
    quint16 controlPort() const;
    const ServerOptions& options() const { return m_options; }
    AccountStore& store() { return *m_store; }
    Transcript& transcript() { return m_transcript; }
    /// The SMTP relay of "--smtp-url", or null when mails only go to the outbox folder.
    MailRelay* mailRelay() const { return m_mail.get(); }
    /// The ranked and casual queues and the pairings they make.
    Matchmaker& matchmaker() { return *m_matchmaker; }
    /// The UDP side of the direct path: punches, "peer" and the lobby ping probes.
    PunchBoard& punchBoard() { return *m_punches; }
    /// The players' own lobbies: the list, create, join, Ready and leave.
    LobbyBoard& lobbies() { return *m_lobbies; }

    /// The launcher's message types this server acts on (the others are read and dropped).
    QStringList handledTypes() const;

    QList<ClientConnection*> connections() const { return m_connections.values(); }
    QList<ClientConnection*> connectionsOfAccount(qint64 accountId) const;
    QList<ClientConnection*> matching(const Target& target) const;
    /// Players logged in (accounts and guests).
    int onlineCount() const { return m_onlineTotal; }
    /// The in-game names of logged-in players, kept as logins start and end (case-insensitive).
    void nameOnline(const QString& name);
    void nameOffline(const QString& name);
    bool isNameOnline(const QString& name) const;
    /// The online count may have changed: tell every greeted launcher, at most once per interval.
    void onlineChanged();
    /// One message to every connection (only greeted ones when greetedOnly), encoded once: each
    /// socket only writes the shared bytes. Returns how many connections it went to.
    int broadcast(const QJsonObject& message, bool greetedOnly = true);

    bool allowSameMachine() const { return m_allowSameMachine; }
    void setAllowSameMachine(bool allow) { m_allowSameMachine = allow; }

    // Operations of the control channel; each returns how many connections it touched.
    int push(const Target& target, const QJsonObject& message);
    int drop(const Target& target);
    /// Bans (or lifts the ban of) an account by login name or a machine; banned players are
    /// told "banned" and disconnected. Returns -1 when the account does not exist.
    int ban(const Target& target, bool banned);
    QJsonObject stats();
    /// The logged-in connection of a player by in-game or login name; null when not online.
    ClientConnection* playerByName(const QString& name) const;
    QJsonArray clients() const;

private:
    void onNetEvent(NetEvent& event);
    void readDatagrams();
    void broadcastOnline();
    void onConnectionClosed(ClientConnection* connection);

    ServerOptions m_options;
    std::unique_ptr<AccountStore> m_store; ///< in memory until start() opens the configured one
    Transcript m_transcript;
    std::unique_ptr<NetCore> m_net;
    QUdpSocket* m_udp = nullptr;
    DatagramLimiter m_udpLimiter;
    std::unique_ptr<SessionHandlers> m_handlers;
    std::unique_ptr<ControlChannel> m_control;
    std::unique_ptr<MailRelay> m_mail;
    std::unique_ptr<Matchmaker> m_matchmaker;
    std::unique_ptr<PunchBoard> m_punches;
    std::unique_ptr<LobbyBoard> m_lobbies;
    QHash<quint64, ClientConnection*> m_connections;
    quint64 m_nextId = 1;
    bool m_allowSameMachine = false;
    QHash<QString, int> m_onlineNames; ///< name key -> logins under it
    int m_onlineTotal = 0;
    QTimer m_onlineTimer;
    int m_lastOnline = -1;
};

} // namespace kq::server
