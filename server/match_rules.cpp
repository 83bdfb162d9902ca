// SPDX-License-Identifier: MIT
#include "match_rules.h"

#include <algorithm>

namespace kq::server {

bool Waiter::avoids(quint64 other) const
{
    // Zero is never avoided, so the unused zero slots of avoid match no connection.
    return other != 0 && std::find(avoid.begin(), avoid.end(), other) != avoid.end();
}

void Waiter::addAvoid(quint64 other)
{
    if (other == 0 || avoids(other))
        return;
    // The oldest entry makes room: only the last few opponents are remembered.
    std::rotate(avoid.rbegin(), avoid.rbegin() + 1, avoid.rend());
    avoid[0] = other;
}

int mmrWindow(qint64 longerWaitMs, bool eitherStrict, const PairingRules& rules)
{
    // Negative waits count as zero and only whole seconds count: with the default rules a 12500 ms
    // wait gives 100 + 12 × 10 = 220, or 150 if either player is strict.
    const qint64 seconds = std::max<qint64>(0, longerWaitMs) / 1000;
    const qint64 window = rules.mmrWindowBase + seconds * rules.mmrWindowPerSecond;
    const qint64 capped = eitherStrict ? std::min<qint64>(window, rules.strictWindow) : window;
    return static_cast<int>(std::min<qint64>(capped, 1000000));
}

bool crossRegionAllowed(const Waiter& a, const Waiter& b, qint64 longerWaitMs, const PairingRules& rules)
{
    return !a.regionLock && !b.regionLock && longerWaitMs >= rules.crossRegionAfterMs;
}

bool wifiCompatible(bool wifiA, bool noWifiA, bool wifiB, bool noWifiB)
{
    // Only a noWifi side refuses, and only an opponent on Wi-Fi: two Wi-Fi players may meet, and
    // so may two noWifi players who are both off Wi-Fi.
    return !(noWifiA && wifiB) && !(noWifiB && wifiA);
}

bool sameNetwork(const Waiter& a, const Waiter& b)
{
    // Empty fields never match, so players whose machine and address are unknown are not on one
    // network.
    return (!a.machine.isEmpty() && a.machine == b.machine) || (!a.address.isEmpty() && a.address == b.address);
}

int firstPlayerRole(bool ranked, int sideFirst, int sideSecond, bool coin)
{
    if (!ranked && sideFirst != sideSecond) {
        if (sideFirst == 1 || sideFirst == 2)
            return sideFirst;
        if (sideSecond == 1 || sideSecond == 2)
            return 3 - sideSecond;
    }
    return coin ? 1 : 2;
}

Refusal refusal(const Waiter& a, const Waiter& b, qint64 nowMs, const PairingRules& rules)
{
    if (a.conn == b.conn)
        return Refusal::Self;
    if (a.ranked != b.ranked)
        return Refusal::OtherQueue;
    // The checks run in this order and the first failure is the one reported; the longer wait,
    // counted from the earlier sinceMs, feeds both the region and the MMR checks.
    const qint64 longerWait = nowMs - std::min(a.sinceMs, b.sinceMs);
    if (a.region != b.region && !crossRegionAllowed(a, b, longerWait, rules))
        return Refusal::Region;
    if (!wifiCompatible(a.wifi, a.noWifi, b.wifi, b.noWifi))
        return Refusal::Wifi;
    if (a.avoids(b.conn) || b.avoids(a.conn))
        return Refusal::Avoided;
    if (a.ranked) {
        if (std::abs(a.elo - b.elo) > mmrWindow(longerWait, a.strict || b.strict, rules))
            return Refusal::Mmr;
        if (!rules.allowSameMachine && sameNetwork(a, b))
            return Refusal::SameNetwork;
    }
    return Refusal::None;
}

} // namespace kq::server
