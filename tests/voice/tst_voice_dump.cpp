// SPDX-License-Identifier: MIT
// The Ogg Opus dump of the sent stream, checked by an outside decoder: opus-tools' opusdec
// decodes it and the 1 kHz tone that went in comes out.
#include "simulated_audio.h"
#include "tone_analysis.h"
#include "voice/test_outputs.h"
#include "voice/test_wav.h"
#include "voice/voice_engine.h"
#include "voice_harness.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cmath>

using namespace kq::voice;
using namespace kq::voice::test;

namespace {

// Builds a mono 16-bit WAV of a sine tone at 48 kHz: 48 samples per millisecond, each scaled by
// 32767 and written little-endian after the 44-byte header. For example, 2000 ms gives 96000
// samples and 192000 data bytes.
QByteArray toneWav(int ms)
{
    const int count = 48 * ms;
    QByteArray file = pcmWavHeader(quint32(count * 2));
    file.resize(44 + count * 2);
    for (int i = 0; i < count; ++i)
        qToLittleEndian<qint16>(qint16(std::lround(sineAt(i) * 32767)), file.data() + 44 + 2 * i);
    return file;
}

// One Ogg page as read from its header: the header-type flags, the granule position, the page
// sequence number, and the page body that follows the segment table.
struct OggPage
{
    quint8 flags;
    qint64 granule;
    quint32 sequence;
    QByteArray body;
};

// Splits an Ogg stream into pages, checking each page's checksum.
QList<OggPage> oggPages(const QByteArray& stream, bool* checksumsOk)
{
    QList<OggPage> pages;
    *checksumsOk = true;
    // Walks the stream page by page and stops at the first spot that lacks 27 header bytes or the
    // "OggS" capture pattern.
    qsizetype at = 0;
    while (at + 27 <= stream.size() && stream.mid(at, 4) == "OggS") {
        // The segment count sits at offset 26, and the body length is the sum of that many lacing
        // bytes that follow it.
        const int segments = quint8(stream[at + 26]);
        qsizetype bodySize = 0;
        for (int i = 0; i < segments; ++i)
            bodySize += quint8(stream[at + 27 + i]);
        const qsizetype pageSize = 27 + segments + bodySize;
        QByteArray page = stream.mid(at, pageSize);
        const quint32 stored = qFromLittleEndian<quint32>(page.constData() + 22);
        // Under the Ogg standard the CRC is computed over the whole page with its own checksum
        // field (bytes 22 to 25) set to zero, so the field is cleared before the sum is
        // recomputed.
        std::fill(page.begin() + 22, page.begin() + 26, '\0');
        if (oggCrc(page) != stored)
            *checksumsOk = false;
        // Flags are at offset 5, the 64-bit granule at 6, and the sequence number at 18.
        pages.append({quint8(page[5]), qFromLittleEndian<qint64>(page.constData() + 6),
                      qFromLittleEndian<quint32>(page.constData() + 18), page.mid(27 + segments)});
        at += pageSize;
    }
    return pages;
}

} // namespace

class TestVoiceDump : public QObject
{
    Q_OBJECT

private slots:
    void outsideDecoderHearsTheTone()
    {
        const QString opusdec = QStandardPaths::findExecutable(QStringLiteral("opusdec"));
        // The test fails rather than skips when the decoder is not installed.
        QVERIFY2(!opusdec.isEmpty(), "opusdec (Debian package opus-tools) is needed: scripts/deps.sh installs it");
        QTemporaryDir dir;
        VoiceTestSwitches s;
        s.input = dir.filePath(QStringLiteral("tone.wav"));
        s.dump = dir.filePath(QStringLiteral("sent.opus"));
        s.output = dir.filePath(QStringLiteral("mix.wav"));
        // With noPlay set and an output file given, the engine writes its mix to that file instead
        // of opening speakers.
        s.noPlay = true;
        {
            QFile f(s.input);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(toneWav(2000));
        }
        SimulatedAudio audio;
        qint64 now = 0;
        VoiceEngineOptions o = simulatedOptions(audio, &now);
        o.switches = s;
        VoiceEngine engine(std::move(o));
        QString text;
        QVERIFY(engine.start(VoiceConfig{}, [](const QByteArray&) {}, text)); // push-to-talk: the file's first pass
        // 3000 ms in 5 ms steps is 600 worker ticks, more than the 2 s of the file, so the whole
        // first pass gets sent.
        for (; now < 3000; now += 5)
            engine.runWorkerOnce();
        engine.stop();
        // 2000 ms of tone in frames of 40 ms gives 50 packets.
        QCOMPARE(engine.packetsSent(), 50);

        QFile dump(s.dump);
        QVERIFY(dump.open(QIODevice::ReadOnly));
        bool checksumsOk = false;
        const QList<OggPage> pages = oggPages(dump.readAll(), &checksumsOk);
        QVERIFY(checksumsOk);
        // The OpusHead and OpusTags pages come first, then one page for each of the 50 packets.
        QCOMPARE(pages.size(), 2 + 50);
        QVERIFY(pages.first().body.startsWith("OpusHead"));
        // In Ogg, flag 0x02 marks the beginning of the stream and 0x04 marks its end.
        QCOMPARE(pages.first().flags, quint8(0x02));
        QVERIFY(pages[1].body.startsWith("OpusTags"));
        QCOMPARE(pages.last().flags, quint8(0x04));
        // 50 packets of 1920 samples each is 96000 samples, which is 2 s at 48 kHz.
        QCOMPARE(pages.last().granule, qint64(50 * 1920));
        // Page sequence numbers run from 0 with no gaps, headers included.
        for (int i = 0; i < pages.size(); ++i)
            QCOMPARE(pages[i].sequence, quint32(i));

        const QString decoded = dir.filePath(QStringLiteral("decoded.wav"));
        QProcess dec;
        // Forces 48 kHz output so the sample counts below are in the rate the tone was made at.
        dec.start(opusdec, {QStringLiteral("--quiet"), QStringLiteral("--rate"), QStringLiteral("48000"), s.dump, decoded});
        QVERIFY(dec.waitForFinished(60000));
        QVERIFY2(dec.exitStatus() == QProcess::NormalExit && dec.exitCode() == 0, dec.readAllStandardError().constData());
        QFile out(decoded);
        QVERIFY(out.open(QIODevice::ReadOnly));
        const TestWav wav = parseTestWav(out.readAll());
        QVERIFY2(wav.ok(), qPrintable(wav.error));
        // All of the 2 s that were sent, less the encoder's look-ahead.
        QVERIFY(std::abs(double(wav.samples.size()) - 96000.0) < 1920);
        // Analyses one second of audio that starts 0.5 s in, which keeps clear of the start of the
        // stream.
        const float* middle = wav.samples.data() + 24000;
        QVERIFY(std::abs(zeroCrossingFrequency(middle, 48000) - 1000.0) <= 5.0);
        QVERIFY(toneShare(middle, 48000, 1000.0) > 0.95);
        // Checks the level as well as the pitch, so a faint tone does not pass.
        QVERIFY(rms(middle, 48000) > 0.3);
    }
};

QTEST_GUILESS_MAIN(TestVoiceDump)
#include "tst_voice_dump.moc"
