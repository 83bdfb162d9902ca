// SPDX-License-Identifier: MIT
// Replays the voice fuzz target's seeds and the inputs that once broke it through its body, so
// that every build checks them.
#include "voice_fuzz_body.h"

#include <QDir>
#include <QFile>
#include <QTest>

class TestVoiceFuzzCorpus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // KQ_WRITE_VOICE_SEEDS=folder writes the seeds there, as a start corpus for the fuzzer.
        const QString out = qEnvironmentVariable("KQ_WRITE_VOICE_SEEDS");
        if (out.isEmpty())
            return;
        int index = 0;
        for (const QByteArray& seed : kq::fuzz::voiceSeeds()) {
            QFile f(QDir(out).filePath(QStringLiteral("seed_%1").arg(++index)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(seed);
        }
    }

    void voiceInputs_data()
    {
        QTest::addColumn<QByteArray>("input");
        int index = 0;
        for (const QByteArray& seed : kq::fuzz::voiceSeeds())
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(++index))) << seed;
        const QDir folder(QStringLiteral(KQ_FUZZ_VOICE_REGRESSIONS));
        for (const QFileInfo& file : folder.entryInfoList(QDir::Files, QDir::Name)) {
            QFile f(file.filePath());
            if (!f.open(QIODevice::ReadOnly))
                qFatal("cannot read %s", qPrintable(file.filePath()));
            QTest::newRow(qPrintable(QStringLiteral("regressions/") + file.fileName())) << f.readAll();
        }
    }
    void voiceInputs()
    {
        QFETCH(QByteArray, input);
        QVERIFY(kq::fuzz::feedVoiceInput(reinterpret_cast<const std::uint8_t*>(input.constData()),
                                         static_cast<std::size_t>(input.size())));
    }
};

QTEST_GUILESS_MAIN(TestVoiceFuzzCorpus)
#include "tst_voice_fuzz_corpus.moc"
