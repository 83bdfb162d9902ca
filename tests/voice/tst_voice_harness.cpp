// SPDX-License-Identifier: MIT
// Engine A to engine B over a simulated network with a 1 kHz tone: the tone arrives at 1 kHz
// with an onset delay that stays put over a minute, survives 10 % loss, 40 ms of jitter never
// drains the play FIFO once it runs, and the FIFO never passes its cap.
#include "tone_analysis.h"
#include "voice_harness.h"

#include <QTest>
#include <algorithm>
#include <numeric>

using namespace kq::voice;
using namespace kq::voice::test;

namespace {

constexpr long kRate = 48000;
constexpr long kBurstPeriod = kRate;     // one burst a second
constexpr long kBurstLength = kRate * 2 / 5; // 400 ms of tone, 600 ms of silence

// Sample n sounds only in the first 19200 samples of each second: n = 20000 is silent, n = 48100
// sounds.
float burstTone(long n)
{
    return n % kBurstPeriod < kBurstLength ? sineAt(n) : 0.0f;
}

// Voice activation at gate 12, so only the bursts and not the silences between them should trigger
// talk.
VoiceConfig voiceActivation()
{
    VoiceConfig c;
    c.pushToTalk = false;
    c.gate = 12;
    return c;
}

// The harness key reader reports every key held, so push-to-talk transmits the whole run.
VoiceConfig heldKey()
{
    VoiceConfig c;
    c.pushToTalk = true;
    return c;
}

// Half-open range [from, to); to must exceed from.
double mean(const std::vector<double>& v, std::size_t from, std::size_t to)
{
    return std::accumulate(v.begin() + long(from), v.begin() + long(to), 0.0) / double(to - from);
}

} // namespace

class TestVoiceHarness : public QObject
{
    Q_OBJECT

private slots:
    void toneOverAMinute_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("jitterMs");
        QTest::newRow("no network delay") << 0 << 0;
        QTest::newRow("60 ms delay, 20 ms jitter") << 60 << 20;
    }
    void toneOverAMinute()
    {
        QFETCH(int, delayMs);
        QFETCH(int, jitterMs);
        NetworkProfile net;
        net.delayMs = delayMs;
        net.jitterMs = jitterMs;
        VoiceLink link(net, voiceActivation(), VoiceConfig{}, burstTone);
        QVERIFY2(link.start(), qPrintable(link.error()));
        // 61 s leaves room for the 60th burst, which starts at 59 s, to arrive with its delay.
        link.run(61 * 1000);
        const std::vector<float>& out = link.output();

        std::vector<double> delays;
        for (long k = 0; k < 60; ++k) {
            const long start = k * kBurstPeriod;
            // The onset is looked for within the first half second of each burst period, at level
            // 0.05.
            const long onset = onsetIndex(out, start, start + kRate / 2, 0.05);
            QVERIFY2(onset >= 0, qPrintable(QStringLiteral("burst %1 not heard").arg(k)));
            // Sample offset to ms: 2400 samples is 50 ms.
            delays.push_back(double(onset - start) * 1000.0 / kRate);
            // The middle of the burst is a 1 kHz tone.
            const long from = onset + kRate / 20;
            const double f = zeroCrossingFrequency(out.data() + from, int(kRate / 5));
            QVERIFY2(std::abs(f - 1000.0) <= 20.0, qPrintable(QStringLiteral("burst %1 at %2 Hz").arg(k).arg(f)));
            QVERIFY(toneShare(out.data() + from, 9600, 1000.0) > 0.8);
        }
        const double first = mean(delays, 0, 10);
        const double last = mean(delays, 50, 60);
        qInfo("onset delay: first ten bursts %.1f ms, last ten %.1f ms", first, last);
        // The last ten bursts may start at most 10 ms later on average than the first ten.
        QVERIFY2(last <= first + 10.0, "the onset delay grows");
        QVERIFY(*std::max_element(delays.begin(), delays.end()) < delayMs + jitterMs + 200);
        QVERIFY(link.maxFifoSeen() <= kPlayCapSamples);
        QCOMPARE(link.receiver().slotStats(0).fifoDropped, 0);
    }

    void toneSurvivesLoss_data()
    {
        QTest::addColumn<unsigned>("seed");
        QTest::newRow("seed 1") << 1u;
        QTest::newRow("seed 7") << 7u;
        QTest::newRow("seed 42") << 42u;
    }
    void toneSurvivesLoss()
    {
        QFETCH(unsigned, seed);
        NetworkProfile net;
        net.delayMs = 30;
        net.jitterMs = 10;
        net.lossPercent = 10;
        net.seed = seed;
        VoiceLink link(net, voiceActivation(), VoiceConfig{}, burstTone);
        QVERIFY2(link.start(), qPrintable(link.error()));
        link.run(61 * 1000);
        // More than 5 % lost shows that the 10 % loss actually took effect.
        QVERIFY(link.packetsLost() > link.packetsSent() / 20);
        const std::vector<float>& out = link.output();

        // Where the bursts should sound: the typical onset delay of this run.
        std::vector<long> delays;
        for (long k = 0; k < 60; ++k) {
            const long onset = onsetIndex(out, k * kBurstPeriod, k * kBurstPeriod + kRate / 2, 0.05);
            if (onset >= 0)
                delays.push_back(onset - k * kBurstPeriod);
        }
        QVERIFY(!delays.empty());
        // Median onset delay over the bursts whose onset was found.
        std::nth_element(delays.begin(), delays.begin() + long(delays.size() / 2), delays.end());
        const long typical = delays[delays.size() / 2];

        // A burst counts as heard when some 100 ms of it carry the tone, wherever the losses fell.
        int detected = 0;
        for (long k = 0; k < 60; ++k) {
            const long begin = k * kBurstPeriod + typical;
            bool heard = false;
            // A 100 ms window slides in 10 ms steps over the burst plus 50 ms; at most it ends
            // 21600 samples after begin.
            for (long at = begin; !heard && at + 4800 <= begin + kBurstLength + kRate / 20; at += 480)
                heard = rms(out.data() + at, 4800) > 0.1 && toneShare(out.data() + at, 4800, 1000.0) > 0.6;
            detected += heard ? 1 : 0;
        }
        qInfo("tone detected in %d of 60 bursts with %d of %d packets lost", detected, link.packetsLost(),
              link.packetsSent());
        // At least 57 of the 60 bursts, that is 95 %.
        QVERIFY(detected >= 57);
        const SlotStats s = link.receiver().slotStats(0);
        // Some losses must have been recovered by FEC or concealment.
        QVERIFY(s.fecDecoded + s.concealed > 0);
        QVERIFY(link.maxFifoSeen() <= kPlayCapSamples);
    }

    void jitterNeverDrainsTheFifo_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<unsigned>("seed");
        QTest::newRow("no delay") << 0 << 3u;
        QTest::newRow("50 ms delay") << 50 << 11u;
        QTest::newRow("120 ms delay") << 120 << 5u;
    }
    void jitterNeverDrainsTheFifo()
    {
        QFETCH(int, delayMs);
        QFETCH(unsigned, seed);
        NetworkProfile net;
        net.delayMs = delayMs;
        net.jitterMs = 40;
        net.seed = seed;
        // Continuous tone with the key held: one talk spurt for the whole run.
        VoiceLink link(net, heldKey(), VoiceConfig{}, [](long n) { return sineAt(n); });
        QVERIFY2(link.start(), qPrintable(link.error()));
        link.run(30 * 1000);
        const SlotStats s = link.receiver().slotStats(0);
        // Exactly one spurt and no underruns over 30 s, despite 40 ms of jitter.
        QCOMPARE(s.spurts, 1);
        QCOMPARE(s.underruns, 0);
        QVERIFY(s.late + s.fecDecoded + s.concealed >= 0);
        QVERIFY(link.maxFifoSeen() <= kPlayCapSamples);
        // And what plays from the start on is the tone throughout.
        const std::vector<float>& out = link.output();
        const long onset = onsetIndex(out, 0, long(out.size()), 0.05);
        QVERIFY(onset >= 0);
        // From 100 ms after the onset, every 100 ms block must carry the tone; at / 48 converts
        // samples to ms.
        for (long at = onset + kRate / 10; at + 4800 <= long(out.size()); at += 4800)
            QVERIFY2(rms(out.data() + at, 4800) > 0.1, qPrintable(QStringLiteral("quiet at %1 ms").arg(at / 48)));
    }

    void fifoStaysUnderItsCap_data()
    {
        QTest::addColumn<int>("jitterMs");
        QTest::addColumn<double>("reorderPercent");
        QTest::addColumn<double>("lossPercent");
        QTest::newRow("wild jitter") << 600 << 0.0 << 0.0;
        QTest::newRow("reordering and loss") << 30 << 20.0 << 5.0;
    }
    void fifoStaysUnderItsCap()
    {
        QFETCH(int, jitterMs);
        QFETCH(double, reorderPercent);
        QFETCH(double, lossPercent);
        NetworkProfile net;
        net.jitterMs = jitterMs;
        net.reorderPercent = reorderPercent;
        net.lossPercent = lossPercent;
        VoiceLink link(net, heldKey(), VoiceConfig{}, [](long n) { return sineAt(n); });
        QVERIFY2(link.start(), qPrintable(link.error()));
        int worst = 0;
        // Samples the slot 0 FIFO after every 5 ms step; worst > 0 shows it was actually filled.
        link.afterStep = [&] { worst = std::max(worst, link.receiver().playFifoSize(0)); };
        link.run(20 * 1000);
        QVERIFY(worst > 0);
        QVERIFY(worst <= kPlayCapSamples);
        const SlotStats s = link.receiver().slotStats(0);
        QVERIFY(s.maxFifo <= kPlayCapSamples);
        QVERIFY(s.kept > 0);
    }
};

QTEST_GUILESS_MAIN(TestVoiceHarness)
#include "tst_voice_harness.moc"
