// SPDX-License-Identifier: MIT
// One launcher connected to the lobby server: its socket and framing, and what the server knows
// about it (greeting, login). Messages go up as a signal; the connection decides nothing.
#pragma once

#include "net/lobby/catalogue_types.h"
#include "net_link.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <memory>
#include <optional>

namespace kq::server {

class Transcript;

/// Every message this server sends a launcher. Only these can be encoded for one, so the
/// protocol tests can walk this list and know the server's whole output.
using SentRecords = msg::RecordList<msg::Welcome, msg::Account, msg::Online, msg::Pong, msg::LoggedOut,
                                    msg::ServerError, msg::CodeSent, msg::PasswordChanged, msg::EmailSaved,
                                    // matchmaking and the match offer
                                    msg::Queued, msg::LobbyUpdate, msg::Start, msg::Confirm, msg::Accepted,
                                    msg::Go, msg::Cancel, msg::LeftLobby,
                                    // the direct path between the two games
                                    msg::Peer, msg::Probe, msg::ProbePeer,
                                    // the set after "go"
                                    msg::SetScore, msg::Rated, msg::SetOver,
                                    // the players' own lobbies
                                    msg::Lobbies>;

/// A message for a launcher as it goes on the wire (framed by the connection).
template <msg::MessageRecord Record> QJsonObject encodeForLauncher(const Record& message)
{
    static_assert(SentRecords::contains<Record>, "a record the server sends belongs in SentRecords");
    return message.toJson();
}

/// What the server knows about the player behind a connection.
struct ClientSession
{
    bool helloed = false;
    QString machine;
    QString clientId;
    QString version;
    QString build; ///< the game build the launcher announced (empty while none is built)
    msg::ProfileFields profile;
    std::optional<qint64> accountId; ///< logged in with an account
    bool guest = false;              ///< logged in as a guest
    QString name;                    ///< in-game name while logged in
    QString login;                   ///< login name of the account
    QString sessionDigest;           ///< digest of the session token this login uses
    bool busy = false;               ///< a password check for this connection is running

    bool loggedIn() const { return accountId.has_value() || guest; }
};

class ClientConnection : public QObject
{
    Q_OBJECT
public:
    /// The owner thread's side of a connection the network threads accepted; the link carries
    /// its bytes (deadlines and limits are enforced there).
    ClientConnection(quint64 id, std::shared_ptr<LinkHandle> link, const QHostAddress& peer, quint16 peerPort,
                     bool tls, Transcript& transcript, QObject* parent = nullptr);
    ~ClientConnection() override;

    quint64 id() const { return m_id; }
    bool tls() const { return m_tls; }
    QHostAddress peerAddress() const { return m_peer; }
    quint16 peerPort() const { return m_peerPort; }
    QString peerText() const;
    /// TLS, or plain TCP from this very machine: passwords and tokens may travel.
    bool secure() const;
    bool closing() const { return m_closing; }

    ClientSession& session() { return m_session; }
    const ClientSession& session() const { return m_session; }

    /// Writes one message (dropped once the connection is closing).
    template <msg::MessageRecord Record> void send(const Record& message)
    {
        sendObject(encodeForLauncher(message));
    }
    /// "error" with only the code.
    void sendError(const QString& code)
    {
        msg::ServerError error;
        error.code = code;
        send(error);
    }
    /// Writes a message as it is: what the control channel pushes for tests and operators.
    void sendObject(const QJsonObject& message);
    /// Writes a message already encoded as its line (answers many connections share).
    void sendEncoded(const QJsonObject& message, const QByteArray& line);
    /// The greeting arrived: the connection may stay.
    void greeted();
    /// Sends what is queued, then closes.
    void closeAfterFlush();
    /// Closes at once.
    void drop(const QString& reason);

    // What the network threads reported, delivered by the server on this thread.
    void deliver(const QJsonObject& message);
    void deliverBadLine(const QByteArray& line);
    void tlsFailed(const QString& error);
    /// The link ended; reason is why the server cut it (empty: the peer left).
    void linkClosed(const QString& reason);

signals:
    void messageReceived(ClientConnection* connection, const QJsonObject& message);
    /// The connection is gone; the object deletes itself afterwards.
    void closed(ClientConnection* connection);

private:
    void onDisconnected();
    /// Tells the link when the login state changed (its limits depend on it).
    void syncLogin();

    quint64 m_id;
    std::shared_ptr<LinkHandle> m_link;
    bool m_tls;
    bool m_linkLoggedIn = false;
    QHostAddress m_peer;
    quint16 m_peerPort = 0;
    Transcript& m_transcript;
    ClientSession m_session;
    bool m_closing = false;
    bool m_closedEmitted = false;
};

} // namespace kq::server
