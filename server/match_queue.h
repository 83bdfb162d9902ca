// SPDX-License-Identifier: MIT
// The ranked and casual queues. MatchQueue is what the matchmaker needs of them; the in-memory
// queue keeps them in this process, and a store shared by several server processes can take its
// place behind the same interface.
#pragma once

#include "match_rules.h"

#include <QHash>
#include <QList>
#include <array>
#include <map>
#include <optional>

namespace kq::server {

/// Two waiters paired by a pass; both have left the queue.
struct QueuePair
{
    Waiter first;  ///< the waiter whose search found the other
    Waiter second;
};

/// What a pairing pass did.
struct PairingPass
{
    QList<QueuePair> pairs;
    /// Connections to tell "same_network" (once per search; already marked as told).
    QList<quint64> sameNetwork;
};

class MatchQueue
{
public:
    virtual ~MatchQueue() = default;

    /// Puts a waiter in its queue, replacing the connection's earlier entry (in either queue).
    virtual void put(const Waiter& waiter) = 0;
    /// Removes the connection's entry and returns it.
    virtual std::optional<Waiter> take(quint64 conn) = 0;
    virtual std::optional<Waiter> find(quint64 conn) const = 0;
    virtual int size(bool ranked) const = 0;
    /// A pass over both queues, longest waiters first.
    virtual PairingPass pairAll(qint64 nowMs, const PairingRules& rules) = 0;
    /// Looks for an opponent for one waiter only (a new arrival).
    virtual PairingPass pairOne(quint64 conn, qint64 nowMs, const PairingRules& rules) = 0;
};

/// The queues in this process. Each queue is split by region and by the search flags that decide
/// who may meet whom (Wi-Fi, voice, strict, region lock); inside such a class the waiters are
/// ordered by rating (ranked) or by arrival (casual). A search therefore only walks classes it
/// can accept and stops at the first usable player of each, which keeps a pass over n waiters
/// near n log n.
class InMemoryMatchQueue : public MatchQueue
{
public:
    void put(const Waiter& waiter) override;
    std::optional<Waiter> take(quint64 conn) override;
    std::optional<Waiter> find(quint64 conn) const override;
    int size(bool ranked) const override;
    PairingPass pairAll(qint64 nowMs, const PairingRules& rules) override;
    PairingPass pairOne(quint64 conn, qint64 nowMs, const PairingRules& rules) override;

private:
    static constexpr int kClasses = 32;
    using ClassIndex = std::map<std::pair<int, quint64>, quint64>; ///< (rating or 0, order) -> conn
    using Bucket = std::array<ClassIndex, kClasses>;
    struct Queue
    {
        QHash<QString, Bucket> regions;
        std::map<quint64, quint64> byAge; ///< order -> conn
    };
    struct Candidate
    {
        quint64 conn = 0;
        int voiceMismatch = 0;
        int distance = 0;
        quint64 order = 0;
    };

    static int classOf(const Waiter& w);
    static std::pair<int, quint64> keyOf(const Waiter& w);
    Queue& queueOf(bool ranked) { return ranked ? m_ranked : m_casual; }
    void unindex(const Waiter& w);
    /// The best opponent for w now, or nothing; refusals for sharing a network are noted in pass.
    std::optional<quint64> search(const Waiter& w, qint64 nowMs, const PairingRules& rules, PairingPass& pass);
    void searchClass(const Waiter& w, const ClassIndex& index, int window, qint64 nowMs,
                     const PairingRules& rules, PairingPass& pass, std::optional<Candidate>& best);
    void noteSameNetwork(const Waiter& a, const Waiter& b, PairingPass& pass);
    /// Takes both out of the queue and records the pair.
    void pairUp(quint64 first, quint64 second, PairingPass& pass);

    QHash<quint64, Waiter> m_waiters;
    Queue m_ranked;
    Queue m_casual;
};

} // namespace kq::server
