// SPDX-License-Identifier: MIT
// Proximity voice: the game publishes the distance between the two fighters in a small shared
// block, and the opponent's voice gets quieter the further away they stand.
//
// Block "Local\KQFightDist_<game pid>", 24 bytes, little-endian:
//   0 "KQFD" · 4 version 1 · 8 change counter (odd while the game writes) · 12 fight running
//   (nonzero) · 16 distance (32-bit float, game units) · 20 frame counter (advances while running)
#pragma once

#include "platform/shared_block.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace kq::voice {

inline constexpr int kFightDistBytes = 24;
inline constexpr std::uint32_t kFightDistVersion = 1;
inline constexpr int kFightDistReadAttempts = 3;
inline constexpr int kFrozenFrameMs = 500;

/// The block's name for a game process.
QString fightDistBlockName(qint64 gamePid);

/// The gain for a distance: 1.1 up to 1300 units, falling linearly to 0.1 at 3500 and beyond.
double proximityGainForDistance(double distance);

/// One consistent look at the block.
struct FightDistSnapshot
{
    enum class Result { Ok, WrongMagic, WrongVersion, Inconsistent };
    Result result = Result::Inconsistent;
    bool fight = false;
    float distance = 0;
    std::uint32_t frame = 0;
};

/// Reads the block by the counter protocol: up to 3 attempts of counter, fight and distance,
/// counter again, each accepted only when the counter was even and did not change. A distance
/// that is not a finite number counts as an inconsistent attempt.
FightDistSnapshot readFightDistBlock(const volatile unsigned char* block);

/// The proximity source for one game at a time. Not thread-safe; the owner calls it on a timer.
class FightDistanceReader
{
public:
    /// clock: monotonic milliseconds; unset: the steady clock.
    explicit FightDistanceReader(std::function<qint64()> clock = {});

    /// The playback gain for the game with that process id: 1.0 whenever the block is missing,
    /// wrong, torn, out of a fight or frozen for more than 500 ms.
    double gainForGame(qint64 gamePid);
    /// Unmaps the view (the game ended).
    void close();

private:
    qint64 now() const;

    std::function<qint64()> m_clock;
    platform::SharedBlock m_block;
    qint64 m_pid = 0;
    bool m_haveFrame = false;
    std::uint32_t m_lastFrame = 0;
    qint64 m_frameMovedAt = 0;
};

/// Writes the block the way the game does (the stand-in game and tests use it).
class FightDistWriter
{
public:
    explicit FightDistWriter(volatile unsigned char* block) : m_block(block) {}
    /// Magic and version, counter 0, no fight.
    void initialise(std::uint32_t version = kFightDistVersion, bool rightMagic = true);
    /// One change under the counter protocol.
    void publish(bool fight, float distance);
    void advanceFrame();
    /// Leaves the counter odd, as a game that died mid-write would.
    void beginWriteAndStop();
    void setMagic(bool right);

private:
    void put(int offset, std::uint32_t value);
    std::uint32_t get(int offset) const;

    volatile unsigned char* m_block;
};

} // namespace kq::voice
