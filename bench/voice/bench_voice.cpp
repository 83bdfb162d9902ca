// SPDX-License-Identifier: MIT
// Prints the voice engine's figures on the two-engine harness (simulated clock and devices):
//  - the mouth-to-ear latency the engine adds (capture of a burst's first sample to its playback,
//    0 network delay), and what remains beyond the 40 ms frame;
//  - the CPU time per second of audio of an active stream, on the sending side (gain, meter,
//    encode) and on the receiving side (jitter map, decode, mix);
//  - the memory of an engine (Opus state sizes, buffers, and the process's growth per started
//    engine).
// Run: build/bin/bench_voice [seconds of audio, default 60]
#include "tone_analysis.h"
#include "voice_harness.h"

#include <QCoreApplication>
#include <QFile>
#include <opus.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kq::voice;
using namespace kq::voice::test;

namespace {

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

float burst(long n)
{
    return n % 48000 < 19200 ? sineAt(n) : 0.0f;
}

void latency(int seconds)
{
    VoiceConfig open;
    open.pushToTalk = false;
    VoiceLink link(NetworkProfile{}, open, VoiceConfig{}, burst);
    if (!link.start()) {
        std::printf("latency: the harness did not start: %s\n", qPrintable(link.error()));
        return;
    }
    link.run(seconds * 1000 + 1000);
    std::vector<double> delays;
    for (long k = 0; k < seconds; ++k) {
        const long onset = onsetIndex(link.output(), k * 48000, k * 48000 + 24000, 0.05);
        if (onset >= 0)
            delays.push_back(double(onset - k * 48000) / 48.0);
    }
    if (delays.empty()) {
        std::printf("latency: no burst heard\n");
        return;
    }
    std::sort(delays.begin(), delays.end());
    const double median = delays[delays.size() / 2];
    std::printf("mouth-to-ear latency, engine alone (%zu bursts, 0 ms network):\n", delays.size());
    std::printf("  median %.1f ms, min %.1f ms, max %.1f ms\n", median, delays.front(), delays.back());
    std::printf("  beyond the 40 ms frame: %.1f ms (goal under 40 ms)\n", median - 40.0);
}

void cpu(int seconds)
{
    // Continuous speech with the key held: one active stream for the whole run.
    VoiceLink link(NetworkProfile{}, VoiceConfig{}, VoiceConfig{}, [](long n) { return sineAt(n); });
    if (!link.start())
        return;
    link.run(seconds * 1000);
    // Voice activation on silence: nothing is sent, both engines only tick.
    VoiceConfig open;
    open.pushToTalk = false;
    VoiceLink idle(NetworkProfile{}, open, VoiceConfig{}, [](long) { return 0.0f; });
    if (!idle.start())
        return;
    idle.run(seconds * 1000);
    std::printf("CPU per active stream (%d s of continuous speech, one core):\n", seconds);
    std::printf("  sending side (gain, meter, gate, encode): %.2f ms per second of audio (%.2f %%)\n",
                link.senderCpuMs() / seconds, link.senderCpuMs() / seconds / 10.0);
    std::printf("  receiving side (jitter map, decode, mix): %.2f ms per second of audio (%.2f %%)\n",
                link.receiverCpuMs() / seconds, link.receiverCpuMs() / seconds / 10.0);
    std::printf("  both idle on silence: %.2f and %.2f ms per second\n", idle.senderCpuMs() / seconds,
                idle.receiverCpuMs() / seconds);
}

void memory()
{
    std::printf("memory of an engine:\n");
    std::printf("  Opus encoder state %d bytes, decoder state %d bytes (two per engine)\n",
                opus_encoder_get_size(1), opus_decoder_get_size(1));
    std::printf("  buffers: capture FIFO %zu bytes, two play FIFOs %zu bytes, engine object %zu bytes\n",
                sizeof(float) * kCaptureCapSamples, 2 * sizeof(float) * kPlayCapSamples, sizeof(VoiceEngine));
    constexpr int kEngines = 32;
    std::vector<std::unique_ptr<SimulatedAudio>> audio;
    std::vector<std::unique_ptr<VoiceEngine>> engines;
    qint64 now = 0;
    const long before = residentKb();
    for (int i = 0; i < kEngines; ++i) {
        audio.push_back(std::make_unique<SimulatedAudio>());
        engines.push_back(std::make_unique<VoiceEngine>(simulatedOptions(*audio.back(), &now)));
        QString error;
        engines.back()->start(VoiceConfig{}, [](const QByteArray&) {}, error);
    }
    const long after = residentKb();
    std::printf("  resident memory per started engine: %.1f KiB (%d engines)\n", double(after - before) / kEngines,
                kEngines);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    latency(seconds);
    cpu(seconds);
    memory();
    return 0;
}
