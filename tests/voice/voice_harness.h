// SPDX-License-Identifier: MIT
// Two voice engines on a simulated clock: engine A captures a test signal through a simulated
// microphone, its packets cross a simulated network with the chosen delay, jitter, loss and
// reordering, and engine B plays them into a simulated output whose samples are kept. Every 5 ms
// of simulated time: A's microphone (every 10 ms), A's worker, the network, B's worker, B's
// output (every 10 ms). Deterministic for a given seed.
#pragma once

#include "simulated_audio.h"
#include "voice/voice_engine.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace kq::voice::test {

struct NetworkProfile
{
    int delayMs = 0;          ///< every packet
    int jitterMs = 0;         ///< plus a uniform random 0..jitterMs
    double lossPercent = 0;   ///< dropped at random
    double reorderPercent = 0;///< held back by 50 ms more, so that it arrives after its successor
    unsigned seed = 1;
};

class VoiceLink
{
public:
    /// signal(n): A's microphone sample at index n (48 kHz).
    VoiceLink(NetworkProfile network, VoiceConfig a, VoiceConfig b, std::function<float(long)> signal);
    ~VoiceLink();

    /// Starts both engines. False (with the reason in error()) when one did not start.
    bool start();
    /// Advances the simulated time.
    void run(int ms);
    void stop();

    qint64 nowMs() const { return m_now; }
    /// B's played samples from the start; index n is played at n / 48 ms.
    const std::vector<float>& output() const { return m_output; }
    VoiceEngine& sender() { return *m_a; }
    VoiceEngine& receiver() { return *m_b; }
    int maxFifoSeen() const { return m_maxFifo; }
    int packetsSent() const { return m_sent; }
    int packetsLost() const { return m_lost; }
    QString error() const { return m_error; }
    /// Thread CPU time spent in each engine's worker and device callbacks so far.
    double senderCpuMs() const { return m_cpuA; }
    double receiverCpuMs() const { return m_cpuB; }
    /// Called after every 5 ms step (for measurements between steps).
    std::function<void()> afterStep;

private:
    struct InFlight
    {
        qint64 arrival;
        long order;
        QByteArray bytes;
    };
    void send(const QByteArray& packet);

    NetworkProfile m_network;
    VoiceConfig m_configA, m_configB;
    std::function<float(long)> m_signal;
    SimulatedAudio m_audioA, m_audioB;
    std::unique_ptr<VoiceEngine> m_a, m_b;
    std::mt19937 m_random;
    std::vector<InFlight> m_inFlight;
    long m_order = 0;
    qint64 m_now = 0;
    long m_captured = 0;
    std::vector<float> m_output;
    int m_maxFifo = 0;
    int m_sent = 0;
    int m_lost = 0;
    double m_cpuA = 0, m_cpuB = 0;
    QString m_error;
};

/// Options for an engine on the simulated clock `now` and audio `audio`, without test switches
/// and with a push-to-talk key that reads as held.
VoiceEngineOptions simulatedOptions(SimulatedAudio& audio, const qint64* now);

} // namespace kq::voice::test
