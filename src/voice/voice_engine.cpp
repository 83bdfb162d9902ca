// SPDX-License-Identifier: MIT
#include "voice_engine.h"

#include "core/logs.h"
#include "test_wav.h"
#include "voice_packet.h"

#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QProcessEnvironment>
#include <opus.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace kq::voice {

namespace {
// Half the minimum, so now() minus it cannot overflow in heardRecently() and still reads as heard
// long ago.
constexpr qint64 kNeverHeard = std::numeric_limits<qint64>::min() / 2;
constexpr int kTestFrameMs = 40;
// Without a playback device, the worker renders one kPeriodSamples block for each 10 ms of clock
// time.
constexpr int kRenderPeriodMs = 10;
// A worker that fell far behind catches up this much at most instead of bursting.
constexpr int kMaxCatchUpMs = 200;

// Both devices get the same format: engine rate, mono, and kPeriodSamples frames per period.
platform::AudioDeviceFormat deviceFormat()
{
    platform::AudioDeviceFormat f;
    f.sampleRate = kEngineRate;
    f.channels = 1;
    f.periodFrames = kPeriodSamples;
    return f;
}
} // namespace

VoiceTestSwitches VoiceTestSwitches::fromEnvironment()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    VoiceTestSwitches s;
    s.input = env.value(QStringLiteral("KQ_TEST_VOICE"));
    s.output = env.value(QStringLiteral("KQ_TEST_VOICE_OUT"));
    s.dump = env.value(QStringLiteral("KQ_TEST_VOICE_DUMP"));
    // NOPLAY and SILENT count when present, whatever their value. For the path switches, an empty
    // value means off.
    s.noPlay = env.contains(QStringLiteral("KQ_TEST_VOICE_NOPLAY"));
    s.silent = env.contains(QStringLiteral("KQ_TEST_VOICE_SILENT"));
    return s;
}

VoiceEngine::VoiceEngine(VoiceEngineOptions options) : m_options(std::move(options))
{
    // Read once here, so each sent frame can test it without touching the environment.
    m_silent = m_options.switches ? m_options.switches->silent
                                  : QProcessEnvironment::systemEnvironment().contains(QStringLiteral("KQ_TEST_VOICE_SILENT"));
    for (auto& heard : m_lastHeard)
        heard.store(kNeverHeard);
    m_renderBlock.resize(kPeriodSamples);
}

VoiceEngine::~VoiceEngine()
{
    stop();
}

qint64 VoiceEngine::now() const
{
    if (m_options.clock)
        return m_options.clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void VoiceEngine::log(const QString& line) const
{
    if (m_options.log)
        m_options.log(line);
    else
        trace(line);
}

bool VoiceEngine::start(const VoiceConfig& config, PacketHandler onPacket, QString& errorText)
{
    // stop() runs first, so a second start tears down the earlier worker, devices, encoder and
    // files before anything is reopened.
    stop();
    errorText.clear();
    m_lastOutputPath.clear();
    m_lastDumpPath.clear();
    {
        // Config and handler are set under the lock because the worker and the playback callback
        // read them.
        std::lock_guard lock(m_configLock);
        m_config = config.clamped();
        m_onPacket = std::move(onPacket);
    }
    // A separate clamped copy lets start() read the config without taking the lock.
    const VoiceConfig cfg = config.clamped();
    const VoiceTestSwitches switches = m_options.switches ? *m_options.switches : VoiceTestSwitches::fromEnvironment();

    m_audio = m_options.openAudio ? m_options.openAudio() : platform::openSystemAudio();
    if (!m_audio) {
        errorText = QStringLiteral("no audio system");
        return false;
    }

    // The test input is loaded before the devices open: once it has loaded, the microphone is not
    // opened at all.
    if (!switches.input.isEmpty())
        loadTestInput(switches.input);
    if (!switches.output.isEmpty()) {
        QString note;
        if (!m_testOutput.open(switches.output, &note))
            log(QStringLiteral("voice: no test output: %1").arg(note));
        else if (!note.isEmpty())
            log(QStringLiteral("voice: %1").arg(note));
        if (m_testOutput.isOpen())
            m_lastOutputPath = m_testOutput.path();
    }

    QString failure;
    bool micFailed = false;
    // Sets failure on each way out with no device. A device that opened but did not start is
    // closed before returning.
    const auto openDevice = [&](bool capture, const QString& name) -> std::unique_ptr<platform::AudioDevice> {
        auto callback = capture ? platform::AudioCallback([this](float* s, int n) { onCapture(s, n); })
                                : platform::AudioCallback([this](float* s, int n) { onPlayback(s, n); });
        auto device = m_audio->openDevice(capture, name.toStdString(), deviceFormat(), std::move(callback));
        if (!device) {
            failure = capture ? QStringLiteral("no microphone") : QStringLiteral("no audio output");
            return nullptr;
        }
        if (!device->start()) {
            device->close();
            failure = QStringLiteral("audio device did not start");
            return nullptr;
        }
        return device;
    };

    if (cfg.capture && m_testInput.empty()) {
        m_captureDevice = openDevice(true, cfg.inputDevice);
        micFailed = !m_captureDevice;
    }
    if (!switches.noPlay)
        m_playbackDevice = openDevice(false, cfg.outputDevice);

    // Starting needs somewhere for the mix to go, either the playback device or the test WAV.
    // Without either, everything opened so far is undone. A missing microphone alone only fills
    // errorText, and start still returns true.
    if (!m_playbackDevice && !m_testOutput.isOpen()) {
        closeDevices();
        m_testInput.clear();
        m_dump.finish();
        errorText = failure.isEmpty() ? QStringLiteral("no audio output") : failure;
        return false;
    }
    if (micFailed)
        errorText = failure;

    if (cfg.capture && capturing()) {
        int error = OPUS_OK;
        m_encoder = opus_encoder_create(kEngineRate, 1, OPUS_APPLICATION_VOIP, &error);
        if (error != OPUS_OK || !m_encoder) {
            if (m_encoder)
                opus_encoder_destroy(m_encoder);
            m_encoder = nullptr;
            log(QStringLiteral("voice: the Opus encoder could not be created (%1), nothing is sent").arg(error));
        } else {
            // These settings give 12 kbit/s voice with in-band FEC tuned for 10% loss; the talker
            // slots decode that FEC from the next packet to fill a gap.
            opus_encoder_ctl(m_encoder, OPUS_SET_BITRATE(12000));
            opus_encoder_ctl(m_encoder, OPUS_SET_INBAND_FEC(1));
            opus_encoder_ctl(m_encoder, OPUS_SET_PACKET_LOSS_PERC(10));
            opus_encoder_ctl(m_encoder, OPUS_SET_COMPLEXITY(5));
            opus_encoder_ctl(m_encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
            if (!switches.dump.isEmpty()) {
                opus_int32 lookahead = 0;
                // The encoder's lookahead becomes the pre-skip in the dump's header.
                opus_encoder_ctl(m_encoder, OPUS_GET_LOOKAHEAD(&lookahead));
                QString note;
                if (!m_dump.open(switches.dump, lookahead, &note))
                    log(QStringLiteral("voice: no dump of the sent stream: %1").arg(note));
                else if (!note.isEmpty())
                    log(QStringLiteral("voice: %1").arg(note));
                if (m_dump.isOpen())
                    m_lastDumpPath = m_dump.path();
            }
        }
    }

    {
        std::lock_guard lock(m_slotLock);
        for (TalkerSlot& slot : m_slots) {
            if (!slot.createDecoder())
                log(QStringLiteral("voice: an Opus decoder could not be created, that talker stays silent"));
            // reset() after creation clears any packets and samples left from an earlier run.
            slot.reset();
        }
        m_proximityGain = 1.0;
    }
    m_proximityTarget.store(1.0);
    for (auto& heard : m_lastHeard)
        heard.store(kNeverHeard);
    m_gate.reset();
    m_keys = m_options.openKeys ? m_options.openKeys() : openPushToTalkKeys();
    // Both timers start at now, so the first test frame and render block are due on the first
    // pass.
    const qint64 t = now();
    m_nextTestFrameAt = t;
    m_nextRenderAt = t;
    m_stopRequested.store(false);
    // m_running is set after all other state, since pushPacket() and runWorkerOnce() do nothing
    // until it is true.
    m_running.store(true);
    // With ownWorker false, no thread starts here, and runWorkerOnce() runs only when called from
    // outside.
    if (m_options.ownWorker)
        m_worker = std::thread([this] { workerLoop(); });
    return true;
}

int VoiceEngine::stop()
{
    // Clearing m_running makes pushPacket() drop packets and runWorkerOnce() return at once. The
    // join comes before the devices and encoder the worker uses are destroyed.
    m_running.store(false);
    m_stopRequested.store(true);
    if (m_worker.joinable())
        m_worker.join();
    closeDevices();
    if (m_encoder) {
        opus_encoder_destroy(m_encoder);
        m_encoder = nullptr;
    }
    {
        std::lock_guard lock(m_slotLock);
        for (TalkerSlot& slot : m_slots) {
            slot.reset();
            slot.destroyDecoder();
        }
    }
    {
        std::lock_guard lock(m_incomingLock);
        m_incoming.clear();
    }
    {
        std::lock_guard lock(m_captureLock);
        m_captureFifo.clear();
    }
    m_talking.store(false);
    m_keys = nullptr;
    m_testInput.clear();
    m_testInputPos = 0;
    m_testInputEnded = false;
    m_testOutput.finish();
    m_dump.finish();
    // Returns the last microphone level and leaves it at 0.
    return m_micLevel.exchange(0);
}

void VoiceEngine::closeDevices()
{
    // Closing waits for the device's audio thread, so no callback runs once this returns.
    if (m_captureDevice) {
        m_captureDevice->close();
        m_captureDevice.reset();
    }
    if (m_playbackDevice) {
        m_playbackDevice->close();
        m_playbackDevice.reset();
    }
    // The audio system is released only after its devices have closed.
    m_audio.reset();
}

void VoiceEngine::setConfig(const VoiceConfig& config)
{
    std::lock_guard lock(m_configLock);
    m_config = config.clamped();
}

void VoiceEngine::pushPacket(const QByteArray& bytes)
{
    // Packets that fail the quick check never take the lock. When kIncomingCap packets are already
    // queued, a new one is counted and dropped.
    if (!m_running.load() || !acceptableVoicePacket(bytes))
        return;
    std::lock_guard lock(m_incomingLock);
    if (m_incoming.size() >= static_cast<std::size_t>(kIncomingCap)) {
        m_incomingDropped.fetch_add(1);
        return;
    }
    m_incoming.push_back(bytes);
}

void VoiceEngine::setProximityGain(double gain)
{
    // NaN or infinite gains are ignored, and the previous target stays.
    if (!std::isfinite(gain))
        return;
    m_proximityTarget.store(std::clamp(gain, 0.0, kMaxProximityGain));
}

bool VoiceEngine::heardRecently(int slot) const
{
    if (slot < 0 || slot > 1)
        return false;
    return now() - m_lastHeard[static_cast<std::size_t>(slot)].load() < kHeardRecentlyMs;
}

QStringList VoiceEngine::deviceNames(bool capture) const
{
    QStringList names;
    // Opens its own audio system, so this works whether or not the engine is running.
    auto audio = m_options.openAudio ? m_options.openAudio() : platform::openSystemAudio();
    if (!audio)
        return names;
    for (const std::string& name : audio->deviceNames(capture))
        names << QString::fromStdString(name);
    return names;
}

void VoiceEngine::workerLoop()
{
    while (!m_stopRequested.load()) {
        runWorkerOnce();
        // After a stop request, the loop ends within one sleep plus one pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(kWorkerSleepMs));
    }
}

void VoiceEngine::runWorkerOnce()
{
    if (!m_running.load())
        return;
    const qint64 t = now();
    stepSend(t);
    stepReceive(t);
    // With a playback device, onPlayback() writes the test output from the device callback.
    // Otherwise the worker renders it on the clock.
    if (!m_playbackDevice && m_testOutput.isOpen())
        renderTestOutput(t);
}

bool VoiceEngine::loadTestInput(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        log(QStringLiteral("voice: test input %1 ignored: cannot be read").arg(path));
        return false;
    }
    const TestWav wav = parseTestWav(file.readAll());
    if (!wav.ok()) {
        log(QStringLiteral("voice: test input %1 ignored: %2").arg(path, wav.error));
        return false;
    }
    m_testInput = wav.samples;
    m_testInputPos = 0;
    m_testInputEnded = false;
    return true;
}

bool VoiceEngine::nextFrame(float* frame, qint64 t)
{
    if (m_captureDevice) {
        std::lock_guard lock(m_captureLock);
        // Only a full 40 ms frame is taken. Fewer samples wait in the FIFO for a later pass.
        if (m_captureFifo.size() < kFrameSamples)
            return false;
        m_captureFifo.pop(frame, kFrameSamples);
        return true;
    }
    if (m_testInput.empty() || t < m_nextTestFrameAt)
        return false;
    // The file loops at real-time pace; its first pass ending is what push-to-talk waits for.
    m_testFrameInFirstPass = !m_testInputEnded;
    for (int i = 0; i < kFrameSamples; ++i) {
        frame[i] = m_testInput[m_testInputPos];
        // The read position wraps to the start, and the first pass is marked as over.
        if (++m_testInputPos >= m_testInput.size()) {
            m_testInputPos = 0;
            m_testInputEnded = true;
        }
    }
    // The next frame is due 40 ms later but never more than 200 ms behind the clock. At t 1000
    // with a frame due at 500, it becomes max(540, 800) = 800, so missed frames are skipped.
    m_nextTestFrameAt = std::max(m_nextTestFrameAt + kTestFrameMs, t - kMaxCatchUpMs);
    return true;
}

void VoiceEngine::stepSend(qint64 t)
{
    std::array<float, kFrameSamples> frame{};
    while (nextFrame(frame.data(), t)) {
        // Silent frames still go through the gate and encoder, so packets keep flowing with zero
        // audio.
        if (m_silent)
            frame.fill(0.0f);
        sendFrame(frame.data());
        // With a microphone, every whole frame in the capture FIFO is sent in one pass.
        if (!m_captureDevice)
            break; // the test input gives one frame per pass at most
    }
}

void VoiceEngine::sendFrame(float* frame)
{
    VoiceConfig cfg;
    {
        std::lock_guard lock(m_configLock);
        cfg = m_config;
    }
    applyMicGain(frame, kFrameSamples, cfg.micVolume);
    const double level = frameLevel(frame, kFrameSamples);
    m_micLevel.store(static_cast<int>(std::lround(level)));

    TalkGate::Frame f;
    f.capture = cfg.capture;
    f.pushToTalk = cfg.pushToTalk;
    f.level = level;
    f.gate = cfg.gate;
    if (cfg.pushToTalk && cfg.capture)
        f.keyHeld = !m_testInput.empty() ? m_testFrameInFirstPass : (m_keys && m_keys(cfg.pttKey));
    const bool talking = m_gate.decide(f);
    m_talking.store(talking);
    // The talking flag is published even when no encoder exists.
    if (!talking || !m_encoder)
        return;

    std::array<unsigned char, kMaxOpusBytes> opus{};
    const opus_int32 n = opus_encode_float(m_encoder, frame, kFrameSamples, opus.data(), kMaxOpusBytes);
    if (n <= 0)
        return;
    const QByteArray packet = buildVoicePacket(cfg.senderBit, m_sendSeq, opus.data(), n);
    ++m_sendSeq;
    m_packetsSent.fetch_add(1);
    if (m_dump.isOpen())
        m_dump.writePacket(packet.mid(kPacketHeaderBytes), kFrameSamples);
    PacketHandler handler;
    {
        std::lock_guard lock(m_configLock);
        // The handler is copied under the lock and called after the lock is released, so it runs
        // without m_configLock held.
        handler = m_onPacket;
    }
    if (handler)
        handler(packet);
}

void VoiceEngine::stepReceive(qint64 t)
{
    std::deque<QByteArray> packets;
    {
        std::lock_guard lock(m_incomingLock);
        // Swapping takes the whole queue in one short lock, so pushPacket() is not held up while
        // packets are decoded.
        packets.swap(m_incoming);
    }
    std::lock_guard lock(m_slotLock);
    for (const QByteArray& bytes : packets) {
        const auto packet = parseVoicePacket(bytes);
        if (!packet)
            continue;
        const auto index = static_cast<std::size_t>(packet->senderBit);
        if (m_slots[index].receive(packet->sequence, packet->opus, t)) {
            // Only kept packets refresh the last-heard time, and that time is what lets service()
            // end a spurt after silence.
            m_lastHeard[index].store(t);
            m_packetsReceived.fetch_add(1);
        }
    }
    // Slots are serviced after every queued packet is filed, so two packets from one pass can
    // start a spurt at once.
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        m_slots[i].service(t, m_lastHeard[i].load());
}

void VoiceEngine::onCapture(const float* samples, int count)
{
    std::lock_guard lock(m_captureLock);
    // When the FIFO is full, push drops the oldest samples.
    m_captureFifo.push(samples, count);
}

void VoiceEngine::onPlayback(float* out, int count)
{
    // The block is zeroed first because each slot adds its samples onto it.
    std::fill(out, out + count, 0.0f);
    int volume = 100;
    {
        std::lock_guard lock(m_configLock);
        volume = m_config.outputVolume;
    }
    {
        std::lock_guard lock(m_slotLock);
        const double target = m_proximityTarget.load();
        // Each call moves the gain by 1 - exp(-count / 14400) of the way to the target: a
        // 480-sample block moves it about 3.3%, and longer blocks move it further.
        m_proximityGain += (1.0 - std::exp(-static_cast<double>(count) / 14400.0)) * (target - m_proximityGain);
        // Example: volume 150 with proximity 0.5 gives a gain of 0.75 for both talkers.
        const auto gain = static_cast<float>(volume / 100.0 * m_proximityGain);
        for (TalkerSlot& slot : m_slots)
            slot.mixInto(out, count, gain);
    }
    for (int i = 0; i < count; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
    if (m_testOutput.isOpen())
        m_testOutput.write(out, count);
}

void VoiceEngine::renderTestOutput(qint64 t)
{
    // Rendering never falls more than 200 ms behind. At t 1000 with the next block at 500,
    // rendering restarts at 800 and produces 21 blocks, from 800 to 1000.
    if (m_nextRenderAt < t - kMaxCatchUpMs)
        m_nextRenderAt = t - kMaxCatchUpMs;
    while (m_nextRenderAt <= t) {
        onPlayback(m_renderBlock.data(), kPeriodSamples);
        m_nextRenderAt += kRenderPeriodMs;
    }
}

SlotStats VoiceEngine::slotStats(int slot) const
{
    std::lock_guard lock(m_slotLock);
    // slot & 1 maps any index to 0 or 1.
    return m_slots[static_cast<std::size_t>(slot & 1)].stats();
}

int VoiceEngine::playFifoSize(int slot) const
{
    std::lock_guard lock(m_slotLock);
    return m_slots[static_cast<std::size_t>(slot & 1)].fifoSize();
}

bool VoiceEngine::slotStarted(int slot) const
{
    std::lock_guard lock(m_slotLock);
    return m_slots[static_cast<std::size_t>(slot & 1)].started();
}

double VoiceEngine::proximityGain() const
{
    std::lock_guard lock(m_slotLock);
    return m_proximityGain;
}

QString VoiceEngine::testOutputPath() const
{
    // The path stays readable after stop(). Only the next start() clears it.
    return m_lastOutputPath;
}

QString VoiceEngine::dumpPath() const
{
    return m_lastDumpPath;
}

VoiceEngine::PacketHandler queuedPacketHandler(QObject* receiver, std::function<void(const QByteArray&)> handler)
{
    return [receiver, handler = std::move(handler)](const QByteArray& packet) {
        // The packet is copied into the queued call, and the handler runs later in the receiver's
        // thread.
        QMetaObject::invokeMethod(receiver, [handler, packet] { handler(packet); }, Qt::QueuedConnection);
    };
}

} // namespace kq::voice
