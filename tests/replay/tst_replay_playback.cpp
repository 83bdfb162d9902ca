// SPDX-License-Identifier: MIT
// Replay playback: the checks before a start, the files and the watch start it writes, the
// resends and the give-up, and the ends reported through the status file.
#include "replay/replay_file.h"
#include "replay/replay_playback.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace kq;

namespace {
// Header shared by most tests: build b1 matches the buildHash hook, so only anotherBuildWarns gets
// the version warning. Side 2 reaches the start command as replayside=2, and the expected command
// shows params appended right after it, its leading space giving the single separator.
QJsonObject header(const QString& build = QStringLiteral("b1"))
{
    return QJsonObject{{QStringLiteral("version"), QStringLiteral("3.3.9")},
                       {QStringLiteral("build"), build},
                       {QStringLiteral("params"), QStringLiteral(" seed=5 char1=2 char2=4 rounds=3")},
                       {QStringLiteral("side"), 2},
                       {QStringLiteral("winner"), 1}};
}

// Builds the status the game reports; replay stays empty unless a test passes the game's replay
// note, such as a difference or quit.
GameStatus status(const QString& state, const QString& replay = QString())
{
    GameStatus s;
    s.state = state;
    s.replay = replay;
    return s;
}
} // namespace

class ReplayPlaybackTest : public QObject
{
    Q_OBJECT
private:
    // Shared by every test function, so files an earlier test wrote can still be here; refusals
    // removes replay_in.bin for that reason.
    QTemporaryDir m_tmp;
    // Every watch command the playback writes, in order; the resend test counts them and checks
    // they are all the same.
    QStringList m_commands;
    // Reasons handed to restartGame; an empty list means the playback asked for no restart.
    QStringList m_restarts;
    // Fake answers for the busy and parkedReady hooks; refusals changes them after setUp, because
    // setUp resets them.
    bool m_busy = false;
    bool m_ready = true;
    bool m_leftHold = false;
    // -1 means showGame was never called, 1 shown, 0 hidden.
    int m_shown = -1;
    // Mocked clock in milliseconds read through nowMs; only the resend test moves it.
    qint64 m_now = 0;

    // Resets every fake to an idle, parked game and hands the playback hooks that read and record
    // these fields. Call it right after constructing each ReplayPlayback, before changing m_busy
    // or m_ready.
    void setUp(ReplayPlayback& p)
    {
        m_commands.clear();
        m_restarts.clear();
        m_busy = false;
        m_ready = true;
        m_leftHold = false;
        m_shown = -1;
        m_now = 1000;
        PlaybackHooks h;
        h.root = m_tmp.path();
        // Instance 2 puts the run files under runs/online_2, the folder runFile builds its paths
        // from.
        h.instance = 2;
        h.busy = [this] { return m_busy; };
        h.parkedReady = [this] { return m_ready; };
        h.buildHash = [] { return QStringLiteral("b1"); };
        h.writeCommand = [this](const QString& c) { m_commands.append(c); };
        h.leaveHold = [this] { m_leftHold = true; };
        h.restartGame = [this](const QString& r) { m_restarts.append(r); };
        h.showGame = [this](bool shown) { m_shown = shown ? 1 : 0; };
        h.nowMs = [this] { return m_now; };
        p.setHooks(h);
    }
    // Creates the replays folder under the temporary root if needed, writes the bytes there and
    // returns the full path for playReplay.
    QString write(const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(m_tmp.path() + QStringLiteral("/replays"));
        const QString path = m_tmp.path() + QStringLiteral("/replays/") + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    QString runFile(const QString& name) const { return m_tmp.path() + QStringLiteral("/runs/online_2/") + name; }

private slots:
    void startWritesFilesAndTheWatchStart()
    {
        ReplayPlayback p;
        setUp(p);
        // 700 frame records closed by the end record; replay_in.bin must hold exactly these bytes,
        // while the hash blob goes to replay_in.bin.hash.
        const QByteArray frames = QByteArray(700 * kFrameRecordBytes, 'f') + endRecord();
        const QByteArray hashes(32, 'h');
        const QString path = write(QStringLiteral("a.kqr"), encodeReplay(1, header(), frames, hashes));
        QVERIFY(p.playReplay(path));
        QCOMPARE(m_commands.size(), 1);
        // The watch path uses native separators; replay=1 and replayside=2 come from the file,
        // then the header's params follow.
        QCOMPARE(m_commands.first(), QStringLiteral("start watch=%1 replay=1 replayside=2 seed=5 char1=2 char2=4 rounds=3")
                                         .arg(QDir::toNativeSeparators(runFile(QStringLiteral("replay_in.bin")))));
        QFile in(runFile(QStringLiteral("replay_in.bin")));
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(in.readAll(), frames);
        QFile h(runFile(QStringLiteral("replay_in.bin.hash")));
        QVERIFY(h.open(QIODevice::ReadOnly));
        QCOMPARE(h.readAll(), hashes);
        // A successful start also releases the parked game's hold and shows the controls text as a
        // message that is not an error.
        QVERIFY(p.watching() && p.replayPlaying() && m_leftHold);
        QCOMPARE(p.message(), ReplayPlayback::controlsText());
        QVERIFY(!p.messageIsError());

        // A second replay while one plays is refused.
        QVERIFY(!p.playReplay(path));
        QCOMPARE(m_commands.size(), 1);

        // The game takes it, shows the fight, and comes back to its hold.
        p.onStatus(status(QStringLiteral("loading")));
        // Loading marks the start as taken but does not show the game yet, so m_shown stays -1
        // until the fight.
        QVERIFY(p.watchTaken());
        QCOMPARE(m_shown, -1);
        p.onStatus(status(QStringLiteral("fight")));
        QCOMPARE(m_shown, 1);
        // A non-empty replay note during the fight sets replayDiffers; the later ready turns it
        // into an error message.
        p.onStatus(status(QStringLiteral("fight"), QStringLiteral("frame 10 differs")));
        QVERIFY(p.replayDiffers());
        // Back at ready after the fight, playback ends and hides the game, and, unlike the viewer
        // quitting, asks for no restart.
        p.onStatus(status(QStringLiteral("ready")));
        QVERIFY(!p.watching() && !p.replayPlaying());
        QCOMPARE(m_shown, 0);
        QVERIFY(p.message().startsWith(QStringLiteral("Replay finished. It played differently")));
        QVERIFY(p.messageIsError());
        QVERIFY(m_restarts.isEmpty());
    }

    void anotherBuildWarns()
    {
        ReplayPlayback p;
        setUp(p);
        QJsonObject h = header(QStringLiteral("other"));
        // The build differs from the hook's b1, so the recorded version is shown ahead of the
        // controls; the line break is dropped while the rest of the text, <b> included, is kept.
        h.insert(QStringLiteral("version"), QStringLiteral("3.1.0\n<b>"));
        const QString path = write(QStringLiteral("b.kqr"), encodeReplay(1, h, endRecord(), {}));
        QVERIFY(p.playReplay(path));
        QCOMPARE(p.message(), QStringLiteral("Recorded with version 3.1.0<b> - it may play differently. ") +
                                  ReplayPlayback::controlsText());
    }

    // Each row leaves the game idle and parked unless it tests those checks; all file problems
    // share the damaged message.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("message");
        const QByteArray good = encodeReplay(1, header(), endRecord(), {});
        const QString damaged = QStringLiteral("This replay file is damaged.");
        // A busy game is refused before the file matters, even though the file is valid.
        QTest::newRow("busy") << good << true << true
                              << QStringLiteral("A replay can start when you are not in a match, a search, a lobby or practice.");
        // Idle but not yet parked is a separate refusal with its own message.
        QTest::newRow("not parked") << good << false << false
                                    << QStringLiteral("The game is still starting - try again in a moment.");
        QJsonObject noParams = header();
        noParams.remove(QStringLiteral("params"));
        // A missing params field, params carrying a line break, and params with a key such as
        // specout are each refused as damaged, so none of it reaches a watch command.
        QTest::newRow("no params") << encodeReplay(1, noParams, endRecord(), {}) << false << true << damaged;
        QJsonObject hostile = header();
        hostile.insert(QStringLiteral("params"), QStringLiteral(" seed=5\nquit"));
        QTest::newRow("line in params") << encodeReplay(1, hostile, endRecord(), {}) << false << true << damaged;
        hostile.insert(QStringLiteral("params"), QStringLiteral(" seed=5 specout=/home/x/.bashrc"));
        QTest::newRow("injected key") << encodeReplay(1, hostile, endRecord(), {}) << false << true << damaged;
        QJsonObject badJoin = header();
        badJoin.insert(QStringLiteral("join"), QStringLiteral("1 quit"));
        // A version 2 replay whose join is not a plain number is refused too.
        QTest::newRow("bad join") << encodeReplay(2, badJoin, endRecord(), {}) << false << true << damaged;
        QByteArray giant = encodeReplay(1, header(), endRecord(), {});
        // The frames blob's claimed size becomes 4 GiB - 1.
        const int at = 12 + int(qFromBigEndian<quint32>(giant.constData() + 8)) + 4;
        giant[at] = char(0xFF);
        giant[at + 1] = char(0xFF);
        QTest::newRow("giant claimed size") << giant << false << true << damaged;
        QTest::newRow("not a replay") << QByteArray("hello") << false << true << damaged;
    }

    void refusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, busy);
        QFETCH(bool, ready);
        QFETCH(QString, message);
        ReplayPlayback p;
        setUp(p);
        m_busy = busy;
        m_ready = ready;
        // Clears a replay_in.bin left by an earlier test, so the last check shows that this
        // refusal wrote nothing.
        QFile::remove(runFile(QStringLiteral("replay_in.bin")));
        QVERIFY(!p.playReplay(write(QStringLiteral("r.kqr"), bytes)));
        QCOMPARE(p.message(), message);
        QVERIFY(p.messageIsError());
        QVERIFY(m_commands.isEmpty());
        QVERIFY(!m_leftHold); // the parked game keeps its hold
        QVERIFY(!p.watching());
        QVERIFY(!QFile::exists(runFile(QStringLiteral("replay_in.bin"))));
    }

    void anIgnoredStartIsWrittenTenTimesThenTheGameRestarts()
    {
        ReplayPlayback p;
        setUp(p);
        QVERIFY(p.playReplay(write(QStringLiteral("c.kqr"), encodeReplay(1, header(), endRecord(), {}))));
        // Reports ready every 100 ms of mocked time for 31 s, 311 statuses, and never loading, so
        // the game never takes the start.
        for (qint64 t = 0; t <= 31000; t += 100) {
            m_now = 1000 + t;
            p.onStatus(status(QStringLiteral("ready")));
        }
        // The test fixes only the totals: ten writes of one identical command, then a single
        // restart with this reason, after which playback is no longer watching.
        QCOMPARE(m_commands.size(), 10);
        QCOMPARE(QSet<QString>(m_commands.begin(), m_commands.end()).size(), 1);
        QCOMPARE(m_restarts, QStringList{QStringLiteral("the game did not take the watch start")});
        QVERIFY(!p.watching());
    }

    void theViewerQuits()
    {
        ReplayPlayback p;
        setUp(p);
        QVERIFY(p.playReplay(write(QStringLiteral("d.kqr"), encodeReplay(1, header(), endRecord(), {}))));
        p.onStatus(status(QStringLiteral("fight")));
        // A quit note from the viewer ends playback without an error, and, unlike a finished
        // replay, restarts the game with its own reason.
        p.onStatus(status(QStringLiteral("fight"), QStringLiteral("quit")));
        QCOMPARE(p.message(), QStringLiteral("Replay ended."));
        QVERIFY(!p.messageIsError());
        QCOMPARE(m_restarts, QStringList{QStringLiteral("replay ended by the viewer")});
        QVERIFY(!p.watching() && !p.replayPlaying());
    }

    void newestAndAutomation()
    {
        ReplayPlayback p;
        setUp(p);
        // With no replays folder, the automation at the hold finds nothing and writes no command.
        QDir(m_tmp.path() + QStringLiteral("/replays")).removeRecursively();
        p.atHoldAutomation(); // nothing to play, nothing written
        QVERIFY(m_commands.isEmpty());
        // Two replays in the folder; watchLatestReplay starts one of them through a single watch
        // command.
        write(QStringLiteral("2026-01-01_00-00-00_a_vs_b.kqr"), encodeReplay(1, header(), endRecord(), {}));
        write(QStringLiteral("2026-02-01_00-00-00_a_vs_b.kqr"), encodeReplay(1, header(), endRecord(), {}));
        p.watchLatestReplay();
        QCOMPARE(m_commands.size(), 1);
        QVERIFY(m_commands.first().contains(QStringLiteral("replay_in.bin")));
    }
};

QTEST_GUILESS_MAIN(ReplayPlaybackTest)
#include "tst_replay_playback.moc"
