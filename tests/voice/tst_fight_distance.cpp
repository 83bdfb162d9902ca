// SPDX-License-Identifier: MIT
// Proximity voice: the game's fight distance block read by the counter protocol, the gain it
// gives, and the stand-in game publishing the block on a script.
#include "voice/fight_distance.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace kq::voice;

namespace {

// A process id that no game has: the block names are per process id.
qint64 freshPid()
{
    // Three billion plus a random offset below one million; the block name is built from this id,
    // so each test gets a block of its own.
    return 3000000000LL + QRandomGenerator::global()->bounded(1000000);
}

// Creates and owns a block of kFightDistBytes under the name for its random pid, failing the test
// if that fails; writer() wraps the block's writable memory afresh on each call.
struct GameBlock
{
    kq::platform::SharedBlock block;
    qint64 pid = freshPid();
    GameBlock() { QVERIFY(block.create(fightDistBlockName(pid).toStdString(), kFightDistBytes)); }
    FightDistWriter writer() { return FightDistWriter(block.writableData()); }
};

} // namespace

class TestFightDistance : public QObject
{
    Q_OBJECT

private slots:
    // The rows pin the gain curve: 1.1 up to 1300 and for negative distances, 0.6 at 2400 (halfway
    // between 1300 and 3500, as 0.6 is halfway between 1.1 and 0.1), and 0.1 from 3500 on.
    void gainForDistance_data()
    {
        QTest::addColumn<double>("distance");
        QTest::addColumn<double>("gain");
        QTest::newRow("touching") << 0.0 << 1.1;
        QTest::newRow("close") << 1300.0 << 1.1;
        QTest::newRow("midway") << 2400.0 << 0.6;
        QTest::newRow("far") << 3500.0 << 0.1;
        QTest::newRow("beyond") << 9000.0 << 0.1;
        QTest::newRow("negative") << -50.0 << 1.1;
    }
    void gainForDistance()
    {
        QFETCH(double, distance);
        QFETCH(double, gain);
        // A tolerance instead of QCOMPARE, because the gain is computed in floating point.
        QVERIFY(std::abs(proximityGainForDistance(distance) - gain) < 1e-9);
    }

    void blockName()
    {
        // The Windows-style name carries the process id after a "Local\" prefix, which the POSIX
        // name turns into a leading slash.
        QCOMPARE(fightDistBlockName(4242), QStringLiteral("Local\\KQFightDist_4242"));
        QCOMPARE(kq::platform::sharedBlockPosixName("Local\\KQFightDist_4242"), std::string("/KQFightDist_4242"));
        // Without the prefix, a slash is still put in front and both kinds of separator inside
        // become underscores.
        QCOMPARE(kq::platform::sharedBlockPosixName("a/b\\c"), std::string("/a_b_c"));
    }

    // Only a valid fight at 2400 changes the gain; every damaged or absent state must give the
    // neutral 1.0.
    void readerCases_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<double>("gain");
        QTest::newRow("fight at 2400") << "fight" << 0.6;
        QTest::newRow("no fight") << "nofight" << 1.0;
        QTest::newRow("wrong magic") << "magic" << 1.0;
        QTest::newRow("version 2") << "version" << 1.0;
        QTest::newRow("game died mid-write") << "torn" << 1.0;
        QTest::newRow("distance not a number") << "nan" << 1.0;
        QTest::newRow("infinite distance") << "inf" << 1.0;
    }
    void readerCases()
    {
        QFETCH(QString, state);
        QFETCH(double, gain);
        GameBlock game;
        FightDistWriter w = game.writer();
        // Version 2 is written only for the "version" row, and the false flag (wrong magic) only
        // for the "magic" row.
        w.initialise(state == QLatin1String("version") ? 2 : kFightDistVersion, state != QLatin1String("magic"));
        float distance = 2400;
        if (state == QLatin1String("nan"))
            distance = std::numeric_limits<float>::quiet_NaN();
        else if (state == QLatin1String("inf"))
            distance = std::numeric_limits<float>::infinity();
        w.publish(state != QLatin1String("nofight"), distance);
        // Starts a write that is never finished, leaving the block as a game dying mid-update
        // would.
        if (state == QLatin1String("torn"))
            w.beginWriteAndStop();
        qint64 now = 0;
        // The reader asks this callback for the time; capturing `now` by reference lets a test
        // move the clock without waiting.
        FightDistanceReader reader([&now] { return now; });
        QVERIFY(std::abs(reader.gainForGame(game.pid) - gain) < 1e-6);
    }

    void frozenFrameCounter()
    {
        GameBlock game;
        FightDistWriter w = game.writer();
        w.initialise();
        w.publish(true, 3500);
        qint64 now = 1000;
        FightDistanceReader reader([&now] { return now; });
        QCOMPARE(reader.gainForGame(game.pid), 0.1 + 0.0);
        // Exactly 500 ms without a new frame still counts as running.
        now += 500;
        QVERIFY(std::abs(reader.gainForGame(game.pid) - 0.1) < 1e-9);
        now += 1;
        // One millisecond later the reader treats the game as stalled, and a single frame advance
        // brings 0.1 back at once.
        QCOMPARE(reader.gainForGame(game.pid), 1.0); // stalled for more than 500 ms
        w.advanceFrame();
        QVERIFY(std::abs(reader.gainForGame(game.pid) - 0.1) < 1e-9);
    }

    void missingBlockAndNewProcess()
    {
        qint64 now = 0;
        FightDistanceReader reader([&now] { return now; });
        const qint64 laterPid = freshPid();
        // An id with no block yet, and pid 0, both give 1.0 rather than an error.
        QCOMPARE(reader.gainForGame(laterPid), 1.0);
        QCOMPARE(reader.gainForGame(0), 1.0);
        // The game makes its block later: it is found then.
        kq::platform::SharedBlock late;
        QVERIFY(late.create(fightDistBlockName(laterPid).toStdString(), kFightDistBytes));
        FightDistWriter(late.writableData()).initialise();
        FightDistWriter(late.writableData()).publish(true, 1000);
        // The earlier miss is not remembered: the block created afterwards is opened on the next
        // call, and distance 1000 gives 1.1.
        QCOMPARE(reader.gainForGame(laterPid), 1.1);
        // Another game process: the old view goes, the new block is read.
        GameBlock next;
        next.writer().initialise();
        next.writer().publish(true, 2400);
        QVERIFY(std::abs(reader.gainForGame(next.pid) - 0.6) < 1e-6);
        // A block that is too small is not taken.
        kq::platform::SharedBlock small;
        const qint64 smallPid = freshPid();
        // A 12-byte block under a valid name is refused and gives 1.0.
        QVERIFY(small.create(fightDistBlockName(smallPid).toStdString(), 12));
        QCOMPARE(reader.gainForGame(smallPid), 1.0);
    }

    void neverATornPair()
    {
        // A writer flips between two states as fast as it can; every accepted read is one of them.
        GameBlock game;
        game.writer().initialise();
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            FightDistWriter w = game.writer();
            bool near = false;
            while (!stop.load(std::memory_order_relaxed)) {
                // The writer alternates a fight at 1000 with no fight at 3000; yield lets the
                // reading loop interleave with it.
                w.publish(near, near ? 1000.0f : 3000.0f);
                near = !near;
                std::this_thread::yield();
            }
        });
        int ok = 0;
        for (int i = 0; i < 200000; ++i) {
            // Snapshots the reader rejects, such as ones caught mid-write, are skipped; only Ok
            // ones are checked.
            const FightDistSnapshot s = readFightDistBlock(game.block.data());
            if (s.result != FightDistSnapshot::Result::Ok)
                continue;
            ++ok;
            // A fight snapshot must carry 1000 and a no-fight one 3000 or 0; the writer is stopped
            // and joined before QFAIL returns, because destroying a joinable std::thread calls
            // std::terminate.
            if (s.fight ? s.distance != 1000.0f : s.distance != 3000.0f && s.distance != 0.0f) {
                stop = true;
                writer.join();
                QFAIL(qPrintable(QStringLiteral("torn read: fight %1 distance %2").arg(s.fight).arg(s.distance)));
            }
        }
        stop = true;
        writer.join();
        qInfo("%d of 200000 reads accepted while the game wrote", ok);
        // With the writer stopped, the last whole publish must read as Ok.
        QCOMPARE(readFightDistBlock(game.block.data()).result, FightDistSnapshot::Result::Ok);
    }

    void standinPublishesOnAScript()
    {
        QTemporaryDir dir;
        QProcess game;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Script of time-in-ms:step pairs, one every 1500 ms; the waits below follow it in order.
        env.insert(QStringLiteral("KQ_STANDIN_FIGHT_DIST"),
                   QStringLiteral("0:1000,1500:2400,3000:freeze,4500:run,6000:magic,7500:rightmagic,9000:torn,"
                                  "10500:3500,12000:nan,13500:nofight"));
        env.insert(QStringLiteral("KQ_NET_DUMP_DIR"), dir.path());
        game.setProcessEnvironment(env);
        game.setWorkingDirectory(dir.path());
        game.start(QStringLiteral(KQ_STANDIN_PATH), {QStringLiteral("--log_file=") + dir.filePath(QStringLiteral("torvak.log"))});
        QVERIFY(game.waitForStarted());
        // No clock is given, so this reader runs on real time and can see the frozen counter.
        FightDistanceReader reader;
        // Polls every 20 ms until the gain matches within 1e-6, and on timeout warns with the last
        // gain seen.
        const auto waitFor = [&](double wanted, int withinMs) {
            QDeadlineTimer deadline(withinMs);
            double gain = -1;
            while (!deadline.hasExpired()) {
                gain = reader.gainForGame(game.processId());
                if (std::abs(gain - wanted) < 1e-6)
                    return true;
                QTest::qWait(20);
            }
            qWarning("gain %f, wanted %f", gain, wanted);
            return false;
        };
        // Each step holds for 1.5 s; the waits allow for a slow machine.
        QVERIFY(waitFor(1.1, 5000));
        QVERIFY(waitFor(0.6, 5000));
        QVERIFY(waitFor(1.0, 5000)); // frozen frame counter
        QVERIFY(waitFor(0.6, 5000)); // running again
        QVERIFY(waitFor(1.0, 5000)); // wrong magic
        // "rightmagic" restores the block and the earlier 2400 again gives 0.6.
        QVERIFY(waitFor(0.6, 5000));
        QVERIFY(waitFor(1.0, 5000)); // torn
        // The 3500 step gives 0.1; the last "nofight" step is not waited for.
        QVERIFY(waitFor(0.1, 5000)); // a whole write again
        QVERIFY(waitFor(1.0, 5000)); // not a number
        // Read before the kill, since QProcess reports 0 as the process id once the process is no
        // longer running.
        const qint64 pid = game.processId();
        game.kill();
        game.waitForFinished();
        reader.close();
        // A killed game leaves its block behind; take the name back.
        kq::platform::SharedBlock leftover;
        // Creating and closing a block under the dead game's name takes back the name it left; a
        // failed create is tolerated.
        if (leftover.create(fightDistBlockName(pid).toStdString(), kFightDistBytes))
            leftover.close();
        QFile log(dir.filePath(QStringLiteral("torvak.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("fight distance: publishing Local\\KQFightDist_"));
    }

    void standinWithoutScriptPublishesNothing()
    {
        QTemporaryDir dir;
        QProcess game;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KQ_STANDIN_FIGHT_DIST"));
        env.insert(QStringLiteral("KQ_NET_DUMP_DIR"), dir.path());
        env.insert(QStringLiteral("KQ_STANDIN_EXIT_AFTER_MS"), QStringLiteral("3000"));
        game.setProcessEnvironment(env);
        game.setWorkingDirectory(dir.path());
        game.start(QStringLiteral(KQ_STANDIN_PATH), {});
        QVERIFY(game.waitForStarted());
        QTest::qWait(300);
        kq::platform::SharedBlock block;
        // Opening the block for this pid must fail.
        QVERIFY(!block.openReadOnly(fightDistBlockName(game.processId()).toStdString(), kFightDistBytes));
        game.kill();
        game.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestFightDistance)
#include "tst_fight_distance.moc"
