// SPDX-License-Identifier: MIT
#include "voice_harness.h"

#include <algorithm>
#include <ctime>

namespace kq::voice::test {

namespace {
// CPU time of the calling thread in ms: seconds × 1000 plus nanoseconds / 1e6.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}
} // namespace

// The engine reads time through the pointer, so the clock must outlive it. ownWorker is false, so
// the caller drives it through runWorkerOnce, and every key reads as held.
VoiceEngineOptions simulatedOptions(SimulatedAudio& audio, const qint64* now)
{
    VoiceEngineOptions o;
    o.openAudio = [&audio] { return audio.open(); };
    o.clock = [now] { return *now; };
    o.switches = VoiceTestSwitches{};
    o.ownWorker = false;
    o.openKeys = [] { return KeyReader([](int) { return true; }); };
    o.log = [](const QString&) {};
    return o;
}

// Seeding the generator from the profile makes each run repeatable; both engines read the same
// m_now.
VoiceLink::VoiceLink(NetworkProfile network, VoiceConfig a, VoiceConfig b, std::function<float(long)> signal)
    : m_network(network), m_configA(std::move(a)), m_configB(std::move(b)), m_signal(std::move(signal)),
      m_random(network.seed)
{
    m_a = std::make_unique<VoiceEngine>(simulatedOptions(m_audioA, &m_now));
    m_b = std::make_unique<VoiceEngine>(simulatedOptions(m_audioB, &m_now));
}

VoiceLink::~VoiceLink()
{
    stop();
}

bool VoiceLink::start()
{
    QString error;
    // A also counts as failed when start returns true but leaves a message in error.
    if (!m_a->start(m_configA, [this](const QByteArray& p) { send(p); }, error) || !error.isEmpty()) {
        m_error = QStringLiteral("A: ") + error;
        return false;
    }
    // B listens only: it must not need a microphone.
    VoiceConfig b = m_configB;
    b.capture = false;
    if (!m_b->start(b, [](const QByteArray&) {}, error)) {
        m_error = QStringLiteral("B: ") + error;
        return false;
    }
    return true;
}

void VoiceLink::stop()
{
    m_a->stop();
    m_b->stop();
}

// One draw decides loss. A kept packet gets the delay plus an inclusive 0..jitterMs draw, and then
// a reorder draw adds 50 ms. Because the number of draws depends on the profile, changing it
// changes every later outcome.
void VoiceLink::send(const QByteArray& packet)
{
    ++m_sent;
    std::uniform_real_distribution<double> percent(0.0, 100.0);
    if (percent(m_random) < m_network.lossPercent) {
        ++m_lost;
        return;
    }
    qint64 arrival = m_now + m_network.delayMs;
    if (m_network.jitterMs > 0)
        arrival += std::uniform_int_distribution<int>(0, m_network.jitterMs)(m_random);
    if (m_network.reorderPercent > 0 && percent(m_random) < m_network.reorderPercent)
        arrival += 50;
    m_inFlight.push_back({arrival, m_order++, packet});
}

void VoiceLink::run(int ms)
{
    // 480 samples is 10 ms at 48 kHz.
    std::vector<float> block(480);
    const qint64 end = m_now + ms;
    // Each 5 ms step runs both workers; the microphone and output run only on steps that are
    // multiples of 10 ms.
    for (; m_now < end; m_now += 5) {
        if (m_now % 10 == 0) {
            for (int i = 0; i < 480; ++i)
                block[std::size_t(i)] = m_signal(m_captured + i);
            m_captured += 480;
            const double t0 = threadCpuMs();
            m_audioA.capture(block.data(), 480);
            m_cpuA += threadCpuMs() - t0;
        }
        double t0 = threadCpuMs();
        m_a->runWorkerOnce();
        m_cpuA += threadCpuMs() - t0;
        // Arrivals in time order; equal times keep their sending order.
        std::stable_sort(m_inFlight.begin(), m_inFlight.end(), [](const InFlight& x, const InFlight& y) {
            return x.arrival < y.arrival || (x.arrival == y.arrival && x.order < y.order);
        });
        auto due = m_inFlight.begin();
        while (due != m_inFlight.end() && due->arrival <= m_now)
            m_b->pushPacket((due++)->bytes);
        m_inFlight.erase(m_inFlight.begin(), due);
        t0 = threadCpuMs();
        m_b->runWorkerOnce();
        m_cpuB += threadCpuMs() - t0;
        // The largest FIFO of either slot, seen after B's worker.
        m_maxFifo = std::max({m_maxFifo, m_b->playFifoSize(0), m_b->playFifoSize(1)});
        if (m_now % 10 == 0) {
            t0 = threadCpuMs();
            // block is reused as the output buffer; samples are kept only when play reports that
            // it played.
            const bool played = m_audioB.play(block.data(), 480);
            m_cpuB += threadCpuMs() - t0;
            if (played)
                m_output.insert(m_output.end(), block.begin(), block.end());
        }
        if (afterStep)
            afterStep();
    }
}

} // namespace kq::voice::test
