// SPDX-License-Identifier: MIT
// Table tests of the voice engine's small pieces: the packet format and the running sequence
// number, the level meter with the microphone gain, the talk gate with its hang-over, and the
// test WAV reader with its rate converter.
#include "tone_analysis.h"
#include "voice/test_wav.h"
#include "voice/voice_level.h"
#include "voice/voice_packet.h"

#include <QTest>
#include <QtEndian>
#include <cmath>
#include <vector>

using namespace kq::voice;
using namespace kq::voice::test;

namespace {

// Each int is truncated to one char, so a value such as 0xAA lands as that byte; the packet and
// header rows use this to spell their bytes in hex.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

// A 16-bit PCM WAV with optional extra chunks, for the reader's table.
QByteArray wav(int channels, int rate, const std::vector<qint16>& samples, int bits = 16, int format = 1)
{
    QByteArray fmt(16, '\0');
    qToLittleEndian<quint16>(quint16(format), fmt.data());
    qToLittleEndian<quint16>(quint16(channels), fmt.data() + 2);
    qToLittleEndian<quint32>(quint32(rate), fmt.data() + 4);
    // Byte rate is rate × channels × 2: 48000 Hz mono gives 96000, the same figure mixFileHeader
    // expects from the writer.
    qToLittleEndian<quint32>(quint32(rate * channels * 2), fmt.data() + 8);
    qToLittleEndian<quint16>(quint16(channels * 2), fmt.data() + 12);
    qToLittleEndian<quint16>(quint16(bits), fmt.data() + 14);
    QByteArray data(qsizetype(samples.size() * 2), '\0');
    for (std::size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian<qint16>(samples[i], data.data() + 2 * i);
    QByteArray out("RIFF");
    // Placeholder for the RIFF size, patched once the whole file is built.
    out.append(4, '\0');
    out.append("WAVE");
    const auto chunk = [&out](const char* id, const QByteArray& body) {
        out.append(id, 4);
        char size[4];
        qToLittleEndian<quint32>(quint32(body.size()), size);
        out.append(size, 4);
        out.append(body);
        // RIFF pads odd chunks to an even length without counting the pad in the size field; the
        // 3-byte LIST body gets one zero byte, so the reader must skip that pad to find the data
        // chunk.
        if (body.size() & 1)
            out.append('\0');
    };
    chunk("fmt ", fmt);
    // An unknown chunk between fmt and data, so every file from this helper also tests that the
    // reader skips chunks it does not use.
    chunk("LIST", QByteArray("odd"));
    chunk("data", data);
    // The RIFF size counts everything after the 4-byte id and the 4-byte size field, hence size
    // minus 8.
    qToLittleEndian<quint32>(quint32(out.size() - 8), out.data() + 4);
    return out;
}

// Returns 2 × frames interleaved samples, the same value on left and right, peaking at 12000
// (about 0.37 of full scale).
std::vector<qint16> stereoTone(int rate, double frequency, int frames)
{
    std::vector<qint16> s;
    for (int i = 0; i < frames; ++i) {
        const auto v = qint16(std::lround(12000 * std::sin(2 * M_PI * frequency * i / rate)));
        s.push_back(v);
        s.push_back(v);
    }
    return s;
}

} // namespace

class TestVoiceFormats : public QObject
{
    Q_OBJECT

private slots:
    // The header is 5 bytes: 0x56, version 1, a sender byte and a big-endian sequence. At least
    // one payload byte is required, and at most 400, so 405 bytes is the largest packet accepted.
    // The JSON row fails on its first byte.
    void packetDoor_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("smallest") << bytes({0x56, 0x01, 0x00, 0x00, 0x00, 0xAA}) << true;
        QTest::newRow("header only") << bytes({0x56, 0x01, 0x00, 0x00, 0x00}) << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("version 2") << bytes({0x56, 0x02, 0x00, 0x00, 0x00, 0xAA}) << false;
        QTest::newRow("not V") << bytes({0x57, 0x01, 0x00, 0x00, 0x00, 0xAA}) << false;
        QTest::newRow("400 bytes of Opus") << (bytes({0x56, 0x01, 0x01, 0x12, 0x34}) + QByteArray(400, 'x')) << true;
        QTest::newRow("401 bytes of Opus") << (bytes({0x56, 0x01, 0x01, 0x12, 0x34}) + QByteArray(401, 'x')) << false;
        QTest::newRow("JSON keep-alive") << QByteArray("{\"t\":\"vk\"}") << false;
    }
    void packetDoor()
    {
        QFETCH(QByteArray, packet);
        QFETCH(bool, accepted);
        // The quick check and the full parser must agree on every row, accepted or not.
        QCOMPARE(acceptableVoicePacket(packet), accepted);
        QCOMPARE(parseVoicePacket(packet).has_value(), accepted);
    }

    // Only bit 0 of senderBit is kept (3 gives 1, 2 gives 0), and the sequence goes out high byte
    // first (256 gives 0x01 0x00).
    void packetLayout_data()
    {
        QTest::addColumn<int>("senderBit");
        QTest::addColumn<int>("sequence");
        QTest::addColumn<QByteArray>("expectedHeader");
        QTest::newRow("player 1, first") << 0 << 0 << bytes({0x56, 0x01, 0x00, 0x00, 0x00});
        QTest::newRow("player 2") << 1 << 0x1234 << bytes({0x56, 0x01, 0x01, 0x12, 0x34});
        QTest::newRow("sender bit masked") << 3 << 0xFFFF << bytes({0x56, 0x01, 0x01, 0xFF, 0xFF});
        QTest::newRow("even bit masked") << 2 << 256 << bytes({0x56, 0x01, 0x00, 0x01, 0x00});
    }
    void packetLayout()
    {
        QFETCH(int, senderBit);
        QFETCH(int, sequence);
        QFETCH(QByteArray, expectedHeader);
        const QByteArray opus("opus-bytes");
        // The 10 payload bytes must follow the 5-byte header unchanged.
        const QByteArray packet = buildVoicePacket(senderBit, std::uint16_t(sequence), opus);
        QCOMPARE(packet.left(5), expectedHeader);
        QCOMPARE(packet.mid(5), opus);
        const auto parsed = parseVoicePacket(packet);
        QVERIFY(parsed);
        QCOMPARE(parsed->senderBit, senderBit & 1);
        QCOMPARE(int(parsed->sequence), sequence);
        QCOMPARE(parsed->opus, opus);
        // Bits other than bit 0 of byte 2 do not change the slot.
        QByteArray dirty = packet;
        // Sets the upper four bits of the sender byte; the parser still reads only bit 0.
        dirty[2] = char(dirty[2] | 0xF0);
        QCOMPARE(parseVoicePacket(dirty)->senderBit, senderBit & 1);
    }

    // The 16-bit wire number h is placed on the running count as the candidate nearest maxSeq.
    // With -1 (nothing seen yet) h is taken as is. With maxSeq 65537 (low bits 1), h 65534 is 3
    // behind, giving 65534. A difference of exactly 32768 resolves backwards: 100 and h 32868 give
    // -32668.
    void runningSequence_data()
    {
        QTest::addColumn<qint64>("maxSeq");
        QTest::addColumn<int>("h");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("first packet") << qint64(-1) << 65535 << qint64(65535);
        QTest::newRow("next") << qint64(10) << 11 << qint64(11);
        QTest::newRow("wrap to 0") << qint64(65535) << 0 << qint64(65536);
        QTest::newRow("wrap a second time") << qint64(131071) << 1 << qint64(131073);
        QTest::newRow("late across the wrap") << qint64(65537) << 65534 << qint64(65534);
        QTest::newRow("half a cycle ahead") << qint64(100) << 100 + 32767 << qint64(100 + 32767);
        QTest::newRow("just over half behind") << qint64(100) << 100 + 32768 << qint64(100 - 32768);
    }
    void runningSequence()
    {
        QFETCH(qint64, maxSeq);
        QFETCH(int, h);
        QFETCH(qint64, expected);
        QCOMPARE(extendSequence(maxSeq, std::uint16_t(h)), expected);
    }

    // Levels map dB linearly from -60 (0) to 0 (100): -20 dB gives 66.7, rounded to 67. Doubling
    // 0.1 gives 0.2, which is -14 dB and a level of 76.7, rounded to 77. micVolume is a
    // percentage, so 200 doubles the signal and 0 silences it.
    void levelMeter_data()
    {
        QTest::addColumn<float>("amplitude");
        QTest::addColumn<int>("micVolume");
        QTest::addColumn<int>("level");
        // Square waves, so that the rms equals the amplitude after the gain.
        QTest::newRow("silence") << 0.0f << 100 << 0;
        QTest::newRow("full scale") << 1.0f << 100 << 100;
        QTest::newRow("-20 dB") << 0.1f << 100 << 67;
        QTest::newRow("-60 dB") << 0.001f << 100 << 0;
        QTest::newRow("-40 dB") << 0.01f << 100 << 33;
        QTest::newRow("-20 dB doubled") << 0.1f << 200 << 77;
        QTest::newRow("half doubled is full scale") << 0.5f << 200 << 100;
        QTest::newRow("0.8 doubled clamps") << 0.8f << 200 << 100;
        QTest::newRow("muted microphone") << 0.5f << 0 << 0;
    }
    void levelMeter()
    {
        QFETCH(float, amplitude);
        QFETCH(int, micVolume);
        QFETCH(int, level);
        std::vector<float> frame(1920);
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = (i / 24) % 2 ? amplitude : -amplitude;
        // Gain can push samples past full scale (0.8 × 2 = 1.6); the loop below requires every
        // result clamped into [-1, 1].
        applyMicGain(frame.data(), 1920, micVolume);
        for (float s : frame)
            QVERIFY(s >= -1.0f && s <= 1.0f);
        // Only unclamped cases check the exact doubling.
        if (micVolume == 200 && amplitude <= 0.5f)
            QCOMPARE(std::abs(frame[0]), std::min(1.0f, 2 * amplitude));
        QCOMPARE(int(std::lround(frameLevel(frame.data(), 1920))), level);
    }

    // A frame whose level is at or above the gate opens talk, which then lasts 8 frames counting
    // that one: in the hang-over row frame 1 (20) opens, frames 1 to 8 talk and frame 9 is silent.
    // In the renewal row frame 5 sits exactly at 12 and restarts the count. Push-to-talk ignores
    // the levels and has no hang-over.
    void talkGate_data()
    {
        QTest::addColumn<bool>("pushToTalk");
        QTest::addColumn<int>("gate");
        QTest::addColumn<QList<double>>("levels");
        QTest::addColumn<QList<bool>>("keys");
        QTest::addColumn<QString>("talking"); // one character per frame: T talking, . silent
        const QList<bool> noKeys(12, false);
        QTest::newRow("gate 0 sends every frame") << false << 0 << QList<double>(12, 0.0) << noKeys << "TTTTTTTTTTTT";
        QTest::newRow("gate 100 needs full scale")
            << false << 100 << QList<double>{99.9, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} << noKeys << ".TTTTTTTT...";
        QTest::newRow("hang-over of 8 frames")
            << false << 12 << QList<double>{5, 20, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5} << noKeys << ".TTTTTTTT...";
        QTest::newRow("speech renews the hang-over")
            << false << 12 << QList<double>{20, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0} << noKeys << "TTTTTTTTTTTT";
        QTest::newRow("level exactly at the gate opens")
            << false << 30 << QList<double>{29.99, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} << noKeys << ".TTTTTTTT...";
        QTest::newRow("push-to-talk follows the key")
            << true << 0 << QList<double>(12, 100.0)
            << QList<bool>{false, true, true, false, true, false, false, false, false, false, false, true}
            << ".TT.T......T";
    }
    void talkGate()
    {
        QFETCH(bool, pushToTalk);
        QFETCH(int, gate);
        QFETCH(QList<double>, levels);
        QFETCH(QList<bool>, keys);
        QFETCH(QString, talking);
        // One gate per row, so the hang-over state carries only across that row's frames.
        TalkGate g;
        QString got;
        for (qsizetype i = 0; i < levels.size(); ++i) {
            TalkGate::Frame f;
            f.pushToTalk = pushToTalk;
            f.gate = gate;
            f.level = levels[i];
            // Keys are set even in gate mode, where they are all false.
            f.keyHeld = keys[i];
            got += g.decide(f) ? u'T' : u'.';
        }
        QCOMPARE(got, talking);
    }

    // With capture off neither mode talks, even at full level with the key held and gate 0.
    void captureOffNeverTalks()
    {
        TalkGate g;
        TalkGate::Frame f;
        f.capture = false;
        f.pushToTalk = false;
        f.gate = 0;
        f.level = 100;
        f.keyHeld = true;
        QVERIFY(!g.decide(f));
        f.pushToTalk = true;
        QVERIFY(!g.decide(f));
    }

    void testWavRefusals_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("error");
        const std::vector<qint16> some{1, 2, 3, 4};
        const QByteArray good = wav(1, 48000, some);
        QByteArray pastEnd = good;
        // Declares 1000 bytes of data where only 8 follow.
        qToLittleEndian<quint32>(1000, pastEnd.data() + pastEnd.indexOf("data") + 4);
        QByteArray hugeChunk = good;
        // A LIST size near the 32-bit limit must still be reported as running past the end.
        qToLittleEndian<quint32>(0xFFFFFFF0u, hugeChunk.data() + hugeChunk.indexOf("LIST") + 4);
        QTest::newRow("empty file") << QByteArray() << "not a RIFF/WAVE file";
        QTest::newRow("not RIFF") << QByteArray("RIFX....WAVEfmt ") << "not a RIFF/WAVE file";
        QTest::newRow("data chunk past the end") << pastEnd << "chunk \"64617461\" runs past the end of the file";
        QTest::newRow("huge chunk size") << hugeChunk << "chunk \"4c495354\" runs past the end of the file";
        QTest::newRow("0 channels") << wav(0, 48000, some) << "no channels";
        QTest::newRow("rate 0") << wav(1, 0, some) << "sample rate 0";
        QTest::newRow("empty data") << wav(1, 48000, {}) << "no samples";
        // One sample with two channels is less than a whole frame, so zero frames remain.
        QTest::newRow("half a stereo frame") << wav(2, 48000, {7}) << "no samples";
        QTest::newRow("8-bit") << wav(1, 48000, some, 8) << "not 16-bit PCM (format 1, 8 bits)";
        QTest::newRow("float") << wav(1, 48000, some, 32, 3) << "not 16-bit PCM (format 3, 32 bits)";
        // 800 samples at 1 Hz last 800 s, which would be 38.4 million samples at 48 kHz, over the
        // ten-minute limit.
        QTest::newRow("rate 1 blows up") << wav(1, 1, std::vector<qint16>(800, 0)) << "longer than ten minutes at 48 kHz";
        // The file ends right after the LIST chunk.
        QByteArray noData = good.left(good.indexOf("data"));
        QTest::newRow("no data chunk") << noData << "no \"data\" chunk";
        // Explicit length because the literal holds zero bytes: a 12-byte header with no chunks.
        QByteArray noFmt("RIFF\x04\0\0\0WAVE", 12);
        QTest::newRow("no fmt chunk") << noFmt << "no \"fmt \" chunk";
    }
    void testWavRefusals()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        const TestWav w = parseTestWav(file);
        // A refused file also has no samples.
        QVERIFY(!w.ok());
        QCOMPARE(w.error, error);
        QVERIFY(w.samples.empty());
    }

    void testWavMono48k()
    {
        // Samples are scaled by 1/32768: 16384 gives 0.5 and -32768 gives exactly -1.0. 48 kHz
        // mono keeps its sample count.
        const TestWav w = parseTestWav(wav(1, 48000, {0, 16384, -32768, 32767}));
        QVERIFY2(w.ok(), qPrintable(w.error));
        QCOMPARE(w.samples.size(), std::size_t(4));
        QCOMPARE(w.samples[1], 0.5f);
        QCOMPARE(w.samples[2], -1.0f);
    }

    void channelsAreAveraged()
    {
        // Frame (16384, 0) averages to 8192, that is 0.25; frame (-16384, -16384) gives -0.5.
        const TestWav w = parseTestWav(wav(2, 48000, {16384, 0, -16384, -16384}));
        QVERIFY(w.ok());
        QCOMPARE(w.samples.size(), std::size_t(2));
        QCOMPARE(w.samples[0], 0.25f);
        QCOMPARE(w.samples[1], -0.5f);
    }

    void resampledToneKeepsItsPitch_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("44.1 kHz stereo") << 44100 << 2;
        QTest::newRow("22.05 kHz stereo") << 22050 << 2;
        QTest::newRow("16 kHz mono") << 16000 << 1;
        QTest::newRow("96 kHz mono") << 96000 << 1;
    }
    void resampledToneKeepsItsPitch()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        // rate frames at rate Hz make one second, which should come out as about 48000 samples.
        std::vector<qint16> samples = stereoTone(rate, 1000.0, rate); // one second
        if (channels == 1) {
            std::vector<qint16> mono;
            // Mono keeps the left channel, the even indices.
            for (std::size_t i = 0; i < samples.size(); i += 2)
                mono.push_back(samples[i]);
            samples = mono;
        }
        const TestWav w = parseTestWav(wav(channels, rate, samples));
        QVERIFY2(w.ok(), qPrintable(w.error));
        // The count may be off by one input sample's span plus one: at 44.1 kHz about 2.09 output
        // samples.
        QVERIFY(std::abs(double(w.samples.size()) - 48000.0) <= 48000.0 / rate + 1);
        const double f = zeroCrossingFrequency(w.samples.data(), int(w.samples.size()));
        QVERIFY2(std::abs(f - 1000.0) <= 20.0, qPrintable(QString::number(f)));
        QVERIFY(toneShare(w.samples.data(), 48000, 1000.0) > 0.95);
    }

    // For n data bytes the header is 44 bytes: RIFF size n + 36 (96036), PCM format 1, mono, 48000
    // Hz, byte rate 96000, block align 2, 16 bits and data size n.
    void mixFileHeader()
    {
        const QByteArray h = pcmWavHeader(96000);
        QCOMPARE(h.size(), 44);
        QCOMPARE(h.left(4), QByteArray("RIFF"));
        QCOMPARE(qFromLittleEndian<quint32>(h.constData() + 4), 96036u);
        QCOMPARE(h.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(qFromLittleEndian<quint32>(h.constData() + 16), 16u);
        QCOMPARE(qFromLittleEndian<quint16>(h.constData() + 20), quint16(1));
        QCOMPARE(qFromLittleEndian<quint16>(h.constData() + 22), quint16(1));
        QCOMPARE(qFromLittleEndian<quint32>(h.constData() + 24), 48000u);
        QCOMPARE(qFromLittleEndian<quint32>(h.constData() + 28), 96000u);
        QCOMPARE(qFromLittleEndian<quint16>(h.constData() + 32), quint16(2));
        QCOMPARE(qFromLittleEndian<quint16>(h.constData() + 34), quint16(16));
        QCOMPARE(h.mid(36, 4), QByteArray("data"));
        QCOMPARE(qFromLittleEndian<quint32>(h.constData() + 40), 96000u);
        // And the reader takes what the writer wrote.
        QByteArray file = pcmWavHeader(4);
        // Two little-endian samples, 0x4000 (16384) and 0xC000 (-16384), read back as 0.5 and
        // -0.5.
        file.append(QByteArray("\x00\x40\x00\xc0", 4));
        const TestWav w = parseTestWav(file);
        QVERIFY(w.ok());
        QCOMPARE(w.samples[0], 0.5f);
        QCOMPARE(w.samples[1], -0.5f);
    }
};

QTEST_GUILESS_MAIN(TestVoiceFormats)
#include "tst_voice_formats.moc"
