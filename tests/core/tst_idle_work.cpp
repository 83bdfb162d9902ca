// SPDX-License-Identifier: MIT
// Work done one piece per idle turn: in order, and what is posted meanwhile runs between the
// pieces instead of after all of them.
#include "core/idle_work.h"

#include <QStringList>
#include <QTest>

using namespace kq;

class TestIdleWork : public QObject
{
    Q_OBJECT
private slots:
    void piecesGiveWayToPostedWork()
    {
        IdleWork work;
        QStringList log;
        for (int i = 1; i <= 3; ++i) {
            work.add([&log, i] {
                log << QStringLiteral("piece %1").arg(i);
                // A message that arrives while the piece runs.
                QTimer::singleShot(0, [&log, i] { log << QStringLiteral("posted %1").arg(i); });
            });
        }
        QVERIFY(log.isEmpty());
        work.start();
        QTRY_VERIFY(work.empty() && log.size() == 6);
        QCOMPARE(log, (QStringList{"piece 1", "posted 1", "piece 2", "posted 2", "piece 3", "posted 3"}));
    }

    void runAllRunsTheRestNowAndStops()
    {
        IdleWork work;
        QStringList log;
        work.add([&log] { log << QStringLiteral("a"); });
        work.add([&log] { log << QStringLiteral("b"); });
        work.start();
        work.runAll();
        QCOMPARE(log, (QStringList{"a", "b"}));
        QVERIFY(work.empty());
        // Nothing runs twice once the loop turns.
        QTest::qWait(20);
        QCOMPARE(log.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestIdleWork)
#include "tst_idle_work.moc"
