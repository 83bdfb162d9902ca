// SPDX-License-Identifier: MIT
// Ranked ratings: the Elo change of one game and the rank an MMR stands for. Pure functions; the
// set play applies them to the stored accounts.
#pragma once

#include <array>

namespace kq::server {

/// The K-factor of one ranked game; leaving a game half-way counts twice.
inline constexpr int kEloK = 32;
/// The MMR range the store keeps.
inline constexpr int kEloMin = 0;
inline constexpr int kEloMax = 4000;
/// Ranked games before a player leaves "Unranked".
inline constexpr int kPlacementGames = 3;
/// The rank of a player without enough ranked games (the last of rankNames()).
inline constexpr int kUnrankedRank = 15;

/// The change of player a's MMR for a game against b: score 1 won, 0.5 draw, 0 lost; b's change
/// is its negative. k is the K-factor (2 × kEloK for a forfeit).
int eloDelta(int eloA, int eloB, double scoreA, int k = kEloK);

/// The lowest MMR of each rank from the best (0, "Legend") to the last one before
/// "Unranked" (14, "Iron II", which has no lower bound).
const std::array<int, 15>& rankThresholds();

/// The rank number (an index into rankNames(), 0 best) of an MMR after games ranked games.
int rankForElo(int elo, int games);

} // namespace kq::server
