// SPDX-License-Identifier: MIT
// Who may meet whom in matchmaking: one player waiting in a queue, and the rules that decide
// whether two of them may be paired. The queues (match_queue.h) keep their indexes so that a
// search looks only at players these rules could accept.
#pragma once

#include <QString>
#include <QtGlobal>
#include <array>

namespace kq::server {

/// A player waiting in the ranked or the casual queue, with the search parameters of the
/// player's last profile and the account's rating.
struct Waiter
{
    quint64 conn = 0; ///< the connection id
    bool ranked = false;
    QString region;  ///< one of the region codes, empty when unknown
    bool regionLock = false;
    bool strict = false; ///< ranked: never more than the strict window away
    bool wifi = false;   ///< plays over Wi-Fi
    bool noWifi = false; ///< never against a player on Wi-Fi
    bool voice = false;  ///< voice chat on
    int side = 0;        ///< 0 random, 1 left (p1), 2 right (p2)
    int elo = 0;
    int rank = 0; ///< the account's rank number, shown to the opponent
    int tag = 0;
    QString machine;       ///< machine id from the greeting
    QString address;       ///< the address the connection comes from
    qint64 sinceMs = 0;    ///< when the search started (kept when the player is put back)
    quint64 order = 0;     ///< arrival order: lower waited longer
    bool warnedSameNetwork = false; ///< "same_network" was sent during this search
    /// Opponents this search does not meet again (a pairing with them fell through on ping).
    std::array<quint64, 4> avoid{};

    bool avoids(quint64 other) const;
    void addAvoid(quint64 other);
};

struct PairingRules
{
    qint64 crossRegionAfterMs = 15000; ///< another region after this much waiting
    int mmrWindowBase = 100;           ///< ranked MMR window at the start of a search
    int mmrWindowPerSecond = 10;       ///< and its growth per second waited (of the longer waiter)
    int strictWindow = 150;            ///< the window never grows beyond this with "strict"
    bool allowSameMachine = false;     ///< ranked players of one machine or address may meet
};

/// Why two waiters may not be paired now.
enum class Refusal {
    None,
    OtherQueue,  ///< ranked with casual
    Region,      ///< another region before the wait allows it, or a region lock
    Wifi,        ///< one refuses Wi-Fi and the other plays over it
    Mmr,         ///< ranked: too far apart for the window
    SameNetwork, ///< ranked: same machine or same address
    Avoided,     ///< this search already fell through with that opponent
    Self,
};

/// The ranked MMR window of a pair, from the longer wait of the two.
int mmrWindow(qint64 longerWaitMs, bool eitherStrict, const PairingRules& rules);
/// Whether a pair may play across regions after the longer wait of the two.
bool crossRegionAllowed(const Waiter& a, const Waiter& b, qint64 longerWaitMs, const PairingRules& rules);
/// Whether a and b could be paired at nowMs (symmetric).
Refusal refusal(const Waiter& a, const Waiter& b, qint64 nowMs, const PairingRules& rules);
/// Wi-Fi compatibility alone (symmetric).
bool wifiCompatible(bool wifiA, bool noWifiA, bool wifiB, bool noWifiB);
bool sameNetwork(const Waiter& a, const Waiter& b);
/// The slot (1 for p1, 2 for p2) of the first of two paired players. A casual match honours the
/// preferred sides (0 random, 1 left, 2 right) when they do not collide; otherwise, and in
/// ranked, the coin decides.
int firstPlayerRole(bool ranked, int sideFirst, int sideSecond, bool coin);

} // namespace kq::server
