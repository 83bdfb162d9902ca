// SPDX-License-Identifier: MIT
#include "matchmaker.h"

#include "account_record.h"
#include "client_connection.h"
#include "lobby_server.h"
#include "net/lobby/messages_lobby.h"

#include <QRandomGenerator>
#include <chrono>

namespace kq::server {

namespace {
const QString kCancelled = QStringLiteral("cancelled");

qint64 steadyMs()
{
    // Uses the steady clock, so deadlines and waits do not jump when the wall clock is changed;
    // only differences between two readings mean anything.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

Matchmaker::Busy::Busy(Matchmaker& matchmaker) : m(matchmaker)
{
    // Busy counts nested entries into the matchmaker; each entry point holds one for its whole
    // body, and forget() reads the count to know whether it runs inside another call.
    ++m.m_busy;
}

Matchmaker::Busy::~Busy()
{
    // Only the outermost guard does the cleanup below; inner guards just lower the count.
    if (m.m_busy > 1) {
        --m.m_busy;
        return;
    }
    // Connections that closed while messages went out are let go now, still inside the guard so
    // that what they set off is deferred the same way.
    while (!m.m_deferredForget.isEmpty())
        m.forgetNow(m.m_deferredForget.takeFirst());
    --m.m_busy;
}

Matchmaker::Matchmaker(LobbyServer& server, QObject* parent)
    : QObject(parent), m_server(server), m_queue(std::make_unique<InMemoryMatchQueue>()), m_clock(steadyMs),
      m_history([&server]() -> AccountStore& { return server.store(); })
{
    // The timer calls tick every kTickMs from construction on; the history gets a lambda that
    // returns server.store() each time it is called.
    m_switches.pingGate = server.options().pingGate;
    setOfferSeconds(server.options().offerSeconds);
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &Matchmaker::tick);
    m_timer.start();
}

Matchmaker::~Matchmaker() = default;

void Matchmaker::setClock(Clock clock)
{
    // An empty clock could not be called, so a null argument restores the steady clock.
    m_clock = clock ? std::move(clock) : Clock(steadyMs);
}

void Matchmaker::setQueue(std::unique_ptr<MatchQueue> queue)
{
    // The queue is replaced only while both of the current queues are empty, so no waiter is lost;
    // a null queue or a non-empty current one leaves the call without effect.
    if (queue && m_queue->size(true) == 0 && m_queue->size(false) == 0)
        m_queue = std::move(queue);
}

void Matchmaker::setOfferSeconds(int seconds)
{
    // Values outside 1..600 go to the nearest bound: 0 becomes 1 and 900 becomes 600. Both the
    // offer deadline and the countdown in each Confirm use this value.
    m_offerSeconds = std::clamp(seconds, 1, 600);
}

PairingRules Matchmaker::rules() const
{
    // Every rule keeps its default except allowSameMachine, which is read from the server on each
    // call, so a change there applies to the next pass.
    PairingRules rules;
    rules.allowSameMachine = m_server.allowSameMachine();
    return rules;
}

QString Matchmaker::newMatchId() const
{
    QString id;
    // Eight random bytes give a 16-character hex id. A draw that names a pairing already stored is
    // drawn again, so ids are unique among live pairings.
    do {
        id = randomHex(8);
    } while (m_pairings.contains(id));
    return id;
}

QString Matchmaker::randomHex(int bytes) const
{
    // toHex doubles the length, so randomHex(16) returns 32 characters.
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& b : raw)
        b = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

ClientConnection* Matchmaker::liveConnection(const QPointer<ClientConnection>& link) const
{
    ClientConnection* c = link.data();
    // A connection that is gone or already closing counts as absent. Nothing is sent to it, and it
    // is not put back in a queue.
    return c && !c->closing() ? c : nullptr;
}

Matchmaker::Pairing* Matchmaker::pairingOf(quint64 conn)
{
    const auto id = m_matchOf.constFind(conn);
    if (id == m_matchOf.constEnd())
        return nullptr;
    const auto it = m_pairings.find(*id);
    return it == m_pairings.end() ? nullptr : &*it;
}

int Matchmaker::seatOf(const Pairing& p, quint64 conn)
{
    // Any conn not in seat 0 is reported as seat 1, so callers pass only a member of p.
    return p.seats[0].waiter.conn == conn ? 0 : 1;
}

Waiter Matchmaker::waiterFor(ClientConnection* c, bool ranked, std::optional<bool> wifi, std::optional<bool> voice)
{
    const ClientSession& s = c->session();
    Waiter w;
    w.conn = c->id();
    w.ranked = ranked;
    w.region = s.profile.region;
    w.regionLock = s.profile.regionLock;
    w.strict = s.profile.strict;
    w.wifi = wifi.value_or(s.profile.wifi);
    w.noWifi = s.profile.noWifi;
    w.voice = voice.value_or(s.profile.voice);
    w.side = s.profile.side;
    w.machine = s.machine;
    w.address = c->peerAddress().toString();
    return w;
}

void Matchmaker::fillStanding(Waiter& w, ClientConnection* c) const
{
    const Standing standing = standingOf(m_server.store(), c->session().accountId);
    w.elo = standing.elo;
    w.rank = standing.rank;
    w.tag = standing.tag;
}

msg::MatchPlayer Matchmaker::matchPlayerOf(const ClientSession& s, const Waiter& w)
{
    msg::MatchPlayer mp;
    mp.name = s.name;
    mp.fighter = s.profile.fighter;
    mp.costume = s.profile.costume;
    mp.custom = s.profile.custom;
    mp.rank = w.rank;
    mp.tag = w.tag;
    return mp;
}

void Matchmaker::quick(ClientConnection* c, const msg::Quick& m)
{
    const Busy busy(*this);
    if (m.ranked && !c->session().accountId) {
        c->sendError(QStringLiteral("ranked_needs_account"));
        return;
    }
    // While a ping check or an offer is pending, the request is ignored. During a game or an
    // active set, the player is marked as leaver and then searches anew.
    if (const Pairing* p = pairingOf(c->id())) {
        if (p->phase != Phase::Playing && !p->set.active)
            return; // paired: the offer decides
        // Searching again out of a set leaves it.
        setLeaver(p->matchId, seatOf(*p, c->id()));
    }
    Waiter w = waiterFor(c, m.ranked, m.wifi, m.voice);
    const std::optional<Waiter> earlier = m_queue->find(c->id());
    // A connection already queued keeps the rating read when it first joined; only a fresh entry
    // reads its standing from the store.
    if (earlier) {
        w.elo = earlier->elo;
        w.rank = earlier->rank;
        w.tag = earlier->tag;
    } else {
        fillStanding(w, c);
    }
    const bool sameSearch = earlier && earlier->ranked == m.ranked;
    // Example: ranked followed by ranked keeps sinceMs and order, so the MMR window keeps its
    // growth. Ranked followed by casual starts over with a new order number and the current time.
    if (sameSearch) {
        // The same search goes on with the latest profile; its place in the queue stays.
        w.sinceMs = earlier->sinceMs;
        w.order = earlier->order;
        w.warnedSameNetwork = earlier->warnedSameNetwork;
        w.avoid = earlier->avoid;
    } else {
        w.sinceMs = now();
        w.order = m_nextOrder++;
    }
    m_queue->put(w);
    m_links.insert(c->id(), c);
    c->send(msg::Queued{m.ranked});
    // Only a new search looks for an opponent at once; a continued search waits for the next
    // tick's pass.
    if (!sameSearch)
        handlePass(m_queue->pairOne(c->id(), now(), rules()));
}

void Matchmaker::quickCancel(ClientConnection* c)
{
    const Busy busy(*this);
    if (const Pairing* p = pairingOf(c->id()); p && (p->phase == Phase::Playing || p->set.active))
        return; // a set runs: "leave" ends it
    // When leave returns true it has already sent its own LeftLobby, so this message goes only to
    // a connection with nothing to leave.
    if (!leave(c))
        c->send(msg::LeftLobby{kCancelled}); // not searching: the answer keeps the launcher in step
}

// There are three outcomes. A queued player is taken out; a player in a game or set is marked as
// leaver; a player at the ping or offer stage calls off the pairing. False means none of these
// applied.
bool Matchmaker::leave(ClientConnection* c)
{
    const Busy busy(*this);
    const quint64 id = c->id();
    if (m_queue->take(id)) {
        m_links.remove(id);
        c->send(msg::LeftLobby{kCancelled});
        return true;
    }
    Pairing* p = pairingOf(id);
    if (!p)
        return false;
    if (p->phase == Phase::Playing || p->set.active) {
        setLeaver(p->matchId, seatOf(*p, id));
        c->send(msg::LeftLobby{QStringLiteral("left")});
        return true;
    }
    const int i = seatOf(*p, id);
    std::array<bool, 2> leaver{};
    leaver[i] = true;
    // The leaver gets you=true and is not requeued; the other seat is told and goes back to its
    // queue.
    callOff(p->matchId, QStringLiteral("left"), leaver, {!leaver[0], !leaver[1]});
    c->send(msg::LeftLobby{kCancelled});
    return true;
}

void Matchmaker::forget(ClientConnection* c)
{
    // dropPairing removes the links of both seats, so a connection whose pairing ended without a
    // requeue is ignored here.
    if (!m_links.contains(c->id()))
        return;
    if (m_busy == 0 && liveConnection(c)) {
        // A login that ends on a connection that stays: the player hears it as after "leave".
        leave(c);
        m_links.remove(c->id());
        return;
    }
    // Inside a Busy guard the forget is queued, once per connection, and runs when the outermost
    // guard ends.
    if (m_busy > 0) {
        if (!m_deferredForget.contains(c->id()))
            m_deferredForget.append(c->id());
        return;
    }
    // A closing connection outside any guard is let go at once, under its own guard so that any
    // forgets it sets off are drained.
    const Busy busy(*this);
    forgetNow(c->id());
}

void Matchmaker::forgetNow(quint64 conn)
{
    // For a waiter, taking it out of the queue is enough; unlike leave, no message is sent.
    if (m_queue->take(conn)) {
        m_links.remove(conn);
        return;
    }
    if (Pairing* p = pairingOf(conn)) {
        // This is the same split as in leave. A running game or set records the leaver; an
        // unanswered pairing is called off and the other seat is requeued.
        if (p->phase == Phase::Playing || p->set.active) {
            setLeaver(p->matchId, seatOf(*p, conn));
        } else {
            std::array<bool, 2> leaver{};
            leaver[seatOf(*p, conn)] = true;
            callOff(p->matchId, QStringLiteral("left"), leaver, {!leaver[0], !leaver[1]});
        }
    }
    m_links.remove(conn);
}

void Matchmaker::accept(ClientConnection* c, const msg::Accept& m)
{
    const Busy busy(*this);
    Pairing* p = pairingOf(c->id());
    // Ignored cases: a stale or foreign match id, a pairing outside its offer phase, and a server
    // where answering offers is switched off.
    if (!p || p->matchId != m.matchId || p->phase != Phase::Offer || !m_switches.answerOffers)
        return;
    const int i = seatOf(*p, c->id());
    Seat& me = p->seats[i];
    Seat& other = p->seats[1 - i];
    // A second accept from the same seat does nothing, so the opponent is told only once.
    if (me.accepted)
        return;
    if (!m.yes) {
        std::array<bool, 2> decliner{};
        decliner[i] = true;
        callOff(p->matchId, QStringLiteral("declined"), decliner, {!decliner[0], !decliner[1]});
        return;
    }
    me.accepted = true;
    if (ClientConnection* o = liveConnection(other.link))
        o->send(msg::Accepted{p->matchId});
    // The set starts only when the second acceptance arrives; the first one just notifies the
    // opponent.
    if (!other.accepted)
        return;
    beginSet(*p);
    sendGo(*p);
}

void Matchmaker::sendGo(Pairing& p)
{
    // Clearing deadlineMs stops runDeadlines from treating the pairing as an expired ping or
    // offer. From here the set deadlines apply, starting with the game limit.
    p.phase = Phase::Playing;
    p.deadlineMs = 0;
    p.set.phase = SetPhase::Running;
    p.set.gameDeadlineMs = now() + SetRules::kGameMaxMs;
    const msg::Go go{p.matchId, quotedPing(p)};
    for (const Seat& seat : p.seats) {
        if (ClientConnection* s = liveConnection(seat.link))
            s->send(go);
    }
}

void Matchmaker::pingReport(ClientConnection* c, const msg::PingReport& m)
{
    const Busy busy(*this);
    Pairing* p = pairingOf(c->id());
    if (!p || p->matchId != m.matchId || p->phase != Phase::Ping)
        return;
    Seat& me = p->seats[seatOf(*p, c->id())];
    if (me.reported)
        return;
    me.reported = true;
    me.pingMs = m.ms;
    me.pingOk = m.ok;
    // Nothing is decided until both seats have reported; the ping deadline in runDeadlines covers
    // a seat that never does.
    if (!p->seats[0].reported || !p->seats[1].reported)
        return;
    if (p->set.active) {
        // The next game of a set: no offer, and the limit was met when the pair was made.
        sendGo(*p);
        return;
    }
    if (p->fromLobby) {
        // The two chose each other: no offer. A path that did not open is tried again by Ready.
        if (p->seats[0].pingOk && p->seats[1].pingOk) {
            beginSet(*p);
            sendGo(*p);
        } else {
            callOff(p->matchId, QStringLiteral("no_connection"), {false, false}, {false, false}, quotedPing(*p));
        }
        return;
    }
    if (p->seats[0].pingOk && p->seats[1].pingOk) {
        sendOffer(*p);
        return;
    }
    // Too far apart for one of them: both search on, but not against each other.
    p->seats[0].waiter.addAvoid(p->seats[1].waiter.conn);
    p->seats[1].waiter.addAvoid(p->seats[0].waiter.conn);
    callOff(p->matchId, QStringLiteral("ping"), {false, false}, {true, true}, quotedPing(*p));
}

int Matchmaker::quotedPing(const Pairing& p) const
{
    // Takes the larger of the two reported pings, counting unreported seats and negative values as
    // 0; for example, 40 and unreported gives 40.
    return std::max({0, p.seats[0].reported ? p.seats[0].pingMs : 0, p.seats[1].reported ? p.seats[1].pingMs : 0});
}

void Matchmaker::tick()
{
    const Busy busy(*this);
    runDeadlines();
    // A pass needs at least two waiters in total. Deadlines run first, so pairings that expire
    // this tick have put their players back before the pass.
    if (m_queue->size(true) + m_queue->size(false) >= 2)
        handlePass(m_queue->pairAll(now(), rules()));
}

void Matchmaker::runDeadlines()
{
    const qint64 t = now();
    // Ids are collected first and handled afterwards, because callOff erases entries of
    // m_pairings, which the loop would otherwise still be walking.
    QStringList due;
    for (auto it = m_pairings.cbegin(); it != m_pairings.cend(); ++it) {
        const SetState& set = it->set;
        const bool setDue = set.active && ((set.resultDeadlineMs > 0 && t >= set.resultDeadlineMs) ||
                                           (set.goneDeadlineMs > 0 && t >= set.goneDeadlineMs) ||
                                           (set.nextDeadlineMs > 0 && t >= set.nextDeadlineMs) ||
                                           (set.gameDeadlineMs > 0 && t >= set.gameDeadlineMs));
        if ((it->deadlineMs > 0 && t >= it->deadlineMs) || setDue)
            due << it.key();
    }
    for (const QString& id : due) {
        const auto it = m_pairings.constFind(id);
        if (it == m_pairings.constEnd())
            continue;
        const std::array<Seat, 2>& s = it->seats;
        if (it->set.active) {
            runSetDeadlines(id);
        } else if (it->phase == Phase::Ping && it->fromLobby) {
            callOff(id, QStringLiteral("no_connection"), {false, false}, {false, false});
        } else if (it->phase == Phase::Ping) {
            // A side that never reported is gone from the search; the other searches on.
            callOff(id, QStringLiteral("connection"), {!s[0].reported, !s[1].reported},
                    {s[0].reported, s[1].reported});
        } else if (it->phase == Phase::Offer) {
            // An expired offer flags every seat that has not accepted and requeues the seats that
            // did. A non-set pairing in play has no deadline action here.
            callOff(id, QStringLiteral("timeout"), {!s[0].accepted, !s[1].accepted}, {s[0].accepted, s[1].accepted});
        }
    }
}

void Matchmaker::handlePass(const PairingPass& pass)
{
    // Same-network warnings go out before any pair of the same pass is started.
    for (const quint64 conn : pass.sameNetwork) {
        if (ClientConnection* c = liveConnection(m_links.value(conn)))
            c->sendError(QStringLiteral("same_network"));
    }
    for (const QueuePair& pair : pass.pairs)
        startPairing(pair);
}

void Matchmaker::startPairing(const QueuePair& pair)
{
    ClientConnection* a = liveConnection(m_links.value(pair.first.conn));
    ClientConnection* b = liveConnection(m_links.value(pair.second.conn));
    // The waiters are put back exactly as the pass returned them, with their sinceMs, order and
    // avoid list, and no pairing, token or message is created.
    if (!a || !b) {
        // One of them is on its way out: the other keeps its place.
        if (a)
            m_queue->put(pair.first);
        if (b)
            m_queue->put(pair.second);
        return;
    }
    const bool ranked = pair.first.ranked;
    const bool coin = QRandomGenerator::global()->bounded(2) == 0;
    const int firstRole = firstPlayerRole(ranked, pair.first.side, pair.second.side, coin);

    Pairing p;
    p.matchId = newMatchId();
    p.lobbyId = randomHex(8);
    p.ranked = ranked;
    p.seed = QRandomGenerator::global()->bounded(0x7fffffff);
    // A firstRole of 1 puts the pair's first waiter in seats[0]; a firstRole of 2 swaps the two.
    // Either way seats[0] is p1 and seats[1] is p2.
    Seat& firstSeat = p.seats[firstRole - 1];
    Seat& secondSeat = p.seats[2 - firstRole];
    firstSeat.link = a;
    firstSeat.waiter = pair.first;
    secondSeat.link = b;
    secondSeat.waiter = pair.second;
    for (Seat& seat : p.seats) {
        // Each seat gets its own 32-character token, mapped to the match id so that tokenOwner can
        // trace it back to a seat.
        seat.token = randomHex(16);
        m_tokens.insert(seat.token, p.matchId);
        m_matchOf.insert(seat.waiter.conn, p.matchId);
    }

    const QStringList rankNameList = rankNames();
    msg::LobbyRecord lobby;
    lobby.id = p.lobbyId;
    lobby.queue = true;
    lobby.ranked = ranked;
    lobby.state = QStringLiteral("playing");
    lobby.mode = QStringLiteral("versus");
    lobby.health = QStringLiteral("plus1");
    lobby.ft = ranked ? 2 : 0;
    msg::MatchRecord match;
    match.matchId = p.matchId;
    match.queue = true;
    match.ranked = ranked;
    match.mode = QStringLiteral("versus");
    match.seed = p.seed;
    match.stage = -1;
    match.health = QStringLiteral("plus1");
    match.udpPort = m_server.udpPort();
    for (int i = 0; i < 2; ++i) {
        const Seat& seat = p.seats[i];
        const ClientSession& s = seat.link->session();
        msg::LobbyPlayer lp;
        lp.name = s.name;
        lp.tag = seat.waiter.tag;
        lp.rank = seat.waiter.rank;
        // QList::value returns an empty string for an index outside the list, so an unknown rank
        // number gives an empty name.
        lp.rankName = rankNameList.value(seat.waiter.rank);
        lp.elo = seat.waiter.elo;
        lp.fighter = s.profile.fighter;
        lp.region = seat.waiter.region;
        (i == 0 ? lobby.host : lobby.guest) = lp;
        (i == 0 ? match.p1 : match.p2) = matchPlayerOf(s, seat.waiter);
    }
    lobby.first = lobby.host->name;
    // With the ping gate on, both seats must report before kPingReportMs runs out; without it, the
    // offer goes out at the end of this method.
    if (m_switches.pingGate) {
        p.phase = Phase::Ping;
        p.deadlineMs = now() + kPingReportMs;
    }
    p.record = match;
    const QString matchId = p.matchId;
    // The sends below use the stored entry, since p has been moved from.
    Pairing& stored = *m_pairings.insert(matchId, std::move(p));

    for (int i = 0; i < 2; ++i) {
        ClientConnection* c = liveConnection(stored.seats[i].link);
        if (!c)
            continue;
        msg::LobbyUpdate update;
        update.lobby = lobby;
        update.you = i + 1;
        update.quick = !ranked;
        c->send(update);
        msg::Start start{match};
        start.match.role = i + 1;
        start.match.token = stored.seats[i].token;
        c->send(start);
    }
    if (!m_switches.pingGate)
        sendOffer(stored);
}

void Matchmaker::sendOffer(Pairing& p)
{
    p.phase = Phase::Offer;
    // A zero deadline means no timeout: with answering switched off, runDeadlines never expires
    // this offer. Otherwise 30 seconds gives now + 30000 ms plus kOfferGraceMs.
    p.deadlineMs = m_switches.answerOffers ? now() + m_offerSeconds * 1000LL + kOfferGraceMs : 0;
    const int ping = quotedPing(p);
    for (int i = 0; i < 2; ++i) {
        if (ClientConnection* c = liveConnection(p.seats[i].link))
            c->send(msg::Confirm{p.matchId, ping, p.seats[1 - i].waiter.voice, m_offerSeconds});
    }
}

void Matchmaker::callOff(QString matchId, const QString& reason, std::array<bool, 2> you,
                         std::array<bool, 2> requeue, int ping)
{
    const auto it = m_pairings.constFind(matchId);
    if (it == m_pairings.constEnd())
        return;
    // A copy is kept because dropPairing erases the entry; the messages and requeues below read
    // from the copy.
    const Pairing p = *it;
    dropPairing(matchId);
    for (int i = 0; i < 2; ++i) {
        msg::Cancel cancel;
        cancel.matchId = matchId;
        cancel.reason = reason;
        cancel.you = you[i];
        cancel.ping = ping;
        if (p.fromLobby && reason == QLatin1String("no_connection")) {
            cancel.tries = p.failedTries + 1;
            cancel.maxTries = SetRules::kLobbyConnectTries;
        }
        if (ClientConnection* c = liveConnection(p.seats[i].link))
            c->send(cancel);
    }
    if (p.fromLobby) {
        // The lobby keeps its two players; nobody goes back to a queue.
        emit lobbyDuelEnded(p.lobbyId, reason, false, 0);
        return;
    }
    // Every requeue happens before any pass, so when the first returned waiter searches, the other
    // is already back in the queue. After a ping failure their avoid lists keep the two apart.
    QList<quint64> back;
    for (int i = 0; i < 2; ++i) {
        ClientConnection* c = liveConnection(p.seats[i].link);
        if (!requeue[i] || !c)
            continue;
        // Back in the queue where the search stood: the wait so far still counts.
        m_queue->put(p.seats[i].waiter);
        // dropPairing cleared the link, so it is inserted again for the requeued connection.
        m_links.insert(c->id(), c);
        c->send(msg::Queued{p.ranked});
        back << c->id();
    }
    for (const quint64 conn : back)
        handlePass(m_queue->pairOne(conn, now(), rules()));
}

void Matchmaker::dropPairing(QString matchId)
{
    // An unknown id returns at once, so dropping twice does nothing. pairingEnded is emitted only
    // after the entry and its tokens, match ids and links are gone.
    const auto it = m_pairings.find(matchId);
    if (it == m_pairings.end())
        return;
    for (const Seat& seat : it->seats) {
        m_tokens.remove(seat.token);
        m_matchOf.remove(seat.waiter.conn);
        m_links.remove(seat.waiter.conn);
    }
    m_pairings.erase(it);
    emit pairingEnded(matchId);
}

QJsonObject Matchmaker::stats() const
{
    int pairing = 0, playing = 0;
    for (const Pairing& p : m_pairings)
        ++(p.phase == Phase::Playing || p.set.active ? playing : pairing);
    return QJsonObject{{QStringLiteral("queued_ranked"), m_queue->size(true)},
                       {QStringLiteral("queued_casual"), m_queue->size(false)},
                       {QStringLiteral("pairings"), pairing},
                       {QStringLiteral("matches"), playing}};
}

std::optional<std::pair<QString, int>> Matchmaker::tokenOwner(const QString& token) const
{
    // The token leads to a match id, then to the pairing, then to a seat. A token whose pairing
    // was dropped gives nothing; a found seat is returned as slot 1 or 2.
    const auto id = m_tokens.constFind(token);
    if (id == m_tokens.constEnd())
        return std::nullopt;
    const auto p = m_pairings.constFind(*id);
    if (p == m_pairings.constEnd())
        return std::nullopt;
    for (int i = 0; i < 2; ++i) {
        if (p->seats[i].token == token)
            return std::make_pair(p->matchId, i + 1);
    }
    return std::nullopt;
}

ClientConnection* Matchmaker::seatConnection(const QString& matchId, int slot) const
{
    const auto p = m_pairings.constFind(matchId);
    if (p == m_pairings.constEnd() || slot < 1 || slot > 2)
        return nullptr;
    return liveConnection(p->seats[slot - 1].link);
}

} // namespace kq::server
