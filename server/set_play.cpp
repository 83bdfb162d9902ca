// SPDX-License-Identifier: MIT
// The set of a pairing after "go" (see set_play.h): the Matchmaker's set members.
#include "set_play.h"

#include "account_store.h"
#include "client_connection.h"
#include "lobby_server.h"
#include "matchmaker.h"
#include "ratings.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <algorithm>

namespace kq::server {

namespace {
/// The game's stage ids.
constexpr std::array<int, 18> kStageIds{19, 13, 3, 4, 18, 9, 5, 11, 20, 1, 16, 7, 0, 8, 6, 2, 17, 10};

/// quit or left as the side sees it: 0 none, 1 this side, 2 the other one.
int asSeenBy(int by, int seat)
{
    // Maps a side marker (0 for nobody, otherwise seat + 1) to the view of one seat. For example,
    // by = 2 (seat 1) gives 1 to seat 1 and 2 to seat 0.
    return by == 0 ? 0 : (by == seat + 1 ? 1 : 2);
}
} // namespace

int randomStageOtherThan(int stage, quint32 random)
{
    // Multiply-and-shift scales a 32-bit random value into 0..17 without a modulo. For example,
    // random = 0x80000000 gives (2^31 * 18) >> 32 = 9.
    size_t index = static_cast<size_t>((static_cast<quint64>(random) * kStageIds.size()) >> 32);
    // The ids in the table are all different, so stepping to the next entry (17 wraps to 0) never
    // returns the stage passed in.
    if (kStageIds[index] == stage)
        index = (index + 1) % kStageIds.size();
    return kStageIds[index];
}

template <class Record> void Matchmaker::sendTo(const Pairing& p, int seat, const Record& message)
{
    // A seat whose link no longer resolves to a live connection is skipped without error, so
    // messages to a player who has gone are dropped.
    if (ClientConnection* c = liveConnection(p.seats[static_cast<size_t>(seat)].link))
        c->send(message);
}

void Matchmaker::beginSet(Pairing& p)
{
    SetState& set = p.set;
    // A second call leaves the running set alone, so its score and target are not reset.
    if (set.active)
        return;
    set.active = true;
    // A lobby's set uses the lobby's own target. Otherwise ranked and casual pairings take their
    // fixed targets from SetRules.
    set.target = p.fromLobby ? p.lobbyTarget : p.ranked ? SetRules::kRankedTarget : SetRules::kCasualTarget;
    for (int i = 0; i < 2; ++i) {
        SetSeat& seat = set.seats[static_cast<size_t>(i)];
        const ClientConnection* c = liveConnection(p.seats[static_cast<size_t>(i)].link);
        // A guest or a dropped connection gets accountId 0, which rate() later treats as no
        // account, so no rating changes.
        seat.accountId = c ? c->session().accountId.value_or(0) : 0;
        // Names come from the match record rather than the connection, so they stay known for
        // history and "set over" even after a disconnect.
        seat.name = i == 0 ? p.record.p1.name : p.record.p2.name;
    }
}

// --- The players' messages -------------------------------------------------------------------

void Matchmaker::ready(ClientConnection* c, const msg::Ready& m)
{
    const Busy busy(*this);
    Pairing* p = pairingOf(c->id());
    // Outside a set (the queue lobby's first "ready", or while a game runs) it has no meaning.
    if (!p || !p->set.active || p->phase != Phase::Playing || p->set.phase != SetPhase::Between)
        return;
    const int i = seatOf(*p, c->id());
    SetSeat& me = p->set.seats[static_cast<size_t>(i)];
    // A repeated "ready" is ignored; the state and random-stage choice from the first one are
    // kept.
    if (me.ready)
        return;
    me.ready = true;
    me.state = m.state;
    me.randomStage = m.randomStage;
    SetSeat& other = p->set.seats[static_cast<size_t>(1 - i)];
    if (!other.ready)
        return;
    // Only two non-empty, differing states count as a mismatch. An empty state is taken as
    // agreeing with anything.
    if (!me.state.isEmpty() && !other.state.isEmpty() && me.state != other.state) {
        // Both press again (while the Next game time lasts) once their games agree.
        me.ready = other.ready = false;
        for (int s = 0; s < 2; ++s) {
            if (ClientConnection* link = liveConnection(p->seats[static_cast<size_t>(s)].link))
                link->sendError(QStringLiteral("state_mismatch"));
        }
        return;
    }
    startNextGame(p->matchId);
}

void Matchmaker::playing(ClientConnection* c, const msg::Playing& m)
{
    const Busy busy(*this);
    Pairing* p = pairingOf(c->id());
    // Each game gets a fresh matchId in startNextGame, so a late report carrying the previous
    // game's id fails this check.
    if (!p || p->matchId != m.matchId || p->phase != Phase::Playing || p->set.phase != SetPhase::Running)
        return;
    p->set.seats[static_cast<size_t>(seatOf(*p, c->id()))].playing = true;
}

void Matchmaker::result(ClientConnection* c, const msg::MatchResult& m)
{
    const Busy busy(*this);
    Pairing* p = pairingOf(c->id());
    if (!p || p->matchId != m.matchId || p->phase != Phase::Playing || p->set.phase != SetPhase::Running)
        return;
    SetState& set = p->set;
    const int i = seatOf(*p, c->id());
    SetSeat& me = set.seats[static_cast<size_t>(i)];
    // Only a seat's first report counts; later ones cannot change it.
    if (me.result)
        return;
    // Clamped to 0..2, where 0 is a draw and 1 or 2 names the winning seat. For example, winner 7
    // becomes 2.
    me.result = std::clamp(m.winner, 0, 2);
    if (set.goneSeat == i) {
        // Reported gone, but its game did finish.
        set.goneSeat = -1;
        set.goneDeadlineMs = 0;
    }
    if (set.seats[static_cast<size_t>(1 - i)].result) {
        settleGame(p->matchId);
        return;
    }
    // The wait starts at the first report only; once both sides have reported, settleGame runs at
    // once.
    if (set.resultDeadlineMs == 0)
        set.resultDeadlineMs = now() + SetRules::kResultWaitMs;
}

void Matchmaker::forfeit(ClientConnection* c, const msg::Forfeit& m)
{
    const Busy busy(*this);
    Pairing* p = pairingOf(c->id());
    if (!p || p->matchId != m.matchId || p->phase != Phase::Playing || p->set.phase != SetPhase::Running)
        return;
    const int i = seatOf(*p, c->id());
    // The forfeit comes too late to change a game whose result this seat already reported.
    if (p->set.seats[static_cast<size_t>(i)].result)
        return; // its game ended with a result: that one counts
    quitGame(p->matchId, i);
}

void Matchmaker::oppGone(ClientConnection* c, const msg::OppGone& m)
{
    const Busy busy(*this);
    Pairing* p = pairingOf(c->id());
    if (!p || p->matchId != m.matchId || p->phase != Phase::Playing || p->set.phase != SetPhase::Running)
        return;
    SetState& set = p->set;
    const int i = seatOf(*p, c->id());
    const int other = 1 - i;
    // The other side has already reported its result, so its game did finish and a "gone" report
    // says nothing new.
    if (set.seats[static_cast<size_t>(other)].result)
        return;
    // For example, seat 0 reports first, so goneSeat = 1. If seat 1 then reports seat 0 gone,
    // goneSeat equals i and the set ends with no winner.
    if (set.goneSeat == i) {
        // Each game lost the other: the path between them broke, nobody is to blame.
        record(*p, -1, {0, 0}, QStringLiteral("no_connection"));
        endSet(p->matchId, QStringLiteral("no_connection"), -1);
        return;
    }
    // Only the first report starts the grace period; repeats do not extend it.
    if (set.goneSeat < 0) {
        set.goneSeat = other;
        set.goneDeadlineMs = now() + SetRules::kGoneGraceMs;
    }
}

// --- Deadlines --------------------------------------------------------------------------------

void Matchmaker::runSetDeadlines(const QString& matchId)
{
    const auto it = m_pairings.find(matchId);
    if (it == m_pairings.end())
        return;
    Pairing& p = *it;
    SetState& set = p.set;
    const qint64 t = now();
    // After startNextGame the pairing waits in Ping until both games find each other. Missing that
    // deadline ends the whole set.
    if (p.phase == Phase::Ping) {
        // The next game's games did not both find each other in time.
        if (p.deadlineMs > 0 && t >= p.deadlineMs) {
            record(p, -1, {0, 0}, QStringLiteral("no_connection"));
            endSet(matchId, QStringLiteral("no_connection"), -1);
        }
        return;
    }
    if (set.phase == SetPhase::Running) {
        // The gone grace is checked first. If the gone seat reported a result during the grace,
        // nothing is done and the result deadline below decides.
        if (set.goneDeadlineMs > 0 && t >= set.goneDeadlineMs) {
            const int gone = set.goneSeat;
            set.goneDeadlineMs = 0;
            set.goneSeat = -1;
            if (gone >= 0 && !set.seats[static_cast<size_t>(gone)].result) {
                quitGame(matchId, gone);
                return;
            }
        }
        if (set.resultDeadlineMs > 0 && t >= set.resultDeadlineMs) {
            settleGame(matchId);
            return;
        }
        // A game with no decision by its deadline ends the set with no winner and no rating
        // change.
        if (set.gameDeadlineMs > 0 && t >= set.gameDeadlineMs) {
            record(p, -1, {0, 0}, QStringLiteral("no_result"));
            endSet(matchId, QStringLiteral("no_result"), -1);
        }
        return;
    }
    if (set.phase == SetPhase::Between && set.nextDeadlineMs > 0 && t >= set.nextDeadlineMs) {
        set.nextDeadlineMs = 0;
        const bool first = set.seats[0].ready;
        const bool second = set.seats[1].ready;
        // Equal flags mean neither side pressed, so nobody is blamed. Otherwise the one not ready
        // loses: if seat 0 was ready, seat 1 leaves.
        if (first == second) {
            record(p, -1, {0, 0}, QStringLiteral("next_timeout"));
            endSet(matchId, QStringLiteral("next_timeout"), -1);
        } else {
            leaveSet(matchId, first ? 1 : 0, QStringLiteral("next_timeout"));
        }
    }
}

// --- Outcomes ---------------------------------------------------------------------------------

void Matchmaker::settleGame(const QString& matchId)
{
    const auto it = m_pairings.find(matchId);
    if (it == m_pairings.end())
        return;
    const SetState& set = it->set;
    const std::optional<int> first = set.seats[0].result;
    const std::optional<int> second = set.seats[1].result;
    // Agreeing reports decide the game. Differing ones void it as "result_mismatch", and a missing
    // one voids it as "result_missing".
    if (first && second)
        gameDecided(matchId, *first == *second ? *first : -1,
                    *first == *second ? QStringLiteral("result") : QStringLiteral("result_mismatch"));
    else
        gameDecided(matchId, -1, QStringLiteral("result_missing"));
}

void Matchmaker::gameDecided(const QString& matchId, int winner, const QString& reason)
{
    const auto it = m_pairings.find(matchId);
    if (it == m_pairings.end())
        return;
    Pairing& p = *it;
    SetState& set = p.set;
    // Every running-game deadline is cleared before the outcome is applied, so runSetDeadlines
    // cannot act twice on the same game.
    set.resultDeadlineMs = set.goneDeadlineMs = set.gameDeadlineMs = 0;
    set.goneSeat = -1;
    // Void games count as played as well.
    ++set.gamesPlayed;
    if (winner < 0) {
        // Both are told that this game did not count.
        for (int i = 0; i < 2; ++i) {
            if (ClientConnection* c = liveConnection(p.seats[static_cast<size_t>(i)].link))
                c->sendError(reason);
        }
    } else if (winner > 0) {
        // Winner 1 or 2 adds a win to index 0 or 1. A draw (0) adds to neither.
        ++set.wins[static_cast<size_t>(winner - 1)];
    }
    std::array<int, 2> deltas{0, 0};
    // The score from P1's view is -1 for a void game (no Elo change, but Rated is still sent), 0.5
    // for a draw, 1 for a P1 win and 0 for a P2 win.
    if (p.ranked)
        deltas = rate(p, winner < 0 ? -1.0 : (winner == 0 ? 0.5 : (winner == 1 ? 1.0 : 0.0)), 1, 0, 0);
    record(p, winner, deltas, reason);
    // With a target of 0 or less, no number of wins ends the set.
    if (set.target > 0) {
        for (int i = 0; i < 2; ++i) {
            if (set.wins[static_cast<size_t>(i)] >= set.target) {
                endSet(matchId, QStringLiteral("done"), i);
                return;
            }
        }
    }
    // Back to Between with all per-game flags cleared. The next game starts only when both sides
    // send "ready" before nextDeadlineMs.
    set.phase = SetPhase::Between;
    for (SetSeat& seat : set.seats) {
        seat.ready = false;
        seat.result.reset();
        seat.playing = false;
    }
    set.nextDeadlineMs = now() + SetRules::kNextSeconds * 1000LL;
    msg::SetScore score;
    score.wins = {set.wins[0], set.wins[1]};
    score.target = set.target;
    score.nextSeconds = SetRules::kNextSeconds;
    for (int i = 0; i < 2; ++i)
        sendTo(p, i, score);
}

void Matchmaker::quitGame(const QString& matchId, int seat)
{
    loseSet(matchId, seat, QStringLiteral("quit"), true);
}

void Matchmaker::leaveSet(const QString& matchId, int seat, const QString& why)
{
    loseSet(matchId, seat, why, false);
}

void Matchmaker::loseSet(const QString& matchId, int seat, const QString& why, bool midGame)
{
    const auto it = m_pairings.find(matchId);
    if (it == m_pairings.end())
        return;
    Pairing& p = *it;
    const int other = 1 - seat;
    // Leaving mid-game hands the running game to the other side as a win, on top of losing the
    // set.
    if (midGame) {
        // The running game goes to the other side as well.
        ++p.set.wins[static_cast<size_t>(other)];
        ++p.set.gamesPlayed;
    }
    std::array<int, 2> deltas{0, 0};
    // A mid-game quit rates with SetRules::kForfeitFactor and marks quitBy. A leave between games
    // uses factor 1 and marks leftBy. For example, seat 0 quits: scoreP1 = 0.0 and quitBy = 1.
    if (p.ranked)
        deltas = midGame ? rate(p, other == 0 ? 1.0 : 0.0, SetRules::kForfeitFactor, seat + 1, 0)
                         : rate(p, other == 0 ? 1.0 : 0.0, 1, 0, seat + 1);
    // History stores the winner as a side number (1 or 2), not a seat index.
    record(p, other + 1, deltas, why);
    endSet(matchId, why, other);
}

void Matchmaker::setLeaver(const QString& matchId, int seat)
{
    const auto it = m_pairings.find(matchId);
    if (it == m_pairings.end())
        return;
    Pairing& p = *it;
    if (p.phase == Phase::Playing && p.set.phase == SetPhase::Running) {
        // Without a result of its own the seat was mid-game, so leaving counts as a quit.
        if (!p.set.seats[static_cast<size_t>(seat)].result) {
            quitGame(matchId, seat); // in the middle of the fight
            return;
        }
        // Its game ended and it left before the other side's result came: the game does not
        // count, leaving the set does.
        ++p.set.gamesPlayed;
        record(p, -1, {0, 0}, QStringLiteral("result_missing"));
    }
    leaveSet(matchId, seat, QStringLiteral("left"));
}

void Matchmaker::endSet(const QString& matchId, const QString& why, int winnerSeat)
{
    const auto it = m_pairings.constFind(matchId);
    if (it == m_pairings.constEnd())
        return;
    // The pairing is copied before dropPairing, so its seats and names can still be read
    // afterwards.
    const Pairing p = *it;
    dropPairing(matchId);
    msg::SetOver over;
    over.why = why;
    // With winnerSeat -1 (no_connection, no_result, next_timeout) no winner or loser name is sent.
    if (winnerSeat >= 0) {
        over.winner = p.set.seats[static_cast<size_t>(winnerSeat)].name;
        over.loser = p.set.seats[static_cast<size_t>(1 - winnerSeat)].name;
    }
    for (int i = 0; i < 2; ++i)
        sendTo(p, i, over);
    if (p.fromLobby) {
        // Quitting or leaving a lobby's set is leaving its lobby as well.
        const bool left = winnerSeat >= 0 && (why == QLatin1String("quit") || why == QLatin1String("left"));
        emit lobbyDuelEnded(p.lobbyId, why, true, left ? p.seats[static_cast<size_t>(1 - winnerSeat)].waiter.conn : 0);
    }
}

std::array<int, 2> Matchmaker::rate(Pairing& p, double scoreP1, int factor, int quitBy, int leftBy)
{
    std::array<int, 2> deltas{0, 0};
    std::array<std::optional<Account>, 2> accounts;
    for (int i = 0; i < 2; ++i) {
        const qint64 id = p.set.seats[static_cast<size_t>(i)].accountId;
        if (id)
            accounts[static_cast<size_t>(i)] = m_server.store().accountById(id);
    }
    // Both seats need an account that still exists. Otherwise the deltas stay zero and no Rated
    // message is sent.
    if (!accounts[0] || !accounts[1])
        return deltas; // ranked sets are between accounts only
    std::array<int, 2> elo{accounts[0]->elo, accounts[1]->elo};
    std::array<int, 2> rank{accounts[0]->rank, accounts[1]->rank};
    std::array<int, 2> oldRank = rank;
    // A void game (score -1) changes no Elo or rank but still sends each side its current values
    // and the set score.
    if (scoreP1 >= 0) {
        // d is P1's gain, and P2 loses the same amount before clamping.
        const int d = eloDelta(elo[0], elo[1], scoreP1, kEloK * factor);
        const std::array<int, 2> wanted{elo[0] + d, elo[1] - d};
        for (size_t i = 0; i < 2; ++i) {
            Account& a = *accounts[i];
            // The delta is taken after clamping, so it matches the stored change. For example, an
            // Elo already at kEloMax gains 0.
            const int newElo = std::clamp(wanted[i], kEloMin, kEloMax);
            deltas[i] = newElo - a.elo;
            elo[i] = newElo;
            const int games = a.games + 1;
            const double score = i == 0 ? scoreP1 : 1.0 - scoreP1;
            // Only a full score adds a win; a draw (0.5) adds a game but no win.
            const int wins = a.wins + (score >= 1.0 ? 1 : 0);
            rank[i] = rankForElo(newElo, games);
            m_server.store().setRating(a.id, newElo, rank[i], games, wins);
        }
    }
    for (int i = 0; i < 2; ++i) {
        const size_t s = static_cast<size_t>(i);
        msg::Rated rated;
        rated.eloDelta = deltas[s];
        // A smaller rank number is higher, so moving from 10 to 7 gives rankDelta 3.
        rated.rankDelta = oldRank[s] - rank[s]; // up the table is a smaller number
        rated.elo = elo[s];
        rated.rank = rank[s];
        rated.set = msg::IntPair{p.set.wins[0], p.set.wins[1]};
        rated.quit = asSeenBy(quitBy, i);
        rated.left = asSeenBy(leftBy, i);
        sendTo(p, i, rated);
    }
    return deltas;
}

void Matchmaker::record(const Pairing& p, int winner, std::array<int, 2> deltas, const QString& reason)
{
    HistoryEntry e;
    e.matchId = p.matchId;
    e.playedAt = QDateTime::currentSecsSinceEpoch();
    e.p1 = p.set.seats[0].name;
    e.p2 = p.set.seats[1].name;
    e.p1Account = p.set.seats[0].accountId;
    e.p2Account = p.set.seats[1].accountId;
    e.winner = winner;
    e.ranked = p.ranked;
    e.p1Delta = deltas[0];
    e.p2Delta = deltas[1];
    e.reason = reason;
    m_history.add(e);
}

// --- The next game ------------------------------------------------------------------------------

void Matchmaker::startNextGame(const QString& matchId)
{
    auto it = m_pairings.find(matchId);
    if (it == m_pairings.end())
        return;
    // The pairing is taken out and later reinserted, because its key, the matchId, changes below.
    Pairing p = std::move(*it);
    m_pairings.erase(it);
    // What was kept per game (the punch board's meeting) goes with the old id.
    emit pairingEnded(matchId);

    // A fresh id per game, so that a late result of the last game cannot count for this one;
    // the punch tokens stay and now name this game.
    p.matchId = newMatchId();
    p.seed = QRandomGenerator::global()->bounded(0x7fffffff);
    // Either side asking for a random stage is enough.
    const bool randomStage = p.set.seats[0].randomStage || p.set.seats[1].randomStage;
    msg::MatchRecord& match = p.record;
    match.matchId = p.matchId;
    match.seed = p.seed;
    if (randomStage)
        match.stage = randomStageOtherThan(match.stage, QRandomGenerator::global()->generate());
    // Ranks are re-read from the store, since rate() may have changed them after the last game.
    if (p.ranked) {
        for (int i = 0; i < 2; ++i) {
            const qint64 id = p.set.seats[static_cast<size_t>(i)].accountId;
            if (const std::optional<Account> a = id ? m_server.store().accountById(id) : std::nullopt)
                (i == 0 ? match.p1 : match.p2).rank = a->rank;
        }
    }
    // Tokens and connections now point at the new id, and each seat's ping report starts over.
    for (Seat& seat : p.seats) {
        m_tokens.insert(seat.token, p.matchId);
        m_matchOf.insert(seat.waiter.conn, p.matchId);
        seat.reported = false;
        seat.pingMs = 0;
        seat.pingOk = true;
    }
    SetState& set = p.set;
    set.phase = SetPhase::Connecting;
    // Every set deadline is cleared. The only one left running is the Ping deadline below, handled
    // by runSetDeadlines.
    set.nextDeadlineMs = set.resultDeadlineMs = set.goneDeadlineMs = set.gameDeadlineMs = 0;
    set.goneSeat = -1;
    for (SetSeat& seat : set.seats) {
        seat.ready = false;
        seat.result.reset();
        seat.playing = false;
        seat.randomStage = false;
    }
    p.phase = Phase::Ping;
    p.deadlineMs = now() + kPingReportMs;

    const QString newId = p.matchId;
    // p has been moved from, so later code must use the stored copy.
    Pairing& stored = *m_pairings.insert(newId, std::move(p));
    for (int i = 0; i < 2; ++i) {
        msg::Start start{stored.record};
        // Role 1 or 2 follows the seat, and each side receives only its own token.
        start.match.role = i + 1;
        start.match.token = stored.seats[static_cast<size_t>(i)].token;
        sendTo(stored, i, start);
    }
    // Without the ping gate, "go" is sent at once instead of waiting for both ping reports.
    if (!m_switches.pingGate)
        sendGo(stored);
}

} // namespace kq::server
