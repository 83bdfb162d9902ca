// SPDX-License-Identifier: MIT
// One remote talker: the jitter map of received packets, the rules that start and stop playing
// a talk spurt, the Opus decoder with forward error correction and loss concealment, and the
// FIFO of decoded samples that the playback mix takes from.
#pragma once

#include "sample_fifo.h"

#include <QByteArray>
#include <cstdint>
#include <map>

struct OpusDecoder;

namespace kq::voice {

inline constexpr int kFrameSamples = 1920;        ///< 40 ms at 48 kHz
inline constexpr int kPlayTargetSamples = 3840;   ///< decode while the FIFO holds less (80 ms)
inline constexpr int kPlayCapSamples = 11520;     ///< the FIFO never holds more (240 ms)
inline constexpr int kSinglePacketWaitMs = 120;   ///< one packet alone starts playing this late
inline constexpr int kSpurtEndSilenceMs = 200;    ///< an empty FIFO and this much silence end a spurt
/// Once playing, packets further ahead of the next one to play than this are refused.
inline constexpr int kJitterWindowPackets = 50;
/// The jitter map never holds more packets than this.
inline constexpr int kJitterMapCap = 64;

/// What a slot did, for tests, benchmarks and the developer trace.
struct SlotStats
{
    int kept = 0;           ///< packets stored in the jitter map
    int late = 0;           ///< refused: older than the next packet to play
    int tooFarAhead = 0;    ///< refused: beyond the window
    int mapFull = 0;        ///< refused: the map was at its cap
    int decoded = 0;        ///< normal decodes
    int fecDecoded = 0;     ///< gaps filled from the next packet's FEC data
    int concealed = 0;      ///< gaps filled by loss concealment
    int decodeErrors = 0;   ///< decodes that failed and were concealed instead
    int spurts = 0;         ///< times the slot started playing
    int underruns = 0;      ///< playback asked for more than the FIFO held while playing
    int fifoDropped = 0;    ///< samples dropped at the FIFO cap
    int maxFifo = 0;        ///< the most samples the FIFO held
};

class TalkerSlot
{
public:
    TalkerSlot();
    ~TalkerSlot();
    TalkerSlot(const TalkerSlot&) = delete;
    TalkerSlot& operator=(const TalkerSlot&) = delete;

    /// Creates the 48 kHz mono decoder; false when Opus refuses (the slot stays silent).
    bool createDecoder();
    void destroyDecoder();
    bool hasDecoder() const { return m_decoder != nullptr; }
    /// Forgets every packet and sample and the sequence state; keeps the decoder (reset).
    void reset();

    /// Files a received packet's Opus payload under its running sequence number. Returns true
    /// when it was kept.
    bool receive(std::uint16_t sequence, const QByteArray& opus, qint64 nowMs);
    /// Starts, decodes and conceals as the FIFO needs; lastHeardMs is the last kept packet's time.
    void service(qint64 nowMs, qint64 lastHeardMs);
    /// Adds up to count samples × gain into out when playing; returns how many were added.
    int mixInto(float* out, int count, float gain);

    bool started() const { return m_started; }
    qint64 maxSeq() const { return m_maxSeq; }
    qint64 nextSeq() const { return m_nextSeq; }
    int mapSize() const { return static_cast<int>(m_jitter.size()); }
    int fifoSize() const { return m_play.size(); }
    const SlotStats& stats() const { return m_stats; }

private:
    void decodeInto(const QByteArray* data, bool fec);
    void appendToFifo(const float* samples, int count);

    OpusDecoder* m_decoder = nullptr;
    std::map<qint64, QByteArray> m_jitter;
    qint64 m_maxSeq = -1;
    qint64 m_nextSeq = 0;
    bool m_started = false;
    qint64 m_firstArrival = 0;
    SampleFifo m_play{kPlayCapSamples};
    SlotStats m_stats;
};

} // namespace kq::voice
