// SPDX-License-Identifier: MIT
// The voice engine on simulated devices and a simulated clock: starting and its failures, the
// packet door and queue, push-to-talk and voice activation on real frames, the mix with output
// volume and proximity gain, and the test switches (input WAV, output WAV, silence).
#include "opus_frames.h"
#include "simulated_audio.h"
#include "tone_analysis.h"
#include "voice/test_wav.h"
#include "voice/voice_engine.h"
#include "voice/voice_packet.h"
#include "voice_harness.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>
#include <atomic>
#include <cmath>
#include <thread>

using namespace kq::voice;
using namespace kq::voice::test;

namespace {

// An engine on its own simulated audio and clock, driven step by step.
struct Rig
{
    // Each Rig owns its audio, so tests never share device state.
    SimulatedAudio audio;
    // simulatedOptions is given a pointer to this value, so it is the engine's clock; tests move
    // time by advancing or assigning it.
    qint64 now = 0;
    // Running sample index into mic, which keeps the tone phase-continuous across blocks.
    long captured = 0;
    // The key reader reports key code 86 as held only while this is true.
    bool keyDown = true;
    QStringList logLines;
    std::vector<QByteArray> sent;
    std::vector<float> played;
    // Defaults to a continuous tone, which every test that doesn't set its own mic relies on.
    std::function<float(long)> mic = [](long n) { return sineAt(n); };
    std::unique_ptr<VoiceEngine> engine;

    explicit Rig(VoiceTestSwitches switches = {})
    {
        VoiceEngineOptions o = simulatedOptions(audio, &now);
        o.switches = switches;
        // The key reader is created through the engine's openKeys hook, and it captures the Rig so
        // that tests can flip keyDown while the engine runs.
        o.openKeys = [this] { return KeyReader([this](int vk) { return vk == 86 && keyDown; }); };
        o.log = [this](const QString& line) { logLines << line; };
        engine = std::make_unique<VoiceEngine>(std::move(o));
    }
    bool start(VoiceConfig config, QString* error = nullptr)
    {
        QString text;
        // Every packet the engine emits is collected in sent, in order.
        const bool ok = engine->start(config, [this](const QByteArray& p) { sent.push_back(p); }, text);
        if (error)
            *error = text;
        return ok;
    }
    void run(int ms)
    {
        std::vector<float> block(480);
        // Steps the clock in 5 ms ticks. On each 10 ms boundary, 480 samples (10 ms at 48 kHz) go
        // into the simulated microphone before the worker runs. After the worker, the same buffer
        // is refilled from playback and appended to played when play succeeds. The clock advances
        // after the worker, so the worker sees the tick's start time.
        for (const qint64 end = now + ms; now < end; now += 5) {
            if (now % 10 == 0) {
                for (int i = 0; i < 480; ++i)
                    block[std::size_t(i)] = mic(captured + i);
                captured += 480;
                audio.capture(block.data(), 480);
            }
            engine->runWorkerOnce();
            if (now % 10 == 0 && audio.play(block.data(), 480))
                played.insert(played.end(), block.begin(), block.end());
        }
    }
};

// Narrows seq to the 16-bit sequence field that buildVoicePacket takes.
QByteArray packet(int senderBit, int seq, const QByteArray& opus)
{
    return buildVoicePacket(senderBit, std::uint16_t(seq), opus);
}

const std::vector<QByteArray>& toneFrames()
{
    // Fifty encoded tone frames, made once and shared by every test that needs real Opus payloads.
    static const std::vector<QByteArray> frames = encodeFrames(50, [](long n) { return sineAt(n); });
    return frames;
}

// Same layout as a 48 kHz mono 16-bit WAV, with the tone amplitude selectable.
QByteArray toneWav(int ms, double amplitude = 0.5)
{
    const int count = 48 * ms;
    QByteArray file = pcmWavHeader(quint32(count * 2));
    file.resize(44 + count * 2);
    for (int i = 0; i < count; ++i)
        qToLittleEndian<qint16>(qint16(std::lround(sineAt(i, 1000.0, amplitude) * 32767)), file.data() + 44 + 2 * i);
    return file;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // Fails on a short write as well as on a failed open.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestVoiceEngine : public QObject
{
    Q_OBJECT

private slots:
    void startOutcomes_data()
    {
        QTest::addColumn<bool>("failSystem");
        QTest::addColumn<bool>("failCapture");
        QTest::addColumn<bool>("failPlayback");
        QTest::addColumn<bool>("failStart");
        QTest::addColumn<bool>("capture");
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("sends");
        // Columns: the simulated failures to inject, whether capture is wanted, the expected start
        // result, the expected error text, and whether packets go out within 400 ms.
        QTest::newRow("everything works") << false << false << false << false << true << true << "" << true;
        QTest::newRow("no audio system") << true << false << false << false << true << false << "no audio system" << false;
        // A missing microphone still lets the engine start for listening, and it reports the text
        // without sending anything.
        QTest::newRow("no microphone: listens only") << false << true << false << false << true << true << "no microphone" << false;
        QTest::newRow("no microphone wanted") << false << true << false << false << false << true << "" << false;
        QTest::newRow("no audio output") << false << false << true << false << true << false << "no audio output" << false;
        QTest::newRow("devices do not start") << false << false << false << true << true << false << "audio device did not start" << false;
    }
    void startOutcomes()
    {
        QFETCH(bool, failSystem);
        QFETCH(bool, failCapture);
        QFETCH(bool, failPlayback);
        QFETCH(bool, failStart);
        QFETCH(bool, capture);
        QFETCH(bool, started);
        QFETCH(QString, error);
        QFETCH(bool, sends);
        Rig rig;
        rig.audio.failSystem = failSystem;
        rig.audio.failCapture = failCapture;
        rig.audio.failPlayback = failPlayback;
        rig.audio.failStart = failStart;
        VoiceConfig c;
        c.capture = capture;
        // Preset so that the comparison also proves start overwrites the text, clearing it on
        // success.
        QString text = QStringLiteral("stale");
        QCOMPARE(rig.start(c, &text), started);
        QCOMPARE(text, error);
        QCOMPARE(rig.engine->isRunning(), started);
        if (!started) {
            // Nothing stays open after a failed start.
            QVERIFY(!rig.audio.captureRunning());
            QVERIFY(!rig.audio.playbackRunning());
            QCOMPARE(rig.audio.systemsOpen(), 0);
            return;
        }
        // 400 ms is ten 40 ms frames, enough to tell whether anything is sent.
        rig.run(400);
        QCOMPARE(!rig.sent.empty(), sends);
        QVERIFY(rig.audio.playbackRunning());
        rig.engine->stop();
        // Stopping closes the audio system and playback.
        QCOMPARE(rig.audio.systemsOpen(), 0);
        QVERIFY(!rig.audio.playbackRunning());
    }

    void testOutputKeepsAnEngineWithoutSpeakers()
    {
        QTemporaryDir dir;
        VoiceTestSwitches s;
        s.output = dir.filePath(QStringLiteral("mix.wav"));
        Rig rig(s);
        rig.audio.failPlayback = true;
        QString text;
        QVERIFY(rig.start(VoiceConfig{}, &text));
        QVERIFY(text.isEmpty());
        // With an output file set, a playback failure does not stop the start, and the mix goes to
        // the file instead.
        rig.run(1000);
        rig.engine->stop();
        QFile f(s.output);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The file grows in real time: 10 ms blocks of 480 samples over one second.
        const TestWav w = parseTestWav(bytes);
        QVERIFY2(w.ok(), qPrintable(w.error));
        // 1000 ms is 100 blocks of 480 samples, which gives 48000 samples.
        QCOMPARE(int(w.samples.size()), 48000);
        // Offset 40 is the data-chunk size in the 44-byte header: 48000 samples times 2 bytes is
        // 96000. This shows the header is brought up to date with what was written.
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 40), quint32(96000));
    }

    void noPlaySwitch()
    {
        VoiceTestSwitches s;
        s.noPlay = true;
        Rig rig(s);
        QString text;
        // noPlay with no output file leaves nowhere to play, so the start fails.
        QVERIFY(!rig.start(VoiceConfig{}, &text));
        QCOMPARE(text, QStringLiteral("no audio output"));

        QTemporaryDir dir;
        s.output = dir.filePath(QStringLiteral("mix.wav"));
        // Adding an output file makes noPlay valid: capture opens but playback never does.
        Rig withFile(s);
        QVERIFY(withFile.start(VoiceConfig{}, &text));
        QVERIFY(!withFile.audio.playbackRunning());
        QVERIFY(withFile.audio.captureRunning());
    }

    void packetDoorAndQueue()
    {
        Rig rig;
        const QByteArray good = packet(0, 1, toneFrames()[0]);
        // A packet pushed before start is discarded, which the zero count after the first run
        // confirms.
        rig.engine->pushPacket(good); // not running: ignored
        VoiceConfig c;
        c.capture = false;
        QVERIFY(rig.start(c));
        rig.run(5);
        QCOMPARE(rig.engine->packetsReceived(), 0);

        rig.engine->pushPacket(QByteArray("V\x01\0\0\0", 5));
        // These three are each rejected: a bare 5-byte packet, a 401-byte Opus payload, and a good
        // packet whose byte 1 is changed to 2.
        rig.engine->pushPacket(packet(0, 2, QByteArray(401, 'x')));
        QByteArray wrongVersion = good;
        wrongVersion[1] = 2;
        rig.engine->pushPacket(wrongVersion);
        rig.run(5);
        QCOMPARE(rig.engine->packetsReceived(), 0);

        // Seventy valid packets, alternating sender bits 0 and 1, are pushed before the worker
        // runs. Six are dropped and the other 64 are received on the next tick, so both senders'
        // slots start.
        for (int seq = 0; seq < 70; ++seq)
            rig.engine->pushPacket(packet(seq % 2, seq / 2, toneFrames()[std::size_t(seq % 50)]));
        QCOMPARE(rig.engine->incomingDropped(), 6);
        rig.run(5);
        QCOMPARE(rig.engine->packetsReceived(), 64);
        QVERIFY(rig.engine->slotStarted(0));
        QVERIFY(rig.engine->slotStarted(1));
    }

    void heardRecently()
    {
        Rig rig;
        VoiceConfig c;
        c.capture = false;
        QVERIFY(rig.start(c));
        QVERIFY(!rig.engine->heardRecently(1));
        rig.engine->pushPacket(packet(1, 7, toneFrames()[0]));
        // The heard time is the push time, because the clock does not move until run is called.
        const qint64 heardAt = rig.now;
        rig.run(5);
        QVERIFY(rig.engine->heardRecently(1));
        QVERIFY(!rig.engine->heardRecently(0));
        // The window is open at 299 ms after the packet and closed at 300 ms.
        rig.now = heardAt + 299;
        QVERIFY(rig.engine->heardRecently(1));
        rig.now = heardAt + 300;
        QVERIFY(!rig.engine->heardRecently(1));
        // A sender that was never heard reports false.
        QVERIFY(!rig.engine->heardRecently(2));
    }

    void pushToTalkFollowsTheKey()
    {
        Rig rig;
        VoiceConfig c;
        c.pushToTalk = true;
        c.senderBit = 1;
        rig.keyDown = false;
        QVERIFY(rig.start(c));
        rig.run(400);
        QVERIFY(rig.sent.empty());
        QVERIFY(!rig.engine->isTalking());
        // The meter follows the microphone even while the key is up and nothing is sent.
        QVERIFY(rig.engine->micLevel() > 80);
        rig.keyDown = true;
        rig.run(400);
        QVERIFY(rig.engine->isTalking());
        // 400 ms with the key down gives ten 40 ms frames.
        QCOMPARE(int(rig.sent.size()), 10);
        for (std::size_t i = 0; i < rig.sent.size(); ++i) {
            const auto p = parseVoicePacket(rig.sent[i]);
            QVERIFY(p);
            QCOMPARE(p->senderBit, 1);
            // Sequence numbers start at 0 with the first packet actually sent, not with the first
            // frame captured.
            QCOMPARE(int(p->sequence), int(i));
            QVERIFY(p->opus.size() <= kMaxOpusBytes);
        }
        QCOMPARE(rig.engine->packetsSent(), qint64(rig.sent.size()));
    }

    void voiceActivationWithHangover()
    {
        Rig rig;
        VoiceConfig c;
        c.pushToTalk = false;
        c.gate = 30;
        // 200 ms of tone from 400 ms on, silence around it.
        rig.mic = [](long n) { return n >= 19200 && n < 28800 ? sineAt(n) : 0.0f; };
        QVERIFY(rig.start(c));
        rig.run(2000);
        // 5 frames of tone; the hang-over of 8 counts down from the last loud frame, which
        // uses one of them.
        QCOMPARE(int(rig.sent.size()), 5 + kHangoverFrames - 1);
        QVERIFY(!rig.engine->isTalking());
        // The meter falls back to 0 in the silence after the tone.
        QCOMPARE(rig.engine->micLevel(), 0);
    }

    void micVolumeAndSetConfig()
    {
        Rig rig;
        VoiceConfig c;
        c.micVolume = 200;
        // A quiet tone, so that doubling it stays within range and the meter difference can be
        // read exactly.
        rig.mic = [](long n) { return sineAt(n, 1000.0, 0.05); };
        QVERIFY(rig.start(c));
        rig.run(200);
        const int doubled = rig.engine->micLevel();
        c.micVolume = 100;
        rig.engine->setConfig(c);
        rig.run(200);
        const int plain = rig.engine->micLevel();
        // Twice the amplitude is 6 dB, 10 points on the meter.
        QCOMPARE(doubled - plain, 10);
        // A mic volume of 0 silences the meter.
        c.micVolume = 0;
        rig.engine->setConfig(c);
        rig.run(200);
        QCOMPARE(rig.engine->micLevel(), 0);
        // stop returns the last meter reading, which is 0 here because of the zero volume.
        QCOMPARE(rig.engine->stop(), 0);
        c.micVolume = 100;
        QVERIFY(rig.start(c));
        rig.run(200);
        QVERIFY(rig.engine->micLevel() > 0);
        const int last = rig.engine->micLevel();
        // After a restart at full volume, stop returns the last nonzero reading, then resets the
        // meter and the talking state.
        QCOMPARE(rig.engine->stop(), last);
        QCOMPARE(rig.engine->micLevel(), 0);
        QVERIFY(!rig.engine->isTalking());
    }

    void loopbackPlaysTheTone()
    {
        // The microphone test: every packet goes straight back into the same engine.
        Rig rig;
        QVERIFY(rig.start(VoiceConfig{}));
        VoiceEngine* engine = rig.engine.get();
        QString text;
        // Starting again replaces the first start's sink with one that feeds each packet straight
        // back into pushPacket on the same engine.
        QVERIFY(engine->start(VoiceConfig{}, [engine](const QByteArray& p) { engine->pushPacket(p); }, text));
        rig.run(2000);
        // 2000 ms is 200 blocks of 480 samples, so at least 96000 played samples are expected.
        QVERIFY(rig.played.size() >= 96000);
        // Only the last second is analysed, after the loop has settled.
        const float* tail = rig.played.data() + rig.played.size() - 48000;
        QVERIFY(toneShare(tail, 48000, 1000.0) > 0.9);
        QVERIFY(std::abs(zeroCrossingFrequency(tail, 48000) - 1000.0) < 10.0);
        // Looped packets register as sender bit 0 under the default config.
        QVERIFY(engine->heardRecently(0));
    }

    void mixFollowsVolumeAndProximity_data()
    {
        QTest::addColumn<int>("outputVolume");
        QTest::addColumn<double>("proximity");
        QTest::addColumn<double>("expectedFactor");
        // Columns: output volume, proximity requested, and the factor expected on the played
        // level. Proximity is clamped to the range 0 to 1.1.
        QTest::newRow("as sent") << 100 << 1.0 << 1.0;
        QTest::newRow("half volume") << 50 << 1.0 << 0.5;
        QTest::newRow("muted opponent") << 0 << 1.0 << 0.0;
        QTest::newRow("far away") << 100 << 0.1 << 0.1;
        QTest::newRow("close, louder") << 100 << 1.1 << 1.1;
        QTest::newRow("asked for 2, gets 1.1") << 100 << 2.0 << 1.1;
        QTest::newRow("below 0 is 0") << 100 << -3.0 << 0.0;
    }
    void mixFollowsVolumeAndProximity()
    {
        QFETCH(int, outputVolume);
        QFETCH(double, proximity);
        QFETCH(double, expectedFactor);
        Rig rig;
        VoiceConfig c;
        c.capture = false;
        c.outputVolume = outputVolume;
        QVERIFY(rig.start(c));
        rig.engine->setProximityGain(proximity);
        // The target is stored already clamped, so 2.0 reads back as 1.1 and −3.0 reads back as 0.
        QCOMPARE(rig.engine->proximityTarget(), std::clamp(proximity, 0.0, 1.1));
        // Two seconds of tone from the opponent; the gain settles within a few time constants.
        for (int seq = 0; seq < 50; ++seq) {
            rig.engine->pushPacket(packet(1, seq, toneFrames()[std::size_t(seq)]));
            rig.run(40);
        }
        QVERIFY(std::abs(rig.engine->proximityGain() - std::clamp(proximity, 0.0, 1.1)) < 0.01);
        // Measures 9600 samples (200 ms) that start 0.5 s before the end of playback.
        const float* tail = rig.played.data() + rig.played.size() - 24000;
        const double level = rms(tail, 9600);
        // The RMS of a sine of amplitude 0.5 is 0.5/√2 ≈ 0.354. With half volume, for example, the
        // expected level is about 0.177, within 0.05 × 0.354 + 0.01 ≈ 0.028.
        const double reference = 0.5 / std::sqrt(2.0);
        QVERIFY2(std::abs(level - reference * expectedFactor) < 0.05 * reference + 0.01,
                 qPrintable(QStringLiteral("rms %1").arg(level)));
    }

    void proximityGainMovesWithTimeConstant()
    {
        Rig rig;
        VoiceConfig c;
        c.capture = false;
        QVERIFY(rig.start(c));
        rig.engine->setProximityGain(0.1);
        rig.run(300); // 0.3 s of playback: one time constant
        // The gain starts from 1.0 and moves exponentially toward the target: 0.1 + 0.9·e⁻¹ ≈
        // 0.431 after 0.3 s.
        QVERIFY(std::abs(rig.engine->proximityGain() - (0.1 + 0.9 * std::exp(-1.0))) < 0.01);
        rig.engine->setProximityGain(std::nan(""));
        rig.engine->setProximityGain(std::numeric_limits<double>::infinity());
        // NaN and infinity are both ignored, so the target stays at 0.1 rather than being clamped.
        QCOMPARE(rig.engine->proximityTarget(), 0.1);
    }

    void deviceNamesAndChoice()
    {
        Rig rig;
        // true lists capture devices and false lists playback devices.
        QCOMPARE(rig.engine->deviceNames(true), QStringList({QStringLiteral("Sim Microphone"), QStringLiteral("Sim Headset")}));
        QCOMPARE(rig.engine->deviceNames(false), QStringList({QStringLiteral("Sim Speakers"), QStringLiteral("Sim Headset")}));
        // Listing devices opens no audio system that stays open.
        QCOMPARE(rig.audio.systemsOpen(), 0);
        VoiceConfig c;
        c.inputDevice = QStringLiteral("Sim Headset");
        c.outputDevice = QStringLiteral("Gone Device");
        QVERIFY(rig.start(c));
        QCOMPARE(rig.audio.captureName(), std::string("Sim Headset"));
        // An output name that no device has falls back to the empty name.
        QCOMPARE(rig.audio.playbackName(), std::string()); // the system default
        // New device names count from the next start.
        c.outputDevice = QStringLiteral("Sim Speakers");
        rig.engine->setConfig(c);
        // setConfig leaves the open devices as they are.
        QCOMPARE(rig.audio.playbackName(), std::string());
        // A new start applies the new names.
        QVERIFY(rig.start(c));
        QCOMPARE(rig.audio.playbackName(), std::string("Sim Speakers"));
    }

    void testInputStandsInForTheMicrophone()
    {
        QTemporaryDir dir;
        VoiceTestSwitches s;
        s.input = dir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(writeFile(s.input, toneWav(200)));
        Rig rig(s);
        // The simulated microphone is silent, so any level or packet must come from the file.
        rig.mic = [](long) { return 0.0f; };
        rig.keyDown = false;
        QVERIFY(rig.start(VoiceConfig{})); // push-to-talk
        // The file replaces the microphone, so capture is never opened.
        QVERIFY(!rig.audio.captureRunning());
        rig.run(1000);
        // Push-to-talk talks through the first pass of the file: 200 ms, 5 frames.
        QCOMPARE(int(rig.sent.size()), 5);
        // The key is up, yet the file's first pass still counts as talking.
        QVERIFY(rig.engine->micLevel() > 80);

        // Voice activation keeps following the looped file, one frame per 40 ms.
        VoiceConfig open;
        open.pushToTalk = false;
        rig.sent.clear();
        QVERIFY(rig.start(open));
        rig.run(1000);
        // 1000 ms of the looped 200 ms file gives 25 frames of 40 ms.
        QCOMPARE(int(rig.sent.size()), 25);
    }

    void malformedTestInputIsIgnored_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("why");
        QByteArray zeroChannels = toneWav(40);
        // Byte 22 of the header is the channel count, and bytes 24 to 27 hold the sample rate.
        zeroChannels[22] = 0;
        QByteArray zeroRate = toneWav(40);
        std::fill(zeroRate.begin() + 24, zeroRate.begin() + 28, '\0');
        QByteArray pastEnd = toneWav(40);
        // Offset 40 is the data-chunk size. Setting it to 2^30 makes the chunk claim more bytes
        // than the file holds.
        qToLittleEndian<quint32>(1u << 30, pastEnd.data() + 40);
        QTest::newRow("0 channels") << zeroChannels << "no channels";
        QTest::newRow("rate 0") << zeroRate << "sample rate 0";
        QTest::newRow("chunk past the end") << pastEnd << "runs past the end of the file";
        QTest::newRow("empty data") << pcmWavHeader(0) << "no samples";
        QTest::newRow("garbage") << QByteArray("not a wav at all") << "not a RIFF/WAVE file";
    }
    void malformedTestInputIsIgnored()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, why);
        QTemporaryDir dir;
        VoiceTestSwitches s;
        s.input = dir.filePath(QStringLiteral("bad.wav"));
        QVERIFY(writeFile(s.input, file));
        Rig rig(s);
        QVERIFY(rig.start(VoiceConfig{}));
        // Exactly one log line names the reason, and the start still succeeds.
        QCOMPARE(rig.logLines.size(), 1);
        QVERIFY2(rig.logLines[0].startsWith(QStringLiteral("voice: test input ")) && rig.logLines[0].contains(why),
                 qPrintable(rig.logLines[0]));
        // The microphone is used instead.
        QVERIFY(rig.audio.captureRunning());
        rig.run(200);
        QVERIFY(!rig.sent.empty());
    }

    void silentSwitchSendsSilence()
    {
        VoiceTestSwitches s;
        s.silent = true;
        Rig rig(s);
        QVERIFY(rig.start(VoiceConfig{}));
        rig.run(400);
        QCOMPARE(rig.engine->micLevel(), 0);
        // The key defaults to down, so 400 ms gives ten silent frames.
        QCOMPARE(int(rig.sent.size()), 10); // push-to-talk held: silent frames still go out
        VoiceConfig open;
        open.pushToTalk = false;
        rig.sent.clear();
        QVERIFY(rig.start(open));
        rig.run(400);
        QVERIFY(rig.sent.empty()); // the gate stays shut
    }

    void twoEnginesNeverShareAnOutputFile()
    {
        QTemporaryDir dir;
        VoiceTestSwitches s;
        s.output = dir.filePath(QStringLiteral("mix.wav"));
        s.dump = dir.filePath(QStringLiteral("sent.opus"));
        s.noPlay = true;
        // All three engines ask for the same output and dump paths.
        Rig a(s), b(s), c(s);
        QVERIFY(a.start(VoiceConfig{}));
        QVERIFY(b.start(VoiceConfig{}));
        QCOMPARE(a.engine->testOutputPath(), s.output);
        // The second engine gets a -2 suffix before the extension, for both files, and logs the
        // name it chose.
        QCOMPARE(b.engine->testOutputPath(), dir.filePath(QStringLiteral("mix-2.wav")));
        QCOMPARE(a.engine->dumpPath(), s.dump);
        QCOMPARE(b.engine->dumpPath(), dir.filePath(QStringLiteral("sent-2.opus")));
        QVERIFY(b.logLines.join(u'\n').contains(QStringLiteral("mix-2.wav")));
        a.run(500);
        b.run(300);
        a.engine->stop();
        b.engine->stop();
        QFile mix(s.output);
        QVERIFY(mix.open(QIODevice::ReadOnly));
        // Engine a ran 500 ms, which is 50 blocks of 480 samples, giving 24000 samples, untouched
        // by b's 300 ms.
        QCOMPARE(parseTestWav(mix.readAll()).samples.size(), std::size_t(24000));
        // Once the first engine has let go, the name is free again.
        QVERIFY(c.start(VoiceConfig{}));
        QCOMPARE(c.engine->testOutputPath(), s.output);
    }

    void ownWorkerThread()
    {
        // The real worker thread on the steady clock, fed by a microphone on another thread.
        SimulatedAudio audio;
        // No simulated clock is given here, so the engine runs its own worker thread.
        VoiceEngineOptions o;
        o.openAudio = [&audio] { return audio.open(); };
        o.switches = VoiceTestSwitches{};
        // The key always reads as held, so every captured frame is sent.
        o.openKeys = [] { return KeyReader([](int) { return true; }); };
        o.log = [](const QString&) {};
        VoiceEngine engine(std::move(o));
        // Atomic because the sink runs on the worker thread while this thread reads the count.
        std::atomic<int> packets{0};
        QString text;
        QVERIFY(engine.start(VoiceConfig{}, [&](const QByteArray& p) {
            ++packets;
            engine.pushPacket(p);
        }, text));
        std::vector<float> block(480);
        long n = 0;
        QDeadlineTimer deadline(20000);
        // Feeds and drains 480 samples about every 2 ms, with a 20 s deadline so a stuck engine
        // fails instead of hanging.
        while (engine.packetsReceived() < 20 && !deadline.hasExpired()) {
            for (float& s : block)
                s = sineAt(n++);
            audio.capture(block.data(), 480);
            audio.play(block.data(), 480);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        QVERIFY(engine.packetsReceived() >= 20);
        QVERIFY(packets.load() >= 20);
        engine.stop();
        QVERIFY(!engine.isRunning());
        // stop joins the worker and closes capture.
        QVERIFY(!audio.captureRunning());
    }

    void packetsReachTheOwnersThread()
    {
        // The session's hand-over: packets made on the worker thread arrive on the receiver's.
        SimulatedAudio audio;
        VoiceEngineOptions o;
        o.openAudio = [&audio] { return audio.open(); };
        o.switches = VoiceTestSwitches{};
        o.openKeys = [] { return KeyReader([](int) { return true; }); };
        o.log = [](const QString&) {};
        VoiceEngine engine(std::move(o));
        QObject receiver;
        int onOwnThread = 0, elsewhere = 0;
        QString text;
        // queuedPacketHandler delivers each packet on the receiver's thread instead of the
        // worker's.
        QVERIFY(engine.start(VoiceConfig{}, queuedPacketHandler(&receiver, [&](const QByteArray& p) {
            (QThread::currentThread() == receiver.thread() ? onOwnThread : elsewhere) += 1;
            QVERIFY(parseVoicePacket(p).has_value());
        }), text));
        std::vector<float> block(480);
        long n = 0;
        QDeadlineTimer deadline(20000);
        while (onOwnThread < 5 && !deadline.hasExpired()) {
            for (float& s : block)
                s = sineAt(n++);
            audio.capture(block.data(), 480);
            // qWait spins this thread's event loop, which is where the queued deliveries run.
            QTest::qWait(5);
        }
        engine.stop();
        QVERIFY(onOwnThread >= 5);
        // No packet was handled on another thread.
        QCOMPARE(elsewhere, 0);
    }

    void stopIsSafeAndRepeatable()
    {
        Rig rig;
        // stop before any start is allowed and returns 0.
        QCOMPARE(rig.engine->stop(), 0);
        QVERIFY(rig.start(VoiceConfig{}));
        QVERIFY(rig.start(VoiceConfig{})); // a running engine is stopped first
        // The second start closed the first audio system before opening its own, so only one is
        // open.
        QCOMPARE(rig.audio.systemsOpen(), 1);
        rig.engine->stop();
        rig.engine->stop();
        // A second stop is harmless and leaves nothing open.
        QCOMPARE(rig.audio.systemsOpen(), 0);
    }
};

QTEST_GUILESS_MAIN(TestVoiceEngine)
#include "tst_voice_engine.moc"
