// SPDX-License-Identifier: MIT
#include "match_queue.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <vector>

namespace kq::server {

namespace {
/// Players passed over in one class for reasons the index cannot see (the same network, an
/// opponent this search avoids) before the class is given up for this pass.
constexpr int kMaxSkips = 16;

// Each flag is one bit, so a class is a number combining them. For example, wifi with voice is 5,
// and all five flags are 31.
constexpr int kWifi = 1;
constexpr int kNoWifi = 2;
constexpr int kVoice = 4;
constexpr int kStrict = 8;
constexpr int kLock = 16;

} // namespace

int InMemoryMatchQueue::classOf(const Waiter& w)
{
    return (w.wifi ? kWifi : 0) | (w.noWifi ? kNoWifi : 0) | (w.voice ? kVoice : 0) |
           (w.strict ? kStrict : 0) | (w.regionLock ? kLock : 0);
}

// Casual waiters all share rating 0, so their class index orders them by order, oldest first.
// Ranked waiters are ordered by rating, then order.
std::pair<int, quint64> InMemoryMatchQueue::keyOf(const Waiter& w)
{
    return {w.ranked ? w.elo : 0, w.order};
}

// A waiter put again is first removed from the indexes under its old region, class and key, so no
// stale entry is left behind.
void InMemoryMatchQueue::put(const Waiter& waiter)
{
    if (const auto it = m_waiters.constFind(waiter.conn); it != m_waiters.constEnd())
        unindex(*it);
    m_waiters.insert(waiter.conn, waiter);
    Queue& q = queueOf(waiter.ranked);
    q.regions[waiter.region][classOf(waiter)].emplace(keyOf(waiter), waiter.conn);
    q.byAge.emplace(waiter.order, waiter.conn);
}

// The region bucket is erased once every class in it is empty, so regions only holds regions that
// have waiters.
void InMemoryMatchQueue::unindex(const Waiter& w)
{
    Queue& q = queueOf(w.ranked);
    q.byAge.erase(w.order);
    const auto bucket = q.regions.find(w.region);
    if (bucket == q.regions.end())
        return;
    (*bucket)[classOf(w)].erase(keyOf(w));
    const bool empty =
        std::all_of(bucket->begin(), bucket->end(), [](const ClassIndex& index) { return index.empty(); });
    if (empty)
        q.regions.erase(bucket);
}

std::optional<Waiter> InMemoryMatchQueue::take(quint64 conn)
{
    const auto it = m_waiters.find(conn);
    if (it == m_waiters.end())
        return std::nullopt;
    Waiter w = *it;
    unindex(w);
    m_waiters.erase(it);
    return w;
}

std::optional<Waiter> InMemoryMatchQueue::find(quint64 conn) const
{
    const auto it = m_waiters.constFind(conn);
    if (it == m_waiters.constEnd())
        return std::nullopt;
    return *it;
}

int InMemoryMatchQueue::size(bool ranked) const
{
    return static_cast<int>((ranked ? m_ranked : m_casual).byAge.size());
}

PairingPass InMemoryMatchQueue::pairAll(qint64 nowMs, const PairingRules& rules)
{
    PairingPass pass;
    // The ranked queue is paired before the casual one.
    for (const bool ranked : {true, false}) {
        const Queue& q = queueOf(ranked);
        // The connections are copied first because pairUp erases entries from byAge during the
        // walk.
        std::vector<quint64> oldestFirst;
        oldestFirst.reserve(q.byAge.size());
        for (const auto& [order, conn] : q.byAge)
            oldestFirst.push_back(conn);
        for (const quint64 conn : oldestFirst) {
            const auto it = m_waiters.constFind(conn);
            if (it == m_waiters.constEnd())
                continue; // paired earlier in this pass
            const Waiter w = *it;
            if (const std::optional<quint64> other = search(w, nowMs, rules, pass))
                pairUp(w.conn, *other, pass);
        }
    }
    return pass;
}

// Searches for one waiter only. It returns an empty pass when that connection is not waiting.
PairingPass InMemoryMatchQueue::pairOne(quint64 conn, qint64 nowMs, const PairingRules& rules)
{
    PairingPass pass;
    const auto it = m_waiters.constFind(conn);
    if (it == m_waiters.constEnd())
        return pass;
    const Waiter w = *it;
    if (const std::optional<quint64> other = search(w, nowMs, rules, pass))
        pairUp(w.conn, *other, pass);
    return pass;
}

void InMemoryMatchQueue::pairUp(quint64 first, quint64 second, PairingPass& pass)
{
    // Both are taken out, and a pair is recorded only when both were still waiting.
    std::optional<Waiter> a = take(first);
    std::optional<Waiter> b = take(second);
    if (a && b)
        pass.pairs.append(QueuePair{*a, *b});
}

std::optional<quint64> InMemoryMatchQueue::search(const Waiter& w, qint64 nowMs, const PairingRules& rules,
                                                  PairingPass& pass)
{
    const Queue& q = queueOf(w.ranked);
    // How long this waiter has searched sets its rating window and when other regions open up.
    const qint64 waited = nowMs - w.sinceMs;
    std::optional<Candidate> best;
    auto searchBucket = [&](const Bucket& bucket, bool otherRegion) {
        for (int c = 0; c < kClasses; ++c) {
            if (bucket[c].empty())
                continue;
            if (!wifiCompatible(w.wifi, w.noWifi, (c & kWifi) != 0, (c & kNoWifi) != 0))
                continue;
            // Waiters locked to their region are found only from inside it.
            if (otherRegion && (c & kLock) != 0)
                continue;
            // The window is the strict one when either this waiter or the class is strict.
            const int window = mmrWindow(waited, w.strict || (c & kStrict) != 0, rules);
            searchClass(w, bucket[c], window, nowMs, rules, pass, best);
        }
    };
    if (const auto own = q.regions.constFind(w.region); own != q.regions.constEnd())
        searchBucket(*own, false);
    // Another region only when the own one has nobody, and only for a search that may leave it.
    if (!best && !w.regionLock && waited >= rules.crossRegionAfterMs) {
        // A search across regions may pick up locked or strict classes only as the checks above
        // allow.
        for (auto it = q.regions.constBegin(); it != q.regions.constEnd(); ++it) {
            if (it.key() != w.region)
                searchBucket(*it, true);
        }
    }
    if (!best)
        return std::nullopt;
    return best->conn;
}

void InMemoryMatchQueue::searchClass(const Waiter& w, const ClassIndex& index, int window, qint64 nowMs,
                                     const PairingRules& rules, PairingPass& pass,
                                     std::optional<Candidate>& best)
{
    // A single skip count covers both directions of a ranked walk.
    int skips = 0;
    // Checks one entry; true when the walk in that direction is over.
    auto consider = [&](const ClassIndex::const_iterator& it, bool& found) {
        const quint64 conn = it->second;
        const auto other = m_waiters.constFind(conn);
        if (other == m_waiters.constEnd())
            return false;
        const Refusal why = refusal(w, *other, nowMs, rules);
        if (why == Refusal::None) {
            // Candidates compare by voice match, then rating distance, then order, the older
            // winning. For example, at 1500, a voice-matching 1530 beats a voice-mismatched 1510
            // from another class.
            Candidate c{conn, w.voice == other->voice ? 0 : 1, w.ranked ? std::abs(w.elo - other->elo) : 0,
                        other->order};
            if (!best || std::tie(c.voiceMismatch, c.distance, c.order) <
                             std::tie(best->voiceMismatch, best->distance, best->order))
                best = c;
            found = true;
            return true;
        }
        if (why == Refusal::SameNetwork)
            noteSameNetwork(w, *other, pass);
        // A connection no longer waiting is passed over without counting as a skip.
        return ++skips > kMaxSkips;
    };

    if (!w.ranked) {
        // Oldest first; the first usable one is the class's best.
        bool found = false;
        // All casual keys share rating 0, so this walk goes oldest first.
        for (auto it = index.begin(); it != index.end(); ++it) {
            if (consider(it, found))
                break;
        }
        return;
    }
    // Ranked: outwards from the own rating, nearest first, within the window.
    auto up = index.lower_bound({w.elo, 0});
    auto down = up;
    bool upDone = false, downDone = false, found = false;
    // The walk ends on a find, after more than kMaxSkips skips, or when both sides run out of
    // entries or out of the window.
    while (!found && skips <= kMaxSkips) {
        const bool canUp = !upDone && up != index.end() && up->first.first - w.elo <= window;
        const bool canDown = !downDone && down != index.begin() && w.elo - std::prev(down)->first.first <= window;
        if (!canUp && !canDown)
            break;
        bool takeUp = canUp;
        // The nearer side is taken, and a tie goes up. For example, at 1500 with 1480 and 1510
        // waiting, 1510 is checked first, being 10 away against 20.
        if (canUp && canDown)
            takeUp = up->first.first - w.elo <= w.elo - std::prev(down)->first.first;
        if (takeUp) {
            if (consider(up, found))
                upDone = true;
            ++up;
        } else {
            --down;
            if (consider(down, found))
                downDone = true;
        }
    }
}

void InMemoryMatchQueue::noteSameNetwork(const Waiter& a, const Waiter& b, PairingPass& pass)
{
    // The one who came later is told, once per search.
    const quint64 later = a.order > b.order ? a.conn : b.conn;
    const auto it = m_waiters.find(later);
    if (it == m_waiters.end() || it->warnedSameNetwork)
        return;
    // The flag lives on the stored waiter, so later passes of the same search do not report it
    // again.
    it->warnedSameNetwork = true;
    pass.sameNetwork.append(later);
}

} // namespace kq::server
