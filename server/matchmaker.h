// SPDX-License-Identifier: MIT
// Matchmaking: players enter the ranked or casual queue with "quick", are paired by the rules of
// match_rules.h, get the queue lobby and the match record ("lobby", "start"), report the ping
// they measured ("ping_report") and then get the offer ("confirm"), which both must accept before
// "go". Every way a pairing falls through ("cancel") puts the players who did nothing wrong back
// in their queue.
//
// After "go" the pairing plays its set (set_play.h); the set's members are in set_play.cpp.
//
// Time comes from an injectable clock; tick() pairs the queues and runs the deadlines (a timer
// calls it every 250 ms).
#pragma once

#include "match_history.h"
#include "match_queue.h"
#include "set_play.h"
#include "net/lobby/messages_match.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace kq::server {

class ClientConnection;
struct ClientSession;
class LobbyServer;

/// A lobby's two players, ready for its set.
struct LobbyDuel
{
    QString lobbyId;
    QPointer<ClientConnection> host;
    QPointer<ClientConnection> guest;
    bool ranked = false;
    int firstTo = 2; ///< 0: unlimited
    int stage = -1;
    QString health;
    QString mode;
    int teamSize = 0;
    int failedTries = 0; ///< earlier duels of the lobby that did not connect
};

/// Switches for tests and operators (the control channel's "matchmaking" command).
struct MatchmakingSwitches
{
    bool pingGate = true;     ///< the offer waits for both ping reports
    bool answerOffers = true; ///< false: accepts are not relayed, no "go", no "cancel", no offer timeout
    bool punches = true;      ///< false: the UDP port ignores "punch"
};

class Matchmaker : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;

    static constexpr int kTickMs = 250;
    static constexpr qint64 kPingReportMs = 30000; ///< time for both ping reports
    static constexpr qint64 kOfferGraceMs = 1000;  ///< beyond the offer window

    explicit Matchmaker(LobbyServer& server, QObject* parent = nullptr);
    ~Matchmaker() override;

    // The player's messages (the connection is logged in).
    void quick(ClientConnection* c, const msg::Quick& m);
    void quickCancel(ClientConnection* c);
    void accept(ClientConnection* c, const msg::Accept& m);
    void pingReport(ClientConnection* c, const msg::PingReport& m);
    /// "leave": true when it concerned matchmaking (the search, a pairing or a set).
    bool leave(ClientConnection* c);

    // The set's messages (set_play.cpp).
    void ready(ClientConnection* c, const msg::Ready& m);
    void playing(ClientConnection* c, const msg::Playing& m);
    void result(ClientConnection* c, const msg::MatchResult& m);
    void forfeit(ClientConnection* c, const msg::Forfeit& m);
    void oppGone(ClientConnection* c, const msg::OppGone& m);

    /// Starts a lobby's set: "start" to both, "go" once both reported their ping (no offer).
    /// False when a side is gone or already plays.
    bool startLobbyDuel(const LobbyDuel& duel);
    /// The side leaves its lobby: the lobby's duel ends (the set lost when one runs) without a
    /// "left" from here (the lobby answers the leave).
    void abandonLobbyDuel(ClientConnection* c);

    /// The stored games of all sets.
    MatchHistory& history() { return m_history; }
    /// The connection closed or its login ended: out of the queue, and out of its pairing (a
    /// connection that stays open is answered as after "leave").
    void forget(ClientConnection* c);

    /// Pairs the queues and runs the deadlines.
    void tick();

    void setClock(Clock clock);
    qint64 now() const { return m_clock(); }
    /// Replaces the queue (only while it is empty).
    void setQueue(std::unique_ptr<MatchQueue> queue);
    MatchmakingSwitches& switches() { return m_switches; }
    int offerSeconds() const { return m_offerSeconds; }
    void setOfferSeconds(int seconds);
    PairingRules rules() const;

    /// Queue sizes and pairings, for "stats".
    QJsonObject stats() const;
    /// The match and slot a punch token was handed to, while the pairing lasts.
    std::optional<std::pair<QString, int>> tokenOwner(const QString& token) const;
    /// The open connection in slot 1 or 2 of a pairing; null when gone or unknown.
    ClientConnection* seatConnection(const QString& matchId, int slot) const;
    bool hasPairing(const QString& matchId) const { return m_pairings.contains(matchId); }

signals:
    /// A pairing is gone (called off, left, or its match ended): its tokens are dead.
    void pairingEnded(const QString& matchId);
    /// A lobby's duel is over: called off before "go" (reason of the "cancel") or its set ended.
    /// leaver is the connection that quit or left the set (0: none).
    void lobbyDuelEnded(const QString& lobbyId, const QString& reason, bool setPlayed, quint64 leaver);

private:
    enum class Phase { Ping, Offer, Playing };
    struct Seat
    {
        QPointer<ClientConnection> link;
        Waiter waiter;
        QString token;
        bool reported = false;
        int pingMs = 0;
        bool pingOk = true;
        bool accepted = false;
    };
    struct Pairing
    {
        QString matchId;
        QString lobbyId;
        bool fromLobby = false; ///< a lobby's duel: no offer, no requeue, the lobby's first-to
        int lobbyTarget = 0;
        int failedTries = 0;
        bool ranked = false;
        qint64 seed = 0;
        std::array<Seat, 2> seats; ///< p1, p2
        Phase phase = Phase::Ping;
        qint64 deadlineMs = 0; ///< 0: none
        msg::MatchRecord record; ///< the last "start" (without the side's role and token)
        SetState set;
    };
    /// Defers forget() of connections that close while the matchmaker is busy sending.
    struct Busy
    {
        explicit Busy(Matchmaker& m);
        ~Busy();
        Matchmaker& m;
    };

    ClientConnection* liveConnection(const QPointer<ClientConnection>& link) const;
    Waiter waiterFor(ClientConnection* c, bool ranked, std::optional<bool> wifi, std::optional<bool> voice);
    /// MMR, rank and tag of the player's account (the defaults for guests).
    void fillStanding(Waiter& w, ClientConnection* c) const;
    /// The player as the match record names it.
    static msg::MatchPlayer matchPlayerOf(const ClientSession& s, const Waiter& w);
    void enqueue(ClientConnection* c, Waiter waiter);
    void handlePass(const PairingPass& pass);
    void startPairing(const QueuePair& pair);
    void sendOffer(Pairing& p);
    int quotedPing(const Pairing& p) const;
    /// Ends a pairing before "go" with "cancel" to both; players whose requeue flag is set go back
    /// to their queue and hear "queued".
    void callOff(QString matchId, const QString& reason, std::array<bool, 2> you,
                 std::array<bool, 2> requeue, int ping = 0);
    /// Forgets a pairing without a word to anyone.
    void dropPairing(QString matchId);
    Pairing* pairingOf(quint64 conn);
    static int seatOf(const Pairing& p, quint64 conn);
    void runDeadlines();
    void forgetNow(quint64 conn);
    QString randomHex(int bytes) const;
    QString newMatchId() const;
    void sendGo(Pairing& p);

    // The set (set_play.cpp). Each of these may end the set and forget the pairing: callers
    // look the pairing up again by its match id afterwards.
    void beginSet(Pairing& p);
    /// Sends to the side's connection while it is there.
    template <class Record> void sendTo(const Pairing& p, int seat, const Record& message);
    void runSetDeadlines(const QString& matchId);
    /// Both results are in, or the wait for the second ended.
    void settleGame(const QString& matchId);
    /// A game won by winnerSeat + 1 (0: draw), or without a decision (-1) with an error code to
    /// both; then the score, or the end of the set.
    void gameDecided(const QString& matchId, int winner, const QString& reason);
    /// The side left the running game (or its game was reported gone): the other wins it, and the
    /// set ends.
    void quitGame(const QString& matchId, int seat);
    /// The side left between games (or did not press Next game): it loses the set.
    void leaveSet(const QString& matchId, int seat, const QString& why);
    /// Both of the above: the seat loses the set (midGame: and the running game, rated as a forfeit).
    void loseSet(const QString& matchId, int seat, const QString& why, bool midGame);
    /// A leave or a lost connection of a side of a set.
    void setLeaver(const QString& matchId, int seat);
    void startNextGame(const QString& matchId);
    /// Ratings of a ranked game: score of p1 (1 won, 0.5 draw, 0 lost), K multiplied by factor.
    /// Sends "rated" to both with quit and left as seen by p1 (p2 gets them mirrored). Returns
    /// the deltas of p1 and p2.
    std::array<int, 2> rate(Pairing& p, double scoreP1, int factor, int quitBy, int leftBy);
    void record(const Pairing& p, int winner, std::array<int, 2> deltas, const QString& reason);
    void endSet(const QString& matchId, const QString& why, int winnerSeat);

    LobbyServer& m_server;
    std::unique_ptr<MatchQueue> m_queue;
    Clock m_clock;
    QTimer m_timer;
    MatchmakingSwitches m_switches;
    int m_offerSeconds = 15;
    QHash<quint64, QPointer<ClientConnection>> m_links; ///< queued or paired connections
    QHash<QString, Pairing> m_pairings;
    QHash<quint64, QString> m_matchOf;  ///< connection -> its pairing
    QHash<QString, QString> m_tokens;   ///< punch token -> match id
    quint64 m_nextOrder = 1;
    int m_busy = 0;
    QList<quint64> m_deferredForget;
    MatchHistory m_history;
};

} // namespace kq::server
