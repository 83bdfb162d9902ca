// SPDX-License-Identifier: MIT
#include "ratings.h"

#include <algorithm>
#include <cmath>

namespace kq::server {

int eloDelta(int eloA, int eloB, double scoreA, int k)
{
    const double expected = 1.0 / (1.0 + std::pow(10.0, (eloB - eloA) / 400.0));
    return static_cast<int>(std::lround(k * (std::clamp(scoreA, 0.0, 1.0) - expected)));
}

const std::array<int, 15>& rankThresholds()
{
    // Legend, Grandmaster, Master, Diamond I/II, Platinum I/II, Gold I/II, Silver I/II, Bronze I/II,
    // Iron I, Iron II. New players start at 500, between Bronze II and Bronze I.
    static const std::array<int, 15> table{1500, 1350, 1200, 1100, 1000, 920, 840, 770, 700,
                                           640,  580,  530,  480,  430,  kEloMin};
    return table;
}

int rankForElo(int elo, int games)
{
    if (games < kPlacementGames)
        return kUnrankedRank;
    const std::array<int, 15>& table = rankThresholds();
    for (int rank = 0; rank < static_cast<int>(table.size()); ++rank) {
        if (elo >= table[static_cast<size_t>(rank)])
            return rank;
    }
    return static_cast<int>(table.size()) - 1;
}

} // namespace kq::server
