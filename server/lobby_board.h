// SPDX-License-Identifier: MIT
// The lobbies players make for each other: public ones in the list, private ones behind a short
// code. A host creates one, a guest joins by its id (with the code when private) or by the code
// alone; both press Ready, their game states are compared, and the matchmaker runs the set the
// same way as for a matchmaking pair (start, ping reports, go, results) with the lobby's
// first-to. While two sit in a lobby the UDP port measures their ping (the lobby ping probe).
//
// Leaving: a guest leaves and the lobby opens again; a host leaves an idle lobby and the guest
// becomes the host; a host who leaves during a set closes the lobby ("left" "host_left" to the
// guest). Lobbies are per connection: one lobby at a time, and the lobby goes with the
// connection.
#pragma once

#include "account_store.h"
#include "net/lobby/messages_lobby.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace kq::msg {
struct Ready;
}

namespace kq::server {

class ClientConnection;
class LobbyServer;

struct LobbyLimits
{
    static constexpr int kMaxLobbies = 20000;    ///< open lobbies on the server
    static constexpr int kListSize = 200;        ///< lobbies in one "lobbies" answer
    static constexpr int kCodeLength = 6;        ///< characters of a lobby code
    static constexpr int kMaxCodeInput = 16;     ///< longer codes are wrong without a look-up
    static constexpr int kWrongCodes = 5;        ///< wrong codes per connection and window
    static constexpr qint64 kWrongCodeWindowMs = 60000;
    static constexpr int kDefaultFirstTo = 2;
    static constexpr int kMaxFirstTo = 10;
    static constexpr int kMaxStage = 17;         ///< stage ids 0..17, -1 random
};

/// The characters of lobby codes: no 0/O and no 1/I, so a code read out loud is never ambiguous.
extern const char kLobbyCodeAlphabet[];
/// A code as a player typed it: trimmed and upper-cased; empty when it cannot be a code.
QString normalizedLobbyCode(const QString& typed);

class LobbyBoard : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;

    explicit LobbyBoard(LobbyServer& server, QObject* parent = nullptr);
    ~LobbyBoard() override;

    void list(ClientConnection* c, const msg::LobbyListQuery& m);
    void create(ClientConnection* c, const msg::CreateLobby& m);
    void join(ClientConnection* c, const msg::JoinLobby& m);
    void stage(ClientConnection* c, const msg::StageChoice& m);
    void health(ClientConnection* c, const msg::HealthChoice& m);
    /// "ready" before a lobby's set; false when the connection is not in such a lobby (the set's
    /// own "ready" then belongs to the matchmaker).
    bool ready(ClientConnection* c, const msg::Ready& m);
    /// "leave" (or a new search, or the login ending): false when the connection sat in no lobby.
    bool leave(ClientConnection* c);
    /// The connection closed.
    void forget(ClientConnection* c);

    /// The matchmaker ended the lobby's duel: called off before "go" (reason from "cancel") or
    /// its set ended.
    void duelEnded(const QString& lobbyId, const QString& reason, bool setPlayed, quint64 leaver);

    int size() const { return static_cast<int>(m_lobbies.size()); }
    QJsonObject stats() const;
    void setClock(Clock clock) { m_clock = std::move(clock); }

private:
    struct Seat
    {
        QPointer<ClientConnection> link;
        Standing standing; ///< read when the player sits down and after each set
        bool ready = false;
        QString state; ///< the game state token of its "ready"
        bool randomStage = false;
    };
    struct Lobby
    {
        QString id;
        QString code;
        bool isPublic = true;
        bool ranked = false;
        QString mode = QStringLiteral("versus");
        int teamSize = 0;
        QString health = QStringLiteral("plus1");
        int ft = LobbyLimits::kDefaultFirstTo;
        int stage = -1;
        Seat host;
        Seat guest;
        bool dueling = false; ///< the matchmaker runs its duel (from "start" to the set's end)
        int failedTries = 0;  ///< duels that did not connect in a row
        QString probeId;
        qint64 createdMs = 0;
    };

    qint64 now() const;
    Lobby* lobbyOf(const ClientConnection* c);
    ClientConnection* live(const Seat& seat) const;
    /// A seat holding the connection, its standing read from the store.
    Seat seatFor(ClientConnection* c) const;
    msg::LobbyPlayer playerOf(const Seat& seat) const;
    /// The lobby as the list shows it (no code) or as its members see it (with the code).
    msg::LobbyRecord record(const Lobby& l, bool forMember) const;
    QString stateOf(const Lobby& l) const;
    void sendState(const Lobby& l);
    void seatGuest(Lobby& l, ClientConnection* c);
    void closeLobby(const QString& id);
    void stopProbe(Lobby& l);
    void startProbe(Lobby& l);
    QString newCode() const;
    QString newId() const;
    /// The connection used up its wrong codes for now ("too_many_attempts" is sent then).
    bool codesExhausted(ClientConnection* c);
    /// A wrong code: "wrong_code", or "too_many_attempts" once the tries are used up.
    void wrongCode(ClientConnection* c);
    void listChanged() { m_listDirty = true; }

    LobbyServer& m_server;
    Clock m_clock;
    QHash<QString, Lobby> m_lobbies;    ///< by id
    QHash<QString, QString> m_byCode;   ///< code -> id
    QHash<quint64, QString> m_lobbyOf;  ///< connection -> lobby id
    QHash<quint64, QList<qint64>> m_wrongCodes; ///< connection -> times of wrong codes
    // The list answers, kept until a lobby changes: a flood of "list" costs one build.
    bool m_listDirty = true;
    QJsonObject m_publicList;
    QJsonObject m_fullList;
    QByteArray m_publicLine;
    QByteArray m_fullLine;
};

} // namespace kq::server
