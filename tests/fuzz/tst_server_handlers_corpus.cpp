// SPDX-License-Identifier: MIT
// Replays the server handlers' fuzz inputs in every build: each catalogue example in each of the
// target's starting states (fresh, greeted, guest, account), and the inputs kept as regressions.
#include "server_handlers_fuzz_body.h"

#include <QDir>
#include <QFile>
#include <QTest>

class TestServerHandlersCorpus : public QObject
{
    Q_OBJECT

private slots:
    // Rows carry the input bytes rather than paths, because each seed gets a mode byte put in
    // front of it.
    void inputs_data()
    {
        QTest::addColumn<QByteArray>("input");
        int files = 0;
        const QDir seeds(QString::fromUtf8(KQ_FUZZ_SEEDS));
        for (const QFileInfo& file : seeds.entryInfoList(QDir::Files, QDir::Name)) {
            QFile in(file.filePath());
            // An unreadable seed is skipped and not counted.
            if (!in.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = in.readAll();
            // Each seed becomes four rows, one per starting mode 0..3: a seed a.json gives rows
            // a.json/0 to a.json/3, each input being that mode byte followed by the file's
            // content.
            for (char mode = 0; mode < 4; ++mode)
                QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(file.fileName()).arg(int(mode))))
                    << (QByteArray(1, mode) + line);
            ++files;
        }
        const QDir regressions(QString::fromUtf8(KQ_FUZZ_SERVER_REGRESSIONS));
        for (const QFileInfo& file : regressions.entryInfoList(QDir::Files, QDir::Name)) {
            QFile in(file.filePath());
            if (in.open(QIODevice::ReadOnly)) {
                // Regressions are fed exactly as stored, so their first byte already serves as the
                // mode byte.
                QTest::newRow(qPrintable(QStringLiteral("regressions/") + file.fileName())) << in.readAll();
                ++files;
            }
        }
        // Zero inputs means the folder paths are wrong, and the run stops rather than passing
        // empty.
        if (files == 0)
            qFatal("no server fuzz inputs found");
    }
    void inputs()
    {
        QFETCH(QByteArray, input);
        QVERIFY(kq::fuzz::feedServerHandlers(reinterpret_cast<const std::uint8_t*>(input.constData()),
                                             static_cast<std::size_t>(input.size())));
    }
};

QTEST_GUILESS_MAIN(TestServerHandlersCorpus)
#include "tst_server_handlers_corpus.moc"
