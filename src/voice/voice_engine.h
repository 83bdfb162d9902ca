// SPDX-License-Identifier: MIT
// The voice engine: captures the microphone in 40 ms frames, decides whether this side talks,
// encodes with Opus and hands each packet to its owner; takes the packets of up to two remote
// talkers, buffers, decodes and conceals them, and plays the mix with the output volume and the
// proximity gain. It knows nothing of networks and nothing of widgets.
//
// Threads: the owner's thread calls the public operations; a worker thread runs every 5 ms (or
// the owner drives runWorkerOnce() itself, for tests with a simulated clock); the devices call
// back on their audio threads. The packet handler runs on the worker thread: hand the bytes over
// with queuedPacketHandler() (or an equivalent queued call).
#pragma once

#include "platform/audio_device.h"
#include "ptt_keys.h"
#include "sample_fifo.h"
#include "talker_slot.h"
#include "test_outputs.h"
#include "voice_config.h"
#include "voice_level.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QObject;
struct OpusEncoder;

namespace kq::voice {

inline constexpr int kPeriodSamples = 480;        ///< 10 ms device periods
inline constexpr int kCaptureCapSamples = 48000;  ///< 1 s of capture at most
inline constexpr int kIncomingCap = 64;           ///< received packets waiting for the worker
inline constexpr int kWorkerSleepMs = 5;
inline constexpr int kHeardRecentlyMs = 300;
inline constexpr double kMaxProximityGain = 1.1;

/// The test switches: a WAV file instead of the microphone ("KQ_TEST_VOICE"), the played mix
/// into a WAV file ("KQ_TEST_VOICE_OUT"), an Ogg Opus dump of the sent stream
/// ("KQ_TEST_VOICE_DUMP"), no playback device ("KQ_TEST_VOICE_NOPLAY"), and frames of silence
/// in place of whatever is captured ("KQ_TEST_VOICE_SILENT").
struct VoiceTestSwitches
{
    QString input;
    QString output;
    QString dump;
    bool noPlay = false;
    bool silent = false;
    static VoiceTestSwitches fromEnvironment();
};

struct VoiceEngineOptions
{
    /// The audio context; unset: the system's (SDL).
    std::function<std::unique_ptr<platform::AudioSystem>()> openAudio;
    /// Monotonic milliseconds; unset: the steady clock.
    std::function<qint64()> clock;
    /// Unset: read from the environment (the silent switch once, at construction; the others
    /// at every start).
    std::optional<VoiceTestSwitches> switches;
    /// False: no worker thread; the owner calls runWorkerOnce() every 5 ms of its clock.
    bool ownWorker = true;
    /// The push-to-talk key source, opened at each start; unset: openPushToTalkKeys().
    std::function<KeyReader()> openKeys;
    /// Log lines of the engine; unset: the developer trace.
    std::function<void(const QString&)> log;
};

class VoiceEngine
{
public:
    using PacketHandler = std::function<void(const QByteArray& packet)>;

    explicit VoiceEngine(VoiceEngineOptions options = {});
    ~VoiceEngine();
    VoiceEngine(const VoiceEngine&) = delete;
    VoiceEngine& operator=(const VoiceEngine&) = delete;

    /// Stops a running engine, then opens everything. On success errorText is set only when the
    /// microphone failed although capture was wanted (the engine then listens only); on failure
    /// it holds the reason ("no audio system", "no microphone", "no audio output", "audio
    /// device did not start").
    bool start(const VoiceConfig& config, PacketHandler onPacket, QString& errorText);
    /// Stops the worker, closes devices and context, frees the coders, clears the slots and the
    /// incoming queue, finishes the test files. Returns the last microphone level (then 0).
    int stop();
    /// Replaces the configuration while running (device names count from the next start).
    void setConfig(const VoiceConfig& config);
    /// Queues a received packet; ignored unless running, or when not a voice packet of the
    /// format's size (6 to 405 bytes, "V", version 1). At most 64 wait; more are dropped.
    void pushPacket(const QByteArray& bytes);
    /// The wanted playback gain, clamped to 0..1.1; values that are not finite are refused.
    void setProximityGain(double gain);

    int micLevel() const { return m_micLevel.load(); }
    bool isRunning() const { return m_running.load(); }
    bool isTalking() const { return m_talking.load(); }
    /// A packet of that sender bit was kept less than 300 ms ago.
    bool heardRecently(int slot) const;
    /// Names of the capture (true) or playback (false) devices, from a temporary context.
    QStringList deviceNames(bool capture) const;

    /// One pass of the worker: send, receive, and render into the test output when no playback
    /// device is open. For owners that run without the worker thread.
    void runWorkerOnce();

    // Figures for the owner's log, tests and benchmarks.
    qint64 packetsSent() const { return m_packetsSent.load(); }
    qint64 packetsReceived() const { return m_packetsReceived.load(); }
    qint64 incomingDropped() const { return m_incomingDropped.load(); }
    SlotStats slotStats(int slot) const;
    int playFifoSize(int slot) const;
    bool slotStarted(int slot) const;
    double proximityTarget() const { return m_proximityTarget.load(); }
    double proximityGain() const;
    /// The files the test switches of the last start write (or wrote); empty when none.
    QString testOutputPath() const;
    QString dumpPath() const;
    bool capturing() const { return m_captureDevice != nullptr || !m_testInput.empty(); }
    bool playing() const { return m_playbackDevice != nullptr; }

private:
    void workerLoop();
    void stepSend(qint64 now);
    void stepReceive(qint64 now);
    bool nextFrame(float* frame, qint64 now);
    void sendFrame(float* frame);
    void onCapture(const float* samples, int count);
    void onPlayback(float* out, int count);
    void renderTestOutput(qint64 now);
    bool loadTestInput(const QString& path);
    void closeDevices();
    qint64 now() const;
    void log(const QString& line) const;

    VoiceEngineOptions m_options;
    bool m_silent = false;

    mutable std::mutex m_configLock;
    VoiceConfig m_config;
    PacketHandler m_onPacket;

    std::unique_ptr<platform::AudioSystem> m_audio;
    std::unique_ptr<platform::AudioDevice> m_captureDevice;
    std::unique_ptr<platform::AudioDevice> m_playbackDevice;
    KeyReader m_keys;

    OpusEncoder* m_encoder = nullptr;
    TalkGate m_gate;
    std::uint16_t m_sendSeq = 0;

    std::mutex m_captureLock;
    SampleFifo m_captureFifo{kCaptureCapSamples};

    std::mutex m_incomingLock;
    std::deque<QByteArray> m_incoming;

    mutable std::mutex m_slotLock;
    std::array<TalkerSlot, 2> m_slots;
    double m_proximityGain = 1.0;

    std::array<std::atomic<qint64>, 2> m_lastHeard{};
    std::atomic<int> m_micLevel{0};
    std::atomic<bool> m_talking{false};
    std::atomic<double> m_proximityTarget{1.0};
    std::atomic<qint64> m_packetsSent{0};
    std::atomic<qint64> m_packetsReceived{0};
    std::atomic<qint64> m_incomingDropped{0};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopRequested{false};
    std::thread m_worker;

    // Test switches: worker-side state.
    std::vector<float> m_testInput;
    std::size_t m_testInputPos = 0;
    bool m_testInputEnded = false;
    bool m_testFrameInFirstPass = true;
    qint64 m_nextTestFrameAt = 0;
    TestOutputWav m_testOutput;
    qint64 m_nextRenderAt = 0;
    OggOpusDump m_dump;
    QString m_lastOutputPath, m_lastDumpPath;
    std::vector<float> m_renderBlock;
};

/// A packet handler that hands each packet (copied) to `handler` on the receiver's thread by a
/// queued call. Stop the engine before the receiver goes: stop() ends every call of the handler,
/// and calls still queued for a destroyed receiver are dropped by the event loop.
VoiceEngine::PacketHandler queuedPacketHandler(QObject* receiver, std::function<void(const QByteArray&)> handler);

} // namespace kq::voice

namespace kq {
using voice::VoiceConfig;
using voice::VoiceEngine;
} // namespace kq
