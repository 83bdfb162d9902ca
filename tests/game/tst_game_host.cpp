// SPDX-License-Identifier: MIT
// The game host against the stand-in game in a temporary installation: start and hold, the
// end rules (crash, kill, exit codes, give up), commands, in-game runs and the match start
// waiting for the hold. Limits are shortened instead of slept through.
#include "core/logs.h"
#include "game/game_host.h"
#include "game/online_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/stat.h>

using namespace kq;

namespace {
// Upper bound in milliseconds for each wait; the rig shortens the host's own limits, so cases end
// long before this.
constexpr int kWait = 20000;

// An unreadable or missing file gives empty bytes, so a check on it fails to match instead of
// stopping the test.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Counts the practice callbacks the host makes; practiceInGameStartsAgain compares them per round.
struct FakePractice : PracticeHooks
{
    int endedInGameCount = 0;
    int gameEndedCount = 0;
    void endedInGame() override { ++endedInGameCount; }
    void gameEnded() override { ++gameEndedCount; }
};

// Tests set searching and offer directly; accept, decline and leave only count calls, and
// offerAccepted turns true after the first accept.
struct FakeMatch : MatchHooks
{
    bool searching = false;
    bool offer = false;
    int accepted = 0;
    int declined = 0;
    int leftSearch = 0;
    bool searchSignWanted() const override { return searching; }
    bool offerPending() const override { return offer; }
    bool offerAccepted() const override { return accepted > 0; }
    void acceptOffer() override { ++accepted; }
    void declineOffer() override { ++declined; }
    void leaveSearch() override { ++leftSearch; }
};

/// One installation with the stand-in as its game and a host on it.
struct Rig
{
    // Declared first, so it is destroyed last, after host, and the installation outlives the game
    // host.
    QTemporaryDir dir;
    GameHostSetup setup;
    std::unique_ptr<GameHost> host;
    // finished, crashes and killReasons are filled by the gameFinished handler set up in make();
    // gaveUp by matchStartGaveUp.
    int finished = 0;
    int crashes = 0;
    QStringList killReasons;
    QStringList gaveUp;
    // Handed to the host once through takeStaleGameProcesses; std::exchange resets it to 0, so
    // later calls see none.
    int stale = 0;
    // Read on every call of the builderBusy gate hook, so a test can flip it while the host runs.
    bool builderBusy = false;

    // script entries become extra environment variables for the game program; installGame false
    // leaves native/ without a program, for notBuilt.
    explicit Rig(const QMap<QString, QString>& script = {}, bool installGame = true)
    {
        const QString native = dir.filePath(QStringLiteral("native"));
        QDir().mkpath(native);
        if (installGame) {
            // The program is copied in as native/torvak.exe and made owner-executable;
            // unstartableProgram later takes the execute bit away.
            QFile::copy(QStringLiteral(KQ_STANDIN_PATH), native + QStringLiteral("/torvak.exe"));
            QFile(native + QStringLiteral("/torvak.exe"))
                .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        setup.root = dir.path();
        setup.instance = 1;
        setup.store = SettingsStore(dir.filePath(QStringLiteral("launcher_native.ini")));
        // By default no CPU feature is missing and no graphics adapters are listed;
        // oldProcessorRefused replaces the first.
        setup.missingCpuFeatures = [] { return QString(); };
        setup.graphicsAdapters = [] { return QList<QPair<int, QString>>{}; };
        setup.environment = QProcessEnvironment::systemEnvironment();
        // Planted so startsParkedAndReachesHold can check that this variable does not reach the
        // game's environment.
        setup.environment.insert(QStringLiteral("KQ_NET_PLAYER"), QStringLiteral("leak"));
        setup.environment.insert(QStringLiteral("KQ_STANDIN_LOAD_MS"), QStringLiteral("30"));
        setup.environment.insert(QStringLiteral("KQ_STANDIN_PARK_MS"), QStringLiteral("30"));
        // Inserted after the defaults, so a script key such as KQ_STANDIN_LOAD_MS replaces the 30
        // ms value set above.
        for (auto it = script.cbegin(); it != script.cend(); ++it)
            setup.environment.insert(it.key(), it.value());
        // A 20 ms poll and a 300 ms quit grace keep reactions fast; quitLetsTheGameEndItself
        // raises the grace instead.
        setup.timing.pollIntervalMs = 20;
        setup.timing.quitGraceMs = 300;
    }

    // Kept apart from the constructor so a test can change setup, file permissions or stale before
    // the host is built from setup.
    void make()
    {
        host = std::make_unique<GameHost>(setup);
        GameHooks hooks;
        hooks.gate.takeStaleGameProcesses = [this] { return std::exchange(stale, 0); };
        hooks.gate.builderBusy = [this] { return builderBusy; };
        hooks.practice = &practice;
        hooks.match = &match;
        host->setHooks(hooks);
        // host is the context object of both connections, so the handlers are disconnected when
        // host is destroyed.
        QObject::connect(host.get(), &GameHost::gameFinished, host.get(),
                         [this](const GameExit&, bool crash, const QString& reason) {
                             ++finished;
                             crashes += crash ? 1 : 0;
                             killReasons << reason;
                         });
        QObject::connect(host.get(), &GameHost::matchStartGaveUp, host.get(),
                         [this](const QString& text) { gaveUp << text; });
    }

    // instance 1 in setup gives the run directory runs/online_1.
    QString runDir() const { return dir.filePath(QStringLiteral("runs/online_1")); }
    QByteArray log() const { return read(runDir() + QStringLiteral("/torvak.log")); }

    FakePractice practice;
    FakeMatch match;
};
} // namespace

class TestGameHost : public QObject
{
    Q_OBJECT
private slots:
    void startsParkedAndReachesHold();
    void crashesAreRestartedThenGivenUp();
    void crashOnceThenHold();
    void exitOneIsRestartedOnce();
    void holdResetsTheCount();
    void killByLauncherIsNotACrash();
    void plannedRestart();
    void quitLetsTheGameEndItself();
    void onlineRunStartsAtTheHoldAndGivesUp();
    void quitEndsAGameThatIgnoresIt();
    void unansweredParkEndsTheGame();
    void matchStartWaitsForHold();
    void matchStartGivesUpWhenNoHoldComes();
    void oldProcessorRefused();
    void unstartableProgram();
    void notBuilt();
    void busyBuilderHoldsTheGameBack();
    void practiceInGameStartsAgain();
    void promptAnswerNeedsFreshStatus();
    void promptDeclinedInGame();
    void commandPathsWithBlanks();
    void hostileStatusFileIsSkipped();
};

void TestGameHost::startsParkedAndReachesHold()
{
    Rig rig;
    // Two stale processes make the host log that it ended them at start, checked in the log below.
    rig.stale = 2;
    rig.make();
    rig.host->prelaunch();
    QVERIFY(rig.host->hasProcess());
    // Right after prelaunch, before the game is parked, the status line tells that shaders are
    // being compiled; it empties once parked.
    QCOMPARE(rig.host->statusLineText(), QStringLiteral("Preparing the game \u2013 compiling shaders\u2026"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.host->parkedReady(), kWait);
    QCOMPARE(rig.host->statusLineText(), QString());
    // Polled on its own, since the in-use text can appear later than parkedReady.
    QTRY_COMPARE_WITH_TIMEOUT(rig.host->inUseText(), QStringLiteral("In use: Stand-in Adapter"), kWait);

    // prelaunch does nothing while a parked game exists.
    const qint64 pid = rig.host->processId();
    rig.host->prelaunch();
    QCOMPARE(rig.host->processId(), pid);

    // The launch record in the run directory holds the environment, working directory and
    // arguments the game started with.
    const QJsonObject launch =
        QJsonDocument::fromJson(read(rig.runDir() + QStringLiteral("/standin_launch.json"))).object();
    const QJsonObject env = launch.value(QStringLiteral("environment")).toObject();
    QCOMPARE(env.value(QStringLiteral("KQ_LAUNCHER_PID")).toString(),
             QString::number(QCoreApplication::applicationPid()));
    // The host keeps KQ_NET_PLAYER out of the game's environment and adds KQ_NET_HOLD=1 and the
    // status file path.
    QVERIFY(!env.contains(QStringLiteral("KQ_NET_PLAYER")));
    QCOMPARE(env.value(QStringLiteral("KQ_NET_HOLD")).toString(), QStringLiteral("1"));
    QCOMPARE(env.value(QStringLiteral("KQ_NET_STATUS")).toString(),
             rig.runDir() + QStringLiteral("/status.txt"));
    QCOMPARE(launch.value(QStringLiteral("cwd")).toString(), rig.dir.filePath(QStringLiteral("native")));
    const QStringList args = launch.value(QStringLiteral("arguments")).toVariant().toStringList();
    // value(3) gives an empty string if there are fewer arguments, so the comparison fails instead
    // of going out of range.
    QCOMPARE(args.value(3), QStringLiteral("--log_file=") + rig.runDir() + QStringLiteral("/torvak.log"));
    QVERIFY(args.contains(QStringLiteral("--mmjoystick_config=") +
                          rig.dir.filePath(QStringLiteral("controls_mmjoystick.ini"))));

    const QByteArray log = rig.log();
    QVERIFY(log.contains("[launcher] ended 2 game process(es) left by an earlier launcher at start"));
    QVERIFY(log.contains("[game] at the hold"));
    QVERIFY(QDir(rig.runDir() + QStringLiteral("/user")).exists());

    // The spy exists before endGame so the signal cannot be missed; the || also accepts a game
    // that ended before the wait began.
    QSignalSpy stopped(rig.host.get(), &GameHost::gameFinished);
    rig.host->endGame(QStringLiteral("test over"));
    QVERIFY(stopped.wait(kWait) || !rig.host->hasProcess());
}

void TestGameHost::crashesAreRestartedThenGivenUp()
{
    Rig rig({{QStringLiteral("KQ_STANDIN_CRASH"), QStringLiteral("hold")}});
    rig.make();
    rig.host->prelaunch();
    QTRY_VERIFY_WITH_TIMEOUT(rig.host->gameFailed(), kWait);
    // The first start and three more.
    QCOMPARE(rig.finished, 4);
    QCOMPARE(rig.crashes, 4);
    QVERIFY(!rig.host->hasProcess());
    QCOMPARE(rig.host->statusLineText(), QStringLiteral("The game failed to start"));
    QCOMPARE(rig.log().count("the game process ended by itself, exit code 0xc0000005 (access violation)"), 4);

    // clearGameFailed also sets restartCount back to 0.
    rig.host->clearGameFailed();
    QVERIFY(!rig.host->gameFailed());
    QCOMPARE(rig.host->restartCount(), 0);
}

void TestGameHost::crashOnceThenHold()
{
    Rig rig({{QStringLiteral("KQ_STANDIN_CRASH"), QStringLiteral("start")},
             {QStringLiteral("KQ_STANDIN_CRASH_SIGNAL"), QStringLiteral("ILL")},
             {QStringLiteral("KQ_STANDIN_CRASH_TIMES"), QStringLiteral("1")}});
    rig.make();
    rig.host->prelaunch();
    QTRY_VERIFY_WITH_TIMEOUT(rig.host->parkedReady(), kWait);
    // One SIGILL crash at start, then the second run reaches the hold, after which restartCount
    // reads 0 again.
    QCOMPARE(rig.crashes, 1);
    QCOMPARE(rig.host->restartCount(), 0);
    QVERIFY(rig.log().contains("exit code 0xc000001d (illegal instruction)"));
}

void TestGameHost::exitOneIsRestartedOnce()
{
    // The game ends while loading, before any hold could reset the count.
    Rig rig({{QStringLiteral("KQ_STANDIN_LOAD_MS"), QStringLiteral("5000")},
             {QStringLiteral("KQ_STANDIN_EXIT_AFTER_MS"), QStringLiteral("50")},
             {QStringLiteral("KQ_STANDIN_EXIT_CODE"), QStringLiteral("1")}});
    rig.make();
    rig.host->prelaunch();
    QTRY_VERIFY_WITH_TIMEOUT(rig.host->gameFailed(), kWait);
    // Exit code 1 is not a crash and its limit is 2: the first run and one restart, then
    // gameFailed.
    QCOMPARE(rig.finished, 2);
    QCOMPARE(rig.crashes, 0);
    QCOMPARE(rig.log().count("the game process ended by itself, exit code 0x00000001"), 2);
}

void TestGameHost::holdResetsTheCount()
{
    // A game that reaches its hold each time before it ends is never given up.
    Rig rig({{QStringLiteral("KQ_STANDIN_EXIT_AT_HOLD_MS"), QStringLiteral("150")},
             {QStringLiteral("KQ_STANDIN_EXIT_CODE"), QStringLiteral("1")}});
    rig.make();
    rig.host->prelaunch();
    // At least three ends, more than the limit of 2 for exit code 1, without the game being given
    // up.
    QTRY_VERIFY_WITH_TIMEOUT(rig.finished >= 3, kWait);
    QVERIFY(!rig.host->gameFailed());
}

void TestGameHost::killByLauncherIsNotACrash()
{
    Rig rig;
    rig.make();
    rig.host->prelaunch();
    QTRY_VERIFY_WITH_TIMEOUT(rig.host->parkedReady(), kWait);
    const qint64 first = rig.host->processId();
    rig.host->endGame(QStringLiteral("a test ends it"));
    // endGame clears parkedReady at once, before the process has ended.
    QVERIFY(!rig.host->parkedReady());
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished, 1, kWait);
    QCOMPARE(rig.crashes, 0);
    QCOMPARE(rig.killReasons, QStringList{QStringLiteral("a test ends it")});
    QVERIFY(rig.log().contains("[launcher] ends the game: a test ends it"));
    // The kill reason is passed to gameFinished and is also written in both log lines.
    QVERIFY(rig.log().contains("[launcher] the game process ended (killed by the launcher: a test ends it)"));
    // An unplanned end outside a match: started once more.
    QTRY_VERIFY_WITH_TIMEOUT(rig.host->parkedReady(), kWait);
    // A new process id shows the game was started again, not left running.
    QVERIFY(rig.host->processId() != first);
}

void TestGameHost::plannedRestart()
{
    Rig rig;
    rig.make();
    rig.host->prelaunch();
    QTRY_VERIFY_WITH_TIMEOUT(rig.host->parkedReady(), kWait);
    for (int i = 0; i < 3; ++i) {
        const qint64 before = rig.host->processId();
        rig.host->restartParkedGame();
        // Each round waits for both a new process and the park, so the next restart never hits a
        // game still starting.
        QTRY_VERIFY_WITH_TIMEOUT(rig.host->parkedReady() && rig.host->processId() != before, kWait);
    }
    // Planned restarts never count toward giving up.
    QCOMPARE(rig.host->restartCount(), 0);
    QVERIFY(!rig.host->gameFailed());
    QCOMPARE(rig.log().count("ends the game: restart of the parked game"), 3);
}

void TestGameHost::quitLetsTheGameEndItself()
{
    Rig rig;
    // A 15 s grace lets the game's own exit, not the host's kill, end it.
    rig.setup.timing.quitGraceMs = 15000;
    rig.make();
    rig.host->prelaunch();
    QTRY_VERIFY_WITH_TIMEOUT(rig.host->parkedReady(), kWait);
    rig.host->quitGame(QStringLiteral("the test quits"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished, 1, kWait);
    QVERIFY(!rig.host->hasProcess());
    QVERIFY(rig.log().contains("[game] command: quit"));
    QVERIFY(rig.log().contains("[game] exits with code 0"));
    // Long enough for the 20 ms polls to have started it again; a quit is not followed by a
    // restart.
    QTest::qWait(300);
    QVERIFY(!rig.host->hasProcess()); // not started again
    QVERIFY(!rig.host->gameFailed());
}

void TestGameHost::quitEndsAGameThatIgnoresIt()
{
    // The game ignores quit, so after the default 300 ms grace the host ends it and logs the quit
    // reason.
    Rig rig({{QStringLiteral("KQ_STANDIN_IGNORE"), QStringLiteral("quit")}});
    rig.make();
    rig.host->prelaunch();
    QTRY_VERIFY_WITH_TIMEOUT(rig.host->parkedReady(), kWait);
    rig.host->quitGame(QStringLiteral("the test quits"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished, 1, kWait);
    QVERIFY(rig.log().contains("[game] ignores the command quit"));
    QVERIFY(rig.log().contains("ends the game: the test quits"));
    QVERIFY(!rig.host->hasProcess());
}

void TestGameHost::unansweredParkEndsTheGame()
{
    Rig rig({{QStringLiteral("KQ_STANDIN_IGNORE"), QStringLiteral("park")}});
    // parkLimitMs is 300, so the unanswered park below is cut off fast.
    rig.setup.timing.parkLimitMs = 300;
    rig.make();
    rig.host->prelaunch();
    QTRY_VERIFY_WITH_TIMEOUT(rig.host->parkedReady(), kWait);
    // The game left its hold for a match that is over; it refuses to go back.
    QFile::remove(rig.host->statusFilePath());
    // The start line is written straight to the game; its status then reports an error.
    rig.host->writeGameCommand(QStringLiteral("start player=1 port=7000 remote=127.0.0.1:7002 delay=1"));
    QTRY_VERIFY_WITH_TIMEOUT(read(rig.host->statusFilePath()).contains("error"), kWait);
    rig.host->sendPark();
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished, 1, kWait);
    QCOMPARE(rig.killReasons, QStringList{QStringLiteral("park took over 30 s")});
    QTRY_VERIFY_WITH_TIMEOUT(rig.host->parkedReady(), kWait); // counted as unplanned: started again
}

void TestGameHost::matchStartWaitsForHold()
{
    // A 300 ms load means the game is not at its hold when the start is asked for.
    Rig rig({{QStringLiteral("KQ_STANDIN_LOAD_MS"), QStringLiteral("300")}});
    rig.make();
    int sent = 0;
    rig.host->waitForHoldToStart([&sent] { ++sent; }); // starts the game itself
    QVERIFY(rig.host->hasProcess());
    QVERIFY(rig.host->startWaitsForHold());
    QCOMPARE(sent, 0);
    // The callback runs once, when the hold is reached.
    QTRY_COMPARE_WITH_TIMEOUT(sent, 1, kWait);
    QVERIFY(!rig.host->startWaitsForHold());
    // At the hold it is sent at once; a planned restart is refused while a start waits.
    rig.host->waitForHoldToStart([&sent] { ++sent; });
    // Already at the hold, so the callback runs inside waitForHoldToStart and sent is 2 on return.
    QCOMPARE(sent, 2);
    QVERIFY(rig.gaveUp.isEmpty());
}

void TestGameHost::onlineRunStartsAtTheHoldAndGivesUp()
{
    {
        // Each block owns its Rig, so the first host is gone before the second is made.
        Rig rig({{QStringLiteral("KQ_STANDIN_LOAD_MS"), QStringLiteral("300")}});
        rig.make();
        OnlineRun run(rig.host.get());
        GameCommand start;
        start.verb = QStringLiteral("start");
        start.add(QStringLiteral("side"), QStringLiteral("1"));
        run.start(start);
        // Right after start the run only waits for the hold; it is running once the command was
        // written.
        QVERIFY(run.waiting());
        QVERIFY(!run.running());
        QTRY_VERIFY_WITH_TIMEOUT(run.running(), kWait);
        QVERIFY(!run.waiting());
        QVERIFY(!rig.host->startWaitsForHold());
        // The command reaches the game as the line "start side=1" in cmd.txt, built from the verb
        // and the key=value pair.
        QVERIFY(read(rig.runDir() + QStringLiteral("/cmd.txt")).contains("start side=1"));
        // The run ends with the game process.
        rig.host->endGame(QStringLiteral("test over"));
        QTRY_VERIFY_WITH_TIMEOUT(!run.running(), kWait);
    }
    {
        Rig rig({{QStringLiteral("KQ_STANDIN_STALL"), QStringLiteral("start")}});
        // The game stalls at start and the hold wait limit is 300 ms, so startGaveUp fires with
        // its text.
        rig.setup.timing.holdWaitLimitMs = 300;
        rig.make();
        OnlineRun run(rig.host.get());
        QSignalSpy gaveUp(&run, &OnlineRun::startGaveUp);
        // parse gives the same verb and pairs as the command built by hand above.
        run.start(GameCommand::parse(QStringLiteral("start side=2")));
        QVERIFY(gaveUp.wait(kWait));
        QVERIFY(gaveUp.first().first().toString().contains(QStringLiteral("did not get to its hold")));
        QVERIFY(!run.running());
        QVERIFY(!run.waiting());
    }
}

void TestGameHost::matchStartGivesUpWhenNoHoldComes()
{
    Rig rig({{QStringLiteral("KQ_STANDIN_STALL"), QStringLiteral("start")}});
    rig.setup.timing.holdWaitLimitMs = 400;
    rig.make();
    bool sent = false;
    rig.host->waitForHoldToStart([&sent] { sent = true; });
    // Refused, so finished is still 0 when checked right after.
    rig.host->restartParkedGame(); // refused while the start waits
    QCOMPARE(rig.finished, 0);
    QTRY_COMPARE_WITH_TIMEOUT(rig.gaveUp.size(), 1, kWait);
    QVERIFY(!sent);
    QVERIFY(rig.gaveUp.first().contains(QStringLiteral("did not get to its hold")));
    QVERIFY(!rig.host->startWaitsForHold());
    // Giving up clears the wait and is logged.
    QVERIFY(rig.log().contains("match start given up"));
}

void TestGameHost::oldProcessorRefused()
{
    Rig rig;
    // With features missing, waitForHoldToStart starts no process, sets gameFailed, and emits
    // buildErrorSet and matchStartGaveUp once each with the same text.
    rig.setup.missingCpuFeatures = [] { return QStringLiteral("SSE4.2, AVX"); };
    rig.make();
    QSignalSpy error(rig.host.get(), &GameHost::buildErrorSet);
    rig.host->waitForHoldToStart([] {});
    QVERIFY(!rig.host->hasProcess());
    QVERIFY(rig.host->gameFailed());
    QCOMPARE(error.size(), 1);
    QCOMPARE(error.first().first().toString(),
             QStringLiteral("this processor is too old for the game (it lacks SSE4.2, AVX)"));
    QCOMPARE(rig.gaveUp,
             QStringList{QStringLiteral("this processor is too old for the game (it lacks SSE4.2, AVX)")});
    QCOMPARE(rig.host->statusLineText(), QStringLiteral("The game failed to start"));
}

void TestGameHost::unstartableProgram()
{
    Rig rig;
    // Only read permission is left, so the program cannot be started; that ends in two runs, the
    // same total as for exit code 1.
    QFile(rig.dir.filePath(QStringLiteral("native/torvak.exe"))).setPermissions(QFileDevice::ReadOwner);
    rig.make();
    rig.host->prelaunch();
    QTRY_VERIFY_WITH_TIMEOUT(rig.host->gameFailed(), kWait);
    QCOMPARE(rig.finished, 2);
    QVERIFY(rig.log().contains("the game program could not be started"));
}

void TestGameHost::notBuilt()
{
    // Without a program, prelaunch starts nothing and the park state is NotBuilt.
    Rig rig({}, false);
    rig.make();
    rig.host->prelaunch();
    QVERIFY(!rig.host->hasProcess());
    QCOMPARE(rig.host->statusLineText(), QStringLiteral("Build the game first (Settings \u2192 Build game)"));
    QCOMPARE(rig.host->parkState(), ParkState::NotBuilt);
}

void TestGameHost::busyBuilderHoldsTheGameBack()
{
    Rig rig;
    rig.make();
    rig.host->prelaunch();
    QTRY_VERIFY_WITH_TIMEOUT(rig.host->parkedReady(), kWait);

    // The game ends while the builder runs: neither its own restart nor another start request
    // brings it back.
    rig.builderBusy = true;
    rig.host->endGame(QStringLiteral("a test ends it"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished, 1, kWait);
    QVERIFY(!rig.host->hasProcess());
    // Three start requests while busy, each refused.
    for (int i = 0; i < 3; ++i) {
        rig.host->prelaunch();
        QVERIFY(!rig.host->hasProcess());
    }

    // The builder is done: the next start request parks the game, once.
    rig.builderBusy = false;
    rig.host->prelaunch();
    QVERIFY(rig.host->hasProcess());
    const qint64 pid = rig.host->processId();
    // A second prelaunch keeps the same process id: only one game is started.
    rig.host->prelaunch();
    QCOMPARE(rig.host->processId(), pid);
    QTRY_VERIFY_WITH_TIMEOUT(rig.host->parkedReady(), kWait);
    // Still 1: nothing else ended on the way to the park.
    QCOMPARE(rig.finished, 1);

    QSignalSpy stopped(rig.host.get(), &GameHost::gameFinished);
    rig.host->endGame(QStringLiteral("test over"));
    QVERIFY(stopped.wait(kWait) || !rig.host->hasProcess());
}

void TestGameHost::practiceInGameStartsAgain()
{
    // Practice lasts 1000 ms and searching is set, so the search sign is wanted during practice.
    Rig rig({{QStringLiteral("KQ_STANDIN_PRACTICE_MS"), QStringLiteral("1000")}});
    rig.make();
    rig.match.searching = true;
    rig.host->prelaunch();
    QTRY_VERIFY_WITH_TIMEOUT(rig.host->parkedReady(), kWait);
    // searching.txt holds "1\n" while the sign shows and "0\n" after.
    const QString flag = rig.runDir() + QStringLiteral("/searching.txt");
    for (int round = 1; round <= 2; ++round) {
        // Starting an in-game run leaves the park at once, so parkedReady is false straight after.
        rig.host->startInGameRun(InGameRun::Practice, QStringLiteral("practice char1=3 char2=5 keys=1"));
        QVERIFY(!rig.host->parkedReady());
        // The search sign shows while practising, every time practice starts.
        QTRY_COMPARE_WITH_TIMEOUT(read(flag), QByteArray("1\n"), kWait);
        // The player leaves practice in the game: noticed once per practice.
        QTRY_COMPARE_WITH_TIMEOUT(rig.practice.endedInGameCount, round, kWait);
        // leaveSearch is called once for each practice that ended in the game.
        QCOMPARE(rig.match.leftSearch, round);
        QCOMPARE(read(flag), QByteArray("0\n"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.host->parkedReady(), kWait);
    }
    // Logged exactly once per round.
    QCOMPARE(rig.log().count("[game] searching sign: on"), 2);
}

void TestGameHost::promptAnswerNeedsFreshStatus()
{
    Rig rig;
    rig.make();
    rig.host->prelaunch();
    QTRY_VERIFY_WITH_TIMEOUT(rig.host->parkedReady(), kWait);
    // Truncate rewrites the file in place; a failed QVERIFY only returns from the lambda.
    auto writeStatus = [&rig](const QByteArray& text) {
        QFile f(rig.host->statusFilePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    // An answer left from an earlier offer stands in the file.
    writeStatus("state ready\nprompt accept\n");
    rig.match.offer = true;
    rig.host->showOfferPrompt(QStringLiteral("Ping 40 ms"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.log().contains("[game] prompt shown: Ping 40 ms"), kWait);
    // About ten 20 ms polls pass, and the old answer still has not been taken.
    QTest::qWait(200);
    QCOMPARE(rig.match.accepted, 0);
    // Once a status without an answer was seen, an answer counts.
    writeStatus("state ready\n");
    // At least one poll sees the status without an answer before the answer is written.
    QTest::qWait(100);
    writeStatus("state ready\nprompt accept\n");
    QTRY_COMPARE_WITH_TIMEOUT(rig.match.accepted, 1, kWait);
    QCOMPARE(rig.match.declined, 0);
}

void TestGameHost::promptDeclinedInGame()
{
    Rig rig({{QStringLiteral("KQ_STANDIN_PROMPT_ANSWER"), QStringLiteral("decline")}});
    rig.make();
    rig.host->prelaunch();
    QTRY_VERIFY_WITH_TIMEOUT(rig.host->parkedReady(), kWait);
    rig.match.offer = true;
    rig.host->showOfferPrompt(QStringLiteral("Ping 40 ms"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.match.declined, 1, kWait);
    // The extra wait shows the decline is counted once, not on every poll that still sees it.
    QTest::qWait(200);
    QCOMPARE(rig.match.declined, 1);
    QCOMPARE(rig.match.accepted, 0);
}

void TestGameHost::commandPathsWithBlanks()
{
    Rig rig;
    rig.make();
    rig.host->prelaunch();
    QTRY_VERIFY_WITH_TIMEOUT(rig.host->parkedReady(), kWait);
    // The output path has blanks; the log shows it reached the game whole through toLine.
    GameCommand command;
    command.verb = QStringLiteral("customize");
    command.add(QStringLiteral("char"), QStringLiteral("4"))
        .add(QStringLiteral("out"), QStringLiteral("/tmp/My Games/custom out.txt"));
    rig.host->startInGameRun(InGameRun::Customize, command.toLine());
    QTRY_VERIFY_WITH_TIMEOUT(rig.log().contains("look editor output: /tmp/My Games/custom out.txt"), kWait);
    // A command with a line break in it never reaches the game.
    rig.host->writeGameCommand(QStringLiteral("pad off\nquit"));
    // The game still runs and never logs quit, so the whole line was dropped.
    QTest::qWait(200);
    QVERIFY(rig.host->hasProcess());
    QVERIFY(!rig.log().contains("command: quit"));
}


void TestGameHost::hostileStatusFileIsSkipped()
{
    Rig rig;
    rig.make();
    rig.host->prelaunch();
    QTRY_VERIFY_WITH_TIMEOUT(rig.host->parkedReady(), kWait);
    const QString status = rig.runDir() + QStringLiteral("/status.txt");
    const auto replace = [&](const QByteArray& content) {
        QFile::remove(status);
        QFile file(status);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    // Polls keep running while the status file is something no game writes; the last good
    // status stays until a readable file comes back.
    replace("state menu\n");
    QTRY_COMPARE_WITH_TIMEOUT(rig.host->lastStatus().state, QStringLiteral("menu"), kWait);

    // Padded to four times kStatusFileLimit; a file over the limit is skipped and the state stays
    // menu.
    replace(QByteArray("state loading\n").leftJustified(kStatusFileLimit * 4, ' '));
    QTest::qWait(200);
    QCOMPARE(rig.host->lastStatus().state, QStringLiteral("menu"));

    QFile::remove(status);
    // mkfifo returns 0 when the fifo is made.
    QCOMPARE(::mkfifo(QFile::encodeName(status).constData(), 0600), 0);
    QTest::qWait(200); // a blocking open of the fifo would never come back from here
    QCOMPARE(rig.host->lastStatus().state, QStringLiteral("menu"));

    QFile::remove(status);
    // A link to /dev/zero never ends; it is skipped like the other files.
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), status));
    QTest::qWait(200);
    QCOMPARE(rig.host->lastStatus().state, QStringLiteral("menu"));
    // Polling survived all three files and the game still runs.
    QVERIFY(rig.host->hasProcess());

    replace("state result\n");
    // A normal file again is read at once, so the skips held no lasting state.
    QTRY_COMPARE_WITH_TIMEOUT(rig.host->lastStatus().state, QStringLiteral("result"), kWait);
    QSignalSpy stopped(rig.host.get(), &GameHost::gameFinished);
    rig.host->endGame(QStringLiteral("test over"));
    QVERIFY(stopped.wait(kWait) || !rig.host->hasProcess());
}

QTEST_GUILESS_MAIN(TestGameHost)
#include "tst_game_host.moc"
