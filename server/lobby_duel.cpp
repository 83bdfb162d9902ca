// SPDX-License-Identifier: MIT
// A lobby's set in the matchmaker: the two players chose each other, so there is no queue and
// no offer. "start" goes out when both pressed Ready, "go" when both reported their ping, and
// from there the set runs as any other (set_play.cpp) with the lobby's first-to.
#include "client_connection.h"
#include "lobby_server.h"
#include "matchmaker.h"

#include <QRandomGenerator>

namespace kq::server {

bool Matchmaker::startLobbyDuel(const LobbyDuel& duel)
{
    const Busy busy(*this);
    ClientConnection* host = liveConnection(duel.host);
    ClientConnection* guest = liveConnection(duel.guest);
    if (!host || !guest || host == guest || pairingOf(host->id()) || pairingOf(guest->id()))
        return false;
    // A search of either ends: they play each other now.
    for (ClientConnection* c : {host, guest}) {
        if (m_queue->take(c->id()))
            m_links.remove(c->id());
    }

    Pairing p;
    p.matchId = newMatchId();
    p.lobbyId = duel.lobbyId;
    p.fromLobby = true;
    p.lobbyTarget = duel.firstTo;
    p.failedTries = duel.failedTries;
    p.ranked = duel.ranked;
    p.seed = QRandomGenerator::global()->bounded(0x7fffffff);
    msg::MatchRecord match;
    match.matchId = p.matchId;
    match.ranked = duel.ranked;
    match.mode = duel.mode.isEmpty() ? QStringLiteral("versus") : duel.mode;
    if (match.mode == QLatin1String("team"))
        match.teamSize = duel.teamSize;
    match.seed = p.seed;
    match.stage = duel.stage;
    match.health = duel.health.isEmpty() ? QStringLiteral("plus1") : duel.health;
    match.udpPort = m_server.udpPort();
    const std::array<ClientConnection*, 2> sides{host, guest};
    for (int i = 0; i < 2; ++i) {
        ClientConnection* c = sides[static_cast<size_t>(i)];
        Seat& seat = p.seats[static_cast<size_t>(i)];
        seat.link = c;
        seat.waiter = waiterFor(c, duel.ranked, std::nullopt, std::nullopt);
        fillStanding(seat.waiter, c);
        seat.token = randomHex(16);
        m_tokens.insert(seat.token, p.matchId);
        m_matchOf.insert(c->id(), p.matchId);
        m_links.insert(c->id(), c);
        (i == 0 ? match.p1 : match.p2) = matchPlayerOf(c->session(), seat.waiter);
    }
    p.phase = Phase::Ping;
    p.deadlineMs = now() + kPingReportMs;
    p.record = match;
    const QString matchId = p.matchId;
    Pairing& stored = *m_pairings.insert(matchId, std::move(p));
    for (int i = 0; i < 2; ++i) {
        msg::Start start{match};
        start.match.role = i + 1;
        start.match.token = stored.seats[static_cast<size_t>(i)].token;
        if (ClientConnection* c = liveConnection(stored.seats[static_cast<size_t>(i)].link))
            c->send(start);
    }
    if (!m_switches.pingGate) {
        beginSet(stored);
        sendGo(stored);
    }
    return true;
}

void Matchmaker::abandonLobbyDuel(ClientConnection* c)
{
    const Busy busy(*this);
    Pairing* p = pairingOf(c->id());
    if (!p || !p->fromLobby)
        return;
    const int seat = seatOf(*p, c->id());
    if (p->phase == Phase::Playing || p->set.active) {
        setLeaver(p->matchId, seat);
        return;
    }
    std::array<bool, 2> leaver{};
    leaver[static_cast<size_t>(seat)] = true;
    callOff(p->matchId, QStringLiteral("left"), leaver, {false, false});
}

} // namespace kq::server
