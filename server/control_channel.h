// SPDX-License-Identifier: MIT
// The test and operator channel: JSON lines over plain TCP on 127.0.0.1 only. Each line is a
// command object, answered by one line {"ok":true,...} or {"ok":false,"error":...}.
//
// Commands ("cmd"):
//   "stats"                                   counts of connections, logins and accounts, queue
//                                             sizes and pairings, and of the UDP port: "udp_in",
//                                             "udp_limited", "udp_bad", "udp_unknown_token",
//                                             "udp_seen", "udp_peer_sent", "probes",
//                                             "punched_matches"
//   "probe", "a": name, "b": name             starts a lobby ping probe between two logged-in
//                                             players ("a" gets role 1); answers its "id"
//   "clients"                                 every connection with its login
//   "push"   + target, "msg": {...}           sends a message to the target connections
//   "drop"   + target                         closes the target connections at once
//   "ban" / "unban" + "account" or "machine"  bans kick the player with "banned"
//   "same_machine", "allow": bool             lets two players of one machine meet
//   "matchmaking", "ping_gate", "answer_offers", "punches": bool (each optional)
//                                             test switches of matchmaking; answers the values
//                                             in force. ping_gate off: the offer follows "start"
//                                             at once; answer_offers off: accepts are not
//                                             relayed and no "go", "cancel" or offer timeout
//                                             follows; punches off: the UDP port ignores "punch"
//   "history", "n": int (default 10, at most 100), "account": login or name (optional)
//                                             the newest games of the match history, newest
//                                             first ("rows")
//   "account", "name": login or in-game name  the ranked standing of an account ("account":
//                                             "name", "login", "elo", "rank", "games", "wins")
// A target is "conn": id, "account": login or name, "machine": id, or "all": true.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QTcpServer>

namespace kq::server {

class LobbyServer;

class ControlChannel : public QObject
{
    Q_OBJECT
public:
    explicit ControlChannel(LobbyServer& server, QObject* parent = nullptr);

    /// Listens on 127.0.0.1 (0 picks a port); false with a text.
    bool listen(quint16 port, QString* error);
    quint16 port() const { return m_listener.serverPort(); }

    /// Carries out one command and returns its answer.
    QJsonObject execute(const QJsonObject& command);

private:
    void onConnection();

    LobbyServer& m_server;
    QTcpServer m_listener;
};

} // namespace kq::server
