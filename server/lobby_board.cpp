// SPDX-License-Identifier: MIT
#include "lobby_board.h"

#include "account_record.h"
#include "client_connection.h"
#include "lobby_server.h"
#include "match_rules.h"
#include "matchmaker.h"
#include "punch_board.h"
#include "net/lobby/line_framing.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRandomGenerator>
#include <algorithm>

namespace kq::server {

// newCode draws only from these characters; normalizedLobbyCode accepts any A–Z or 0–9, so a typed
// character outside this set simply matches no code.
const char kLobbyCodeAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

namespace {
const QString kVersus = QStringLiteral("versus");
const QString kTeam = QStringLiteral("team");
const QString kPlus1 = QStringLiteral("plus1");
const QString kClassic = QStringLiteral("classic");

qint64 wallMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}
} // namespace

// Returns an empty string for empty, too long or non-ASCII-alphanumeric input; " ab3k " becomes
// "AB3K".
QString normalizedLobbyCode(const QString& typed)
{
    const QString code = typed.trimmed().toUpper();
    if (code.isEmpty() || code.size() > LobbyLimits::kMaxCodeInput)
        return {};
    for (const QChar ch : code) {
        if (!(ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) && !(ch >= QLatin1Char('0') && ch <= QLatin1Char('9')))
            return {};
    }
    return code;
}

// m_clock starts as the wall clock; now() reads the time only through it.
LobbyBoard::LobbyBoard(LobbyServer& server, QObject* parent) : QObject(parent), m_server(server), m_clock(wallMs) {}

LobbyBoard::~LobbyBoard() = default;

qint64 LobbyBoard::now() const
{
    return m_clock();
}

// Two lookups: connection id to lobby id, then lobby id to lobby; a mapping to a lobby that no
// longer exists yields nullptr.
LobbyBoard::Lobby* LobbyBoard::lobbyOf(const ClientConnection* c)
{
    const auto id = m_lobbyOf.constFind(c->id());
    if (id == m_lobbyOf.constEnd())
        return nullptr;
    const auto it = m_lobbies.find(*id);
    return it == m_lobbies.end() ? nullptr : &*it;
}

// A seat counts only while its link is non-null and not closing; callers test this before using a
// seat.
ClientConnection* LobbyBoard::live(const Seat& seat) const
{
    ClientConnection* c = seat.link.data();
    return c && !c->closing() ? c : nullptr;
}

LobbyBoard::Seat LobbyBoard::seatFor(ClientConnection* c) const
{
    Seat seat;
    seat.link = c;
    // The standing is read from the store when the seat is made and kept until duelEnded rereads
    // it.
    seat.standing = standingOf(m_server.store(), c->session().accountId);
    return seat;
}

msg::LobbyPlayer LobbyBoard::playerOf(const Seat& seat) const
{
    // Dereferences the link without a check, so callers pass only seats that live() accepted.
    const ClientSession& s = seat.link->session();
    msg::LobbyPlayer p;
    p.name = s.name;
    p.tag = seat.standing.tag;
    p.rank = seat.standing.rank;
    p.rankName = rankNames().value(p.rank);
    p.elo = seat.standing.elo;
    p.fighter = s.profile.fighter;
    p.region = s.profile.region;
    p.ready = seat.ready;
    return p;
}

QString LobbyBoard::stateOf(const Lobby& l) const
{
    // A running duel wins over occupancy: a full lobby in a duel reads "playing".
    if (l.dueling)
        return QStringLiteral("playing");
    return live(l.guest) ? QStringLiteral("full") : QStringLiteral("open");
}

msg::LobbyRecord LobbyBoard::record(const Lobby& l, bool forMember) const
{
    msg::LobbyRecord r;
    r.id = l.id;
    // Outsiders get the record without its code, so list entries do not carry a private lobby's
    // code.
    if (forMember)
        r.code = l.code;
    r.isPublic = l.isPublic;
    r.isPrivate = !l.isPublic;
    r.state = stateOf(l);
    r.ranked = l.ranked;
    r.mode = l.mode;
    r.teamSize = l.teamSize;
    r.health = l.health;
    r.ft = l.ft;
    r.stage = l.stage;
    if (live(l.host))
        r.host = playerOf(l.host);
    if (live(l.guest))
        r.guest = playerOf(l.guest);
    if (r.host)
        r.first = r.host->name;
    // Integer division before the conversion gives whole seconds: 12345 ms becomes 12.
    r.now = static_cast<double>(wallMs() / 1000);
    return r;
}

void LobbyBoard::sendState(const Lobby& l)
{
    const msg::LobbyRecord r = record(l, true);
    // One record is shared; "you" tells each receiver its seat, 1 for the host and 2 for the
    // guest.
    for (int you = 1; you <= 2; ++you) {
        ClientConnection* c = live(you == 1 ? l.host : l.guest);
        if (!c)
            continue;
        msg::LobbyUpdate update;
        update.lobby = r;
        update.you = you;
        c->send(update);
    }
}

QString LobbyBoard::newCode() const
{
    // sizeof counts the terminating NUL, hence the minus one.
    constexpr int alphabet = sizeof(kLobbyCodeAlphabet) - 1;
    // Draws again until the code is not in m_byCode.
    for (;;) {
        QString code;
        for (int i = 0; i < LobbyLimits::kCodeLength; ++i)
            code += QLatin1Char(kLobbyCodeAlphabet[QRandomGenerator::global()->bounded(alphabet)]);
        if (!m_byCode.contains(code))
            return code;
    }
}

QString LobbyBoard::newId() const
{
    for (;;) {
        // 48 random bits written in hex without leading zeros, so the length of an id varies;
        // drawn again on a clash.
        const QString id = QString::number(QRandomGenerator::global()->generate64() & 0xffffffffffffULL, 16);
        if (!m_lobbies.contains(id))
            return id;
    }
}

void LobbyBoard::list(ClientConnection* c, const msg::LobbyListQuery& m)
{
    // The lists are rebuilt only while m_listDirty is set; otherwise every query reuses the cached
    // encodings.
    if (m_listDirty) {
        // Open lobbies first, then the newest: what a player looking for a game wants on top.
        QList<const Lobby*> order;
        order.reserve(m_lobbies.size());
        for (const Lobby& l : std::as_const(m_lobbies))
            order << &l;
        // Open lobbies sort before full or playing ones; within each group the larger createdMs,
        // the newer, comes first.
        std::sort(order.begin(), order.end(), [this](const Lobby* a, const Lobby* b) {
            const bool openA = stateOf(*a) == QLatin1String("open");
            const bool openB = stateOf(*b) == QLatin1String("open");
            if (openA != openB)
                return openA;
            return a->createdMs > b->createdMs;
        });
        msg::Lobbies publicOnly, all;
        for (const Lobby* l : std::as_const(order)) {
            // Lobbies whose host is gone are left out of both lists.
            if (!live(l->host))
                continue;
            // One pass fills both lists, each capped at kListSize, and stops once both are full.
            // When the first kListSize lobbies are private, "all" is full yet public ones further
            // down still fill the public list.
            const bool roomForAll = all.lobbies.size() < LobbyLimits::kListSize;
            const bool roomForPublic = publicOnly.lobbies.size() < LobbyLimits::kListSize;
            if (!roomForAll && !roomForPublic)
                break;
            const msg::LobbyRecord r = record(*l, false);
            if (roomForAll)
                all.lobbies << r;
            if (l->isPublic && roomForPublic)
                publicOnly.lobbies << r;
        }
        m_publicList = encodeForLauncher(publicOnly);
        m_fullList = encodeForLauncher(all);
        m_publicLine = encodeLine(m_publicList);
        m_fullLine = encodeLine(m_fullList);
        m_listDirty = false;
    }
    // includePrivate picks the list that also holds private lobbies, still without their codes.
    if (m.includePrivate)
        c->sendEncoded(m_fullList, m_fullLine);
    else
        c->sendEncoded(m_publicList, m_publicLine);
}

void LobbyBoard::create(ClientConnection* c, const msg::CreateLobby& m)
{
    if (m.group) {
        c->sendError(QStringLiteral("unsupported"));
        return;
    }
    if (m.ranked && !c->session().accountId) {
        c->sendError(QStringLiteral("ranked_needs_account"));
        return;
    }
    // One lobby per player: a new one replaces the old, and a search ends.
    leave(c);
    m_server.matchmaker().leave(c);
    if (m_lobbies.size() >= LobbyLimits::kMaxLobbies) {
        c->sendError(QStringLiteral("too_many_lobbies"));
        return;
    }
    Lobby l;
    l.id = newId();
    l.code = newCode();
    l.isPublic = m.isPublic;
    l.ranked = m.ranked;
    // Ranked forces versus; team needs an unranked request for it. Team size is clamped to 2..8,
    // so 12 gives 8, while versus stores 0.
    l.mode = !m.ranked && m.mode == kTeam ? kTeam : kVersus;
    l.teamSize = l.mode == kTeam ? std::clamp(m.teamSize, 2, 8) : 0;
    // Ranked uses the default; otherwise a positive request is capped at kMaxFirstTo and zero or
    // less falls back to the default.
    l.ft = m.ranked ? LobbyLimits::kDefaultFirstTo
                    : (m.ft > 0 ? std::min(m.ft, LobbyLimits::kMaxFirstTo) : LobbyLimits::kDefaultFirstTo);
    l.host = seatFor(c);
    l.createdMs = now();
    const QString id = l.id;
    m_byCode.insert(l.code, id);
    m_lobbyOf.insert(c->id(), id);
    const Lobby& stored = *m_lobbies.insert(id, std::move(l));
    listChanged();
    sendState(stored);
}

bool LobbyBoard::codesExhausted(ClientConnection* c)
{
    // A connection with no wrong attempts on record is never blocked.
    const auto it = m_wrongCodes.find(c->id());
    if (it == m_wrongCodes.end())
        return false;
    const qint64 t = now();
    // Attempts older than the window are dropped first; at kWrongCodes remaining the connection is
    // refused and told so here.
    it->removeIf([t](qint64 at) { return t - at >= LobbyLimits::kWrongCodeWindowMs; });
    if (it->size() < LobbyLimits::kWrongCodes)
        return false;
    c->sendError(QStringLiteral("too_many_attempts"));
    return true;
}

void LobbyBoard::wrongCode(ClientConnection* c)
{
    // A blocked connection's attempt is not recorded, so the record holds at most kWrongCodes
    // entries.
    if (codesExhausted(c))
        return;
    m_wrongCodes[c->id()] << now();
    c->sendError(QStringLiteral("wrong_code"));
}

void LobbyBoard::join(ClientConnection* c, const msg::JoinLobby& m)
{
    if (codesExhausted(c))
        return;
    // Normalized even when an id is given, since a private lobby still requires its code.
    const QString code = normalizedLobbyCode(m.code);
    QString id = m.id;
    if (id.isEmpty()) {
        // By code alone.
        id = m_byCode.value(code);
        // An unknown code counts as a wrong attempt.
        if (id.isEmpty()) {
            wrongCode(c);
            return;
        }
    }
    const auto it = m_lobbies.find(id);
    // A missing, hostless, dueling or full lobby, or one the joiner hosts, all get the same
    // answer.
    if (it == m_lobbies.end() || !live(it->host) || it->dueling || live(it->guest) ||
        live(it->host) == c) {
        c->sendError(QStringLiteral("lobby_not_found"));
        return;
    }
    // A public lobby joined by id needs no code.
    if (!it->isPublic && code != it->code) {
        wrongCode(c);
        return;
    }
    if (it->ranked) {
        if (!c->session().accountId) {
            c->sendError(QStringLiteral("ranked_needs_account"));
            return;
        }
        ClientConnection* host = live(it->host);
        // Unless allowed, a ranked join is refused when both share a non-empty machine id or the
        // same peer address.
        if (!m_server.allowSameMachine() &&
            ((!c->session().machine.isEmpty() && c->session().machine == host->session().machine) ||
             c->peerAddress() == host->peerAddress())) {
            c->sendError(QStringLiteral("same_network"));
            return;
        }
    }
    // The joiner first leaves any lobby and search it is in.
    leave(c);
    m_server.matchmaker().leave(c);
    // The lobby may be gone if the joiner was its host: look it up again.
    const auto again = m_lobbies.find(id);
    if (again == m_lobbies.end() || !live(again->host)) {
        c->sendError(QStringLiteral("lobby_not_found"));
        return;
    }
    seatGuest(*again, c);
}

// A new guest unreadies the host, restarts the failed-try count and starts a ping probe between
// the two.
void LobbyBoard::seatGuest(Lobby& l, ClientConnection* c)
{
    l.guest = seatFor(c);
    l.host.ready = false;
    l.failedTries = 0;
    m_lobbyOf.insert(c->id(), l.id);
    listChanged();
    sendState(l);
    startProbe(l);
}

void LobbyBoard::startProbe(Lobby& l)
{
    // Any earlier probe is stopped first, so a lobby holds at most one probe id.
    stopProbe(l);
    ClientConnection* h = live(l.host);
    ClientConnection* g = live(l.guest);
    if (h && g)
        l.probeId = m_server.punchBoard().startProbe(h, g);
}

void LobbyBoard::stopProbe(Lobby& l)
{
    if (!l.probeId.isEmpty())
        m_server.punchBoard().stopProbe(l.probeId);
    l.probeId.clear();
}

void LobbyBoard::stage(ClientConnection* c, const msg::StageChoice& m)
{
    Lobby* l = lobbyOf(c);
    // Only the host may set it, within -1..kMaxStage; an unchanged value sends nothing.
    if (!l || live(l->host) != c || m.stage < -1 || m.stage > LobbyLimits::kMaxStage || l->stage == m.stage)
        return;
    l->stage = m.stage;
    sendState(*l);
}

void LobbyBoard::health(ClientConnection* c, const msg::HealthChoice& m)
{
    Lobby* l = lobbyOf(c);
    // Ranked always plays the standard health.
    if (!l || live(l->host) != c || l->ranked || (m.health != kPlus1 && m.health != kClassic) || l->health == m.health)
        return;
    l->health = m.health;
    listChanged();
    sendState(*l);
}

// Returns false when the player has no lobby or it is in a duel, otherwise true as handled.
bool LobbyBoard::ready(ClientConnection* c, const msg::Ready& m)
{
    Lobby* l = lobbyOf(c);
    if (!l || l->dueling)
        return false;
    ClientConnection* host = live(l->host);
    ClientConnection* guest = live(l->guest);
    if (!host || !guest)
        return true; // nobody to play against yet
    // The caller's seat and the other one are picked by comparing with the live host.
    Seat& me = host == c ? l->host : l->guest;
    Seat& other = host == c ? l->guest : l->host;
    if (me.ready)
        return true;
    me.ready = true;
    me.state = m.state;
    me.randomStage = m.randomStage;
    if (!other.ready) {
        sendState(*l);
        return true;
    }
    // States are compared only when both sent one; a mismatch unreadies both and shows the lobby
    // again.
    if (!me.state.isEmpty() && !other.state.isEmpty() && me.state != other.state) {
        me.ready = other.ready = false;
        host->sendError(QStringLiteral("state_mismatch"));
        guest->sendError(QStringLiteral("state_mismatch"));
        sendState(*l);
        return true;
    }
    LobbyDuel duel;
    duel.lobbyId = l->id;
    duel.host = host;
    duel.guest = guest;
    duel.ranked = l->ranked;
    duel.firstTo = l->ft;
    duel.stage = l->stage;
    if (l->stage < 0 && (l->host.randomStage || l->guest.randomStage))
        duel.stage = -1;
    // Ranked sets use "plus1" whatever the lobby holds.
    duel.health = l->ranked ? kPlus1 : l->health;
    duel.mode = l->mode;
    duel.teamSize = l->teamSize;
    duel.failedTries = l->failedTries;
    // The lobby is marked as dueling and its probe stopped before the matchmaker is asked; a
    // refusal returns it to idle with both players unready.
    l->host.ready = l->guest.ready = false;
    l->dueling = true;
    stopProbe(*l);
    listChanged();
    sendState(*l);
    if (!m_server.matchmaker().startLobbyDuel(duel)) {
        l->dueling = false;
        sendState(*l);
    }
    return true;
}

void LobbyBoard::duelEnded(const QString& lobbyId, const QString& reason, bool setPlayed, quint64 leaver)
{
    const auto it = m_lobbies.find(lobbyId);
    if (it == m_lobbies.end())
        return;
    Lobby& l = *it;
    // A leaver is acted on only while still mapped to this lobby; leave then does the rest and the
    // reset below is skipped.
    if (leaver != 0 && m_lobbyOf.value(leaver) == lobbyId) {
        // The side that quit the set goes out of the lobby as if it had left it.
        ClientConnection* c = nullptr;
        for (ClientConnection* seat : {live(l.host), live(l.guest)}) {
            if (seat && seat->id() == leaver)
                c = seat;
        }
        if (c) {
            leave(c);
            return;
        }
    }
    l.dueling = false;
    l.host.ready = l.guest.ready = false;
    // Counts consecutive "no_connection" endings; any other reason resets it. Two in a row give 2,
    // handed to the next duel.
    l.failedTries = reason == QLatin1String("no_connection") ? l.failedTries + 1 : 0;
    // A rated set moved the players' standings.
    for (Seat* seat : {&l.host, &l.guest}) {
        if (ClientConnection* c = live(*seat))
            seat->standing = standingOf(m_server.store(), c->session().accountId);
    }
    listChanged();
    // After a set the players are told by "set_over" and leave; a duel that did not start shows
    // the lobby again so that Ready can be pressed anew.
    if (!setPlayed) {
        sendState(l);
        startProbe(l);
    }
}

bool LobbyBoard::leave(ClientConnection* c)
{
    // False when the player is in no lobby.
    const auto idIt = m_lobbyOf.constFind(c->id());
    if (idIt == m_lobbyOf.constEnd())
        return false;
    const QString id = *idIt;
    // Unmapped before abandonLobbyDuel, so the duelEnded it leads to does not find this player in
    // the lobby and call leave again.
    m_lobbyOf.remove(c->id());
    const auto it = m_lobbies.find(id);
    if (it == m_lobbies.end())
        return false;
    const bool wasHost = it->host.link == c;
    const bool duelRan = it->dueling;
    if (duelRan) {
        // Leaving during a set loses it; the matchmaker ends it for both (duelEnded follows).
        m_server.matchmaker().abandonLobbyDuel(c);
    }
    if (!c->closing())
        c->send(msg::LeftLobby{QStringLiteral("left")});
    // Looked up again because ending the duel may have changed the lobbies.
    const auto again = m_lobbies.find(id);
    if (again == m_lobbies.end())
        return true;
    Lobby& l = *again;
    stopProbe(l);
    if (wasHost) {
        ClientConnection* guest = live(l.guest);
        // A host leaving with no guest, or from a running duel, closes the lobby and tells any
        // guest "host_left"; otherwise the guest is seated as host with a fresh seat, unready and
        // with a reread standing.
        if (!guest || duelRan) {
            if (guest) {
                m_lobbyOf.remove(guest->id());
                guest->send(msg::LeftLobby{QStringLiteral("host_left")});
            }
            closeLobby(id);
            return true;
        }
        // The guest keeps the lobby as its host.
        l.host = seatFor(guest);
        l.guest = Seat{};
    } else {
        l.guest = Seat{};
        // A guest leaving unreadies the host, so a new guest meets an unready host.
        l.host.ready = false;
    }
    l.dueling = false;
    listChanged();
    sendState(l);
    return true;
}

void LobbyBoard::closeLobby(const QString& id)
{
    const auto it = m_lobbies.find(id);
    if (it == m_lobbies.end())
        return;
    stopProbe(*it);
    // Frees the code for new lobbies; entries of m_lobbyOf are cleared by the callers.
    m_byCode.remove(it->code);
    m_lobbies.erase(it);
    listChanged();
}

void LobbyBoard::forget(ClientConnection* c)
{
    leave(c);
    // Also drops the wrong-code record of the departing connection.
    m_wrongCodes.remove(c->id());
}

QJsonObject LobbyBoard::stats() const
{
    int open = 0, playing = 0;
    for (const Lobby& l : m_lobbies)
        ++(l.dueling ? playing : open);
    return {{QStringLiteral("lobbies"), static_cast<int>(m_lobbies.size())},
            {QStringLiteral("lobbies_playing"), playing},
            {QStringLiteral("lobbies_idle"), open}};
}

} // namespace kq::server
