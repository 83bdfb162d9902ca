// SPDX-License-Identifier: MIT
// Replays the fuzz seeds (every catalogue example) and the inputs that once broke a parser
// through the fuzz targets' body, so that any compiler's build checks them.
#include "catalogue_fuzz_body.h"
#include "path_fuzz_body.h"
#include "status_fuzz_body.h"
#include "turn_fuzz_body.h"

#include <QDir>
#include <QFile>
#include <QTest>

// Four pairs of data-driven slots, one pair per target body: the _data slot lists the files of a
// seed folder and a regression folder, and the test slot feeds each file's bytes to the body, so a
// false return fails that row.
class TestFuzzCorpus : public QObject
{
    Q_OBJECT

private slots:
    void catalogueInputs_data()
    {
        QTest::addColumn<QString>("path");
        int files = 0;
        // Both folder paths come from build-time macros used here as C strings.
        for (const char* dir : {KQ_FUZZ_SEEDS, KQ_FUZZ_REGRESSIONS}) {
            const QDir folder(QString::fromUtf8(dir));
            // Only regular files are taken, sorted by name, so the row order is the same on every
            // run.
            for (const QFileInfo& file : folder.entryInfoList(QDir::Files, QDir::Name)) {
                // The folder's own name prefixes the row, so a seed and a regression with the same
                // file name still get distinct rows.
                QTest::newRow(qPrintable(folder.dirName() + u'/' + file.fileName())) << file.filePath();
                ++files;
            }
        }
        // Aborts the run outright: with wrong folder paths the test would otherwise pass with zero
        // rows.
        if (files == 0)
            qFatal("no fuzz inputs found");
    }
    void catalogueInputs()
    {
        QFETCH(QString, path);
        QFile file(path);
        // An unreadable file fails its row instead of feeding empty input.
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The bytes go in as a pointer and a size, the same shape the libFuzzer entry point passes
        // to the body.
        QVERIFY(kq::fuzz::feedCatalogueInput(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                             static_cast<std::size_t>(bytes.size())));
    }

    // Same scheme as the catalogue inputs, for TURN datagrams from their own two folders.
    void turnInputs_data()
    {
        QTest::addColumn<QString>("path");
        int files = 0;
        for (const char* dir : {KQ_FUZZ_TURN_SEEDS, KQ_FUZZ_TURN_REGRESSIONS}) {
            const QDir folder(QString::fromUtf8(dir));
            for (const QFileInfo& file : folder.entryInfoList(QDir::Files, QDir::Name)) {
                QTest::newRow(qPrintable(folder.dirName() + u'/' + file.fileName())) << file.filePath();
                ++files;
            }
        }
        if (files == 0)
            qFatal("no TURN fuzz inputs found");
    }
    void turnInputs()
    {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(kq::fuzz::feedTurnDatagram(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                           static_cast<std::size_t>(bytes.size())));
    }

    // Same scheme, for direct-path datagrams.
    void pathInputs_data()
    {
        QTest::addColumn<QString>("path");
        int files = 0;
        for (const char* dir : {KQ_FUZZ_PATH_SEEDS, KQ_FUZZ_PATH_REGRESSIONS}) {
            const QDir folder(QString::fromUtf8(dir));
            for (const QFileInfo& file : folder.entryInfoList(QDir::Files, QDir::Name)) {
                QTest::newRow(qPrintable(folder.dirName() + u'/' + file.fileName())) << file.filePath();
                ++files;
            }
        }
        if (files == 0)
            qFatal("no direct-path fuzz inputs found");
    }
    void pathInputs()
    {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(kq::fuzz::feedPathDatagram(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                           static_cast<std::size_t>(bytes.size())));
    }

    // Same scheme, for status files.
    void statusInputs_data()
    {
        QTest::addColumn<QString>("path");
        int files = 0;
        for (const char* dir : {KQ_FUZZ_STATUS_SEEDS, KQ_FUZZ_STATUS_REGRESSIONS}) {
            const QDir folder(QString::fromUtf8(dir));
            for (const QFileInfo& file : folder.entryInfoList(QDir::Files, QDir::Name)) {
                QTest::newRow(qPrintable(folder.dirName() + u'/' + file.fileName())) << file.filePath();
                ++files;
            }
        }
        if (files == 0)
            qFatal("no status-file fuzz inputs found");
    }
    void statusInputs()
    {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(kq::fuzz::feedStatusFile(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                         static_cast<std::size_t>(bytes.size())));
    }
};

// Builds main() with a QCoreApplication, since none of the tests needs a GUI.
QTEST_GUILESS_MAIN(TestFuzzCorpus)
#include "tst_fuzz_corpus.moc"
