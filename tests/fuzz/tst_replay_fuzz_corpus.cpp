// SPDX-License-Identifier: MIT
// The replay fuzz target's seeds and regressions through its body, in every build.
#include "replay_fuzz_body.h"

#include <QDir>
#include <QFile>
#include <QTest>

// Lists the replay target's seed and regression files and feeds each file to its body; a false
// return fails the row.
class ReplayFuzzCorpus : public QObject
{
    Q_OBJECT
private slots:
    void inputs_data()
    {
        QTest::addColumn<QString>("path");
        int found = 0;
        for (const char* dir : {KQ_FUZZ_REPLAY_SEEDS, KQ_FUZZ_REPLAY_REGRESSIONS}) {
            const QDir d(QString::fromUtf8(dir));
            for (const QString& name : d.entryList(QDir::Files, QDir::Name)) {
                // Rows are named by file name alone, so a seed and a regression that share a name
                // give two rows with the same name.
                QTest::newRow(qPrintable(name)) << d.filePath(name);
                ++found;
            }
        }
        // With no inputs, a wrong folder path would otherwise pass silently.
        if (found == 0)
            qFatal("no replay fuzz inputs found");
    }
    void inputs()
    {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(kq::fuzz::feedReplayFile(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                         static_cast<std::size_t>(bytes.size())));
    }
};

QTEST_GUILESS_MAIN(ReplayFuzzCorpus)
#include "tst_replay_fuzz_corpus.moc"
