// SPDX-License-Identifier: MIT
#include "talker_slot.h"

#include "voice_packet.h"

#include <opus.h>

#include <array>

namespace kq::voice {

TalkerSlot::TalkerSlot() = default;

TalkerSlot::~TalkerSlot()
{
    destroyDecoder();
}

bool TalkerSlot::createDecoder()
{
    destroyDecoder();
    int error = OPUS_OK;
    m_decoder = opus_decoder_create(48000, 1, &error);
    if (error != OPUS_OK && m_decoder) {
        opus_decoder_destroy(m_decoder);
        m_decoder = nullptr;
    }
    return m_decoder != nullptr;
}

void TalkerSlot::destroyDecoder()
{
    if (m_decoder) {
        opus_decoder_destroy(m_decoder);
        m_decoder = nullptr;
    }
}

void TalkerSlot::reset()
{
    m_jitter.clear();
    m_maxSeq = -1;
    m_nextSeq = 0;
    m_started = false;
    m_firstArrival = 0;
    m_play.clear();
    m_stats = SlotStats{};
    if (m_decoder)
        opus_decoder_ctl(m_decoder, OPUS_RESET_STATE);
}

bool TalkerSlot::receive(std::uint16_t sequence, const QByteArray& opus, qint64 nowMs)
{
    const qint64 seq = extendSequence(m_maxSeq, sequence);
    if (m_started && seq < m_nextSeq) {
        ++m_stats.late;
        return false;
    }
    // A talker cannot be more than a couple of seconds ahead of what is playing: anything beyond
    // is a jump (a restarted sender) or garbage, and must not pile up in the map.
    if (m_started && seq > m_nextSeq + kJitterWindowPackets) {
        ++m_stats.tooFarAhead;
        return false;
    }
    if (m_jitter.size() >= static_cast<std::size_t>(kJitterMapCap) && !m_jitter.contains(seq)) {
        ++m_stats.mapFull;
        return false;
    }
    // Only kept packets move the running number, so refused ones cannot drag it away.
    m_maxSeq = std::max(m_maxSeq, seq);
    if (m_jitter.empty())
        m_firstArrival = nowMs;
    m_jitter[seq] = opus;
    ++m_stats.kept;
    return true;
}

void TalkerSlot::service(qint64 nowMs, qint64 lastHeardMs)
{
    if (!m_decoder)
        return;
    if (!m_started) {
        const bool enough = m_jitter.size() >= 2 || (m_jitter.size() == 1 && nowMs - m_firstArrival >= kSinglePacketWaitMs);
        if (enough) {
            m_started = true;
            m_nextSeq = m_jitter.begin()->first;
            ++m_stats.spurts;
        }
    }
    if (m_started) {
        while (m_play.size() < kPlayTargetSamples) {
            const auto it = m_jitter.find(m_nextSeq);
            if (it != m_jitter.end()) {
                decodeInto(&it->second, false);
                m_jitter.erase(it);
            } else {
                if (m_jitter.upper_bound(m_nextSeq) == m_jitter.end())
                    break; // nothing after it yet: wait for it
                if (m_play.size() >= kFrameSamples)
                    break; // 40 ms still buffered: give the packet more time
                const auto next = m_jitter.find(m_nextSeq + 1);
                decodeInto(next != m_jitter.end() ? &next->second : nullptr, next != m_jitter.end());
            }
            ++m_nextSeq;
        }
        if (m_play.empty() && nowMs - lastHeardMs > kSpurtEndSilenceMs)
            m_started = false;
    }
}

void TalkerSlot::decodeInto(const QByteArray* data, bool fec)
{
    std::array<float, kFrameSamples> pcm{};
    int n = OPUS_BAD_ARG;
    if (data) {
        n = opus_decode_float(m_decoder, reinterpret_cast<const unsigned char*>(data->constData()),
                              static_cast<opus_int32>(data->size()), pcm.data(), kFrameSamples, fec ? 1 : 0);
        if (n < 0)
            ++m_stats.decodeErrors;
        else if (fec)
            ++m_stats.fecDecoded;
        else
            ++m_stats.decoded;
    }
    if (n < 0) {
        // A failed decode never becomes a sample count: conceal the frame instead.
        n = opus_decode_float(m_decoder, nullptr, 0, pcm.data(), kFrameSamples, 0);
        ++m_stats.concealed;
        if (n < 0) {
            pcm.fill(0.0f);
            n = kFrameSamples;
        }
    }
    appendToFifo(pcm.data(), n);
}

void TalkerSlot::appendToFifo(const float* samples, int count)
{
    m_stats.fifoDropped += m_play.push(samples, count);
    m_stats.maxFifo = std::max(m_stats.maxFifo, m_play.size());
}

int TalkerSlot::mixInto(float* out, int count, float gain)
{
    if (!m_started)
        return 0;
    const int n = m_play.addInto(out, count, gain);
    if (n < count)
        ++m_stats.underruns;
    return n;
}

} // namespace kq::voice
