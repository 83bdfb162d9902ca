// SPDX-License-Identifier: MIT
#include "fight_distance.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>

namespace kq::voice {

namespace {
// The bytes are assembled little-endian whatever the host order, and each byte is read through the
// volatile view.
std::uint32_t u32(const volatile unsigned char* b, int at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
constexpr std::uint32_t kMagic = 0x4446514b; // "KQFD" read little-endian
} // namespace

QString fightDistBlockName(qint64 gamePid)
{
    // "Local\\" puts the name in the Windows session-local namespace; the game's process id makes
    // it unique per game.
    return QStringLiteral("Local\\KQFightDist_%1").arg(gamePid);
}

double proximityGainForDistance(double distance)
{
    // For example, 2400 units gives t = 0.5 and gain 0.6; 1300 or less gives 1.1, and 3500 or more
    // gives 0.1.
    const double t = std::clamp((distance - 1300.0) / 2200.0, 0.0, 1.0);
    return 1.1 - t;
}

FightDistSnapshot readFightDistBlock(const volatile unsigned char* block)
{
    FightDistSnapshot s;
    // Magic and version are checked once, outside the retry loop.
    if (u32(block, 0) != kMagic) {
        s.result = FightDistSnapshot::Result::WrongMagic;
        return s;
    }
    if (u32(block, 4) != kFightDistVersion) {
        s.result = FightDistSnapshot::Result::WrongVersion;
        return s;
    }
    for (int attempt = 0; attempt < kFightDistReadAttempts; ++attempt) {
        const std::uint32_t before = u32(block, 8);
        std::atomic_thread_fence(std::memory_order_acquire);
        // An odd counter means a write is in progress. After three odd or changed counters, the
        // result stays Inconsistent.
        if (before & 1)
            continue;
        const std::uint32_t fight = u32(block, 12);
        const float distance = std::bit_cast<float>(u32(block, 16));
        // The fences keep the data reads between the two counter reads.
        std::atomic_thread_fence(std::memory_order_acquire);
        const std::uint32_t after = u32(block, 8);
        if (after != before || !std::isfinite(distance))
            continue;
        s.result = FightDistSnapshot::Result::Ok;
        s.fight = fight != 0;
        s.distance = distance;
        // The frame counter is read outside the counter protocol.
        s.frame = u32(block, 20);
        return s;
    }
    return s;
}

FightDistanceReader::FightDistanceReader(std::function<qint64()> clock) : m_clock(std::move(clock)) {}

qint64 FightDistanceReader::now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void FightDistanceReader::close()
{
    m_block.close();
    m_pid = 0;
    m_haveFrame = false;
}

double FightDistanceReader::gainForGame(qint64 gamePid)
{
    // No game means unity gain and the view is dropped.
    if (gamePid <= 0) {
        close();
        return 1.0;
    }
    // A different pid drops the old view before the new block is opened.
    if (gamePid != m_pid) {
        close();
        m_pid = gamePid;
    }
    // The game may create its block only when a fight begins: try again until it exists.
    if (!m_block.isOpen() && !m_block.openReadOnly(fightDistBlockName(gamePid).toStdString(), kFightDistBytes))
        return 1.0;
    const FightDistSnapshot s = readFightDistBlock(m_block.data());
    if (s.result != FightDistSnapshot::Result::Ok || !s.fight)
        return 1.0;
    const qint64 t = now();
    if (!m_haveFrame || s.frame != m_lastFrame) {
        m_haveFrame = true;
        m_lastFrame = s.frame;
        m_frameMovedAt = t;
    }
    // A frame that has not moved for over 500 ms counts as frozen: moved at 1000 and now 1600 is
    // 600 ms, so the gain is 1.0.
    if (t - m_frameMovedAt > kFrozenFrameMs)
        return 1.0;
    return proximityGainForDistance(s.distance);
}

void FightDistWriter::put(int offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        m_block[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t FightDistWriter::get(int offset) const
{
    return u32(m_block, offset);
}

void FightDistWriter::initialise(std::uint32_t version, bool rightMagic)
{
    setMagic(rightMagic);
    put(4, version);
    put(8, 0);
    put(12, 0);
    put(16, 0);
    put(20, 0);
}

void FightDistWriter::setMagic(bool right)
{
    put(0, right ? kMagic : 0x58585858);
}

void FightDistWriter::publish(bool fight, float distance)
{
    const std::uint32_t counter = get(8);
    // The counter is made odd: 4 becomes 5, and an odd 5, as left by beginWriteAndStop, becomes 7.
    put(8, (counter | 1) == counter ? counter + 2 : counter + 1);
    std::atomic_thread_fence(std::memory_order_release);
    put(12, fight ? 1 : 0);
    put(16, std::bit_cast<std::uint32_t>(distance));
    std::atomic_thread_fence(std::memory_order_release);
    // The counter is made even and past its start: 5 becomes 6, and 7 becomes 8.
    put(8, (get(8) + 1) & ~1u);
}

void FightDistWriter::advanceFrame()
{
    // The frame counter wraps at 2^32 through unsigned arithmetic.
    put(20, get(20) + 1);
}

void FightDistWriter::beginWriteAndStop()
{
    // Only the low bit is set, so readers see a write that never ends.
    put(8, get(8) | 1);
}

} // namespace kq::voice
