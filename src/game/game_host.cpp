// SPDX-License-Identifier: MIT
#include "game_host.h"

#include "core/installation.h"
#include "core/logs.h"
#include "core/machine_identity.h"
#include "core/stale_processes.h"
#include "core/tied_process.h"
#include "fingerprint_cache.h"
#include "game_layout.h"
#include "game_log.h"
#include "host_automation.h"
#include "input/mapping_files.h"
#include "launch_environment.h"
#include "platform/platform.h"
#include "shader_cache.h"
#include "status_watch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <chrono>
#include <utility>

namespace kq {

namespace {
// Shared do-nothing hooks returned when a hook pointer is null. They hold no state, so every host
// in the process can share them.
PracticeHooks g_noPractice;
CustomizeHooks g_noCustomize;
MatchHooks g_noMatch;
WatchHooks g_noWatch;
WindowHooks g_noWindow;
} // namespace

// Only gathers values; the constructor supplies anything still unset, such as the clock.
GameHostSetup GameHostSetup::forLauncher(const Startup& startup, int instance, const SettingsStore& store)
{
    GameHostSetup setup;
    setup.instance = instance;
    setup.root = installationRoot();
    setup.store = store;
    setup.consoleUi = startup.consoleUi;
    setup.noGame = startup.options.noGame;
    setup.switches = startup.switches;
    setup.environment = childEnvironment();
    setup.underWine = platform::runningUnderWine();
    setup.automationFile = qEnvironmentVariable("KQ_TEST_GAME_HOST");
    return setup;
}

GameHost::GameHost(GameHostSetup setup, QObject* parent) : QObject(parent), m_setup(std::move(setup))
{
    // Unset functions get the real clock, processor check and adapter list, so later code calls
    // them without null checks. Tests can inject their own.
    if (!m_setup.timing.clock) {
        m_setup.timing.clock = [] {
            using namespace std::chrono;
            return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        };
    }
    if (!m_setup.missingCpuFeatures)
        m_setup.missingCpuFeatures = [] { return missingCpuFeatures(); };
    if (!m_setup.graphicsAdapters)
        m_setup.graphicsAdapters = [] { return graphicsAdapters(); };
    if (m_setup.environment.isEmpty())
        m_setup.environment = childEnvironment();

    m_statusPollTimer.setInterval(m_setup.timing.pollIntervalMs);
    connect(&m_statusPollTimer, &QTimer::timeout, this, &GameHost::pollParkedGame);
    // The status is read as soon as the game writes it; the poll catches what the watch misses
    // and runs the time limits. Nothing is read while the poll is off (no game, given up).
    m_statusWatch = new StatusWatch(this);
    connect(m_statusWatch, &StatusWatch::changed, this, [this] {
        // While the poll timer is off (no game, or given up), file changes are ignored.
        if (m_statusPollTimer.isActive())
            pollParkedGame();
    });
    m_startWaitTimer.setSingleShot(true);
    connect(&m_startWaitTimer, &QTimer::timeout, this, [this] {
        // The limit is shown in seconds, e.g. 90000 ms gives "90 s".
        giveUpStartWait(
            QStringLiteral("The game did not get to its hold within %1 s, so the match could not start.")
                .arg(m_setup.timing.holdWaitLimitMs / 1000.0));
    });
    // The fingerprint is read from its cache or computed away from this thread: the game
    // starts without it, and the greeting that names it goes again once it is known.
    m_fingerprint = new FingerprintCache(m_setup.root, runDir() + QStringLiteral("/build_fingerprint.txt"), this);
    connect(m_fingerprint, &FingerprintCache::ready, this, [this](const QString& fingerprint) {
        m_buildHash = fingerprint;
        trace(QStringLiteral("game: build fingerprint %1").arg(m_buildHash));
        // std::exchange returns the flag and clears it, so only the first fingerprint after
        // refreshBuildHash reports afterRebuild true.
        emit buildHashChanged(std::exchange(m_fingerprintAfterRebuild, false));
    });
    // True means the value is available now. Otherwise ready arrives later and sets m_buildHash
    // there.
    if (m_fingerprint->request())
        m_buildHash = m_fingerprint->current();
    if (!m_setup.automationFile.isEmpty()) {
        m_automation =
            std::make_unique<HostAutomation>(m_setup.automationFile, m_setup.timing.pollIntervalMs,
                                             [this](const QString& line) { onAutomationLine(line); });
    }
}

GameHost::~GameHost()
{
    // The ended process is reaped when it reports its end; nothing waits for it here.
    endAndReapLater(std::exchange(m_process, nullptr), 2000);
}

void GameHost::setHooks(const GameHooks& hooks)
{
    m_hooks = hooks;
}

PracticeHooks& GameHost::practice() const
{
    // Callers always get a usable object and never check for null.
    return m_hooks.practice ? *m_hooks.practice : g_noPractice;
}
CustomizeHooks& GameHost::customize() const
{
    return m_hooks.customize ? *m_hooks.customize : g_noCustomize;
}
MatchHooks& GameHost::match() const
{
    return m_hooks.match ? *m_hooks.match : g_noMatch;
}
WatchHooks& GameHost::watch() const
{
    return m_hooks.watch ? *m_hooks.watch : g_noWatch;
}
WindowHooks& GameHost::window() const
{
    return m_hooks.window ? *m_hooks.window : g_noWindow;
}

qint64 GameHost::now() const
{
    return m_setup.timing.clock();
}

qint64 GameHost::processId() const
{
    return m_process ? m_process->processId() : 0;
}

bool GameHost::oneProcessMode() const
{
    return m_setup.switches.oneProcessMode(m_setup.consoleUi);
}

QString GameHost::runDir() const
{
    return GameLayout(m_setup.root).path(runFolder(RunKind::Online, m_setup.instance));
}

void GameHost::prelaunch()
{
    const bool offlineMode = m_setup.store.value(QStringLiteral("offline_mode"), false).toBool();
    // Returns without touching m_idleState when offline, when a process already exists (so a
    // second call never starts a second game), with "--no-game", or when any gate answers yes.
    if (offlineMode || m_process || m_setup.noGame || gate(m_hooks.gate.quitting) ||
        gate(m_hooks.gate.offlineGameRuns) || gate(m_hooks.gate.updateInstalling) ||
        gate(m_hooks.gate.builderBusy))
        return;

    const GameLayout layout(m_setup.root);
    const bool exeExists = layout.gameExeExists();
    // Short-circuiting means autoUpdateGame is only asked when the exe exists.
    if (!exeExists || gate(m_hooks.gate.autoUpdateGame) || !layout.gameReady()) {
        // Kept for the status line, which is drawn far more often than the layout changes.
        m_idleState = !exeExists ? ParkState::NotBuilt : layout.gameReady() ? ParkState::Off : ParkState::NeedsBuild;
        trace(QStringLiteral("game: not started, the game is not built or not current"));
        emit statusChanged();
        return;
    }

    const QString missing = m_setup.missingCpuFeatures();
    // The failure makes parkState report Failed. A match start already waiting is given up now
    // instead of at the hold wait limit.
    if (!missing.isEmpty()) {
        m_buildError = cpuTooOldText(missing);
        m_gameFailed = true;
        trace(QStringLiteral("game: ") + m_buildError);
        emit buildErrorSet(m_buildError);
        emit statusChanged();
        if (startWaitsForHold())
            giveUpStartWait(m_buildError);
        return;
    }

    m_idleState = ParkState::Off;
    const QString dir = runDir();
    QDir().mkpath(dir);
    m_statusFilePath = dir + QStringLiteral("/status.txt");
    m_commandFilePath = dir + QStringLiteral("/cmd.txt");
    // Files left by the previous process are removed, so its status is not read as this game's
    // hold and its commands do not reach the new game.
    QFile::remove(m_statusFilePath);
    QFile::remove(m_commandFilePath);
    m_parkedReady = false;
    m_stateHash.clear();
    m_heapHash.clear();
    m_lastStatus = GameStatus();

    ParkedGameFacts facts;
    facts.root = layout.root();
    facts.instance = m_setup.instance;
    facts.oneProcess = oneProcessMode();
    facts.parkSnapSwitch = m_setup.switches.parkSnap;
    facts.runDir = dir;
    facts.statusFile = m_statusFilePath;
    facts.commandFile = m_commandFilePath;
    m_searchFilePath = dir + QStringLiteral("/searching.txt");
    facts.searchFile = m_searchFilePath;
    QProcessEnvironment env = baseGameEnvironment(m_setup.environment);
    // Stale-process clean-up tells this launcher's games from orphans by this mark.
    env.insert(QLatin1String(kLauncherPidVariable), QString::number(platform::currentProcessId()));
    addParkedGameVariables(env, facts, GameSettingsValues::fromStore(m_setup.store));
    QFile::remove(m_searchFilePath);
    // The file is gone, so whatever was last written to it is forgotten too.
    m_searchFlagWritten = false;

    m_process = new QProcess(this);
    const QString userDir = dir + QStringLiteral("/user");
    // A partial profile copy is only traced; the start goes on.
    if (!prepareUserFolder(userDir, layout.profileDir()))
        trace(QStringLiteral("game: the profile could not be copied completely into %1").arg(userDir));
    if (!m_setup.switches.noShaderCache)
        seedShaderCacheFrom(layout.path(QStringLiteral("tools/shader_cache")), dir);

    GameArgumentFacts args;
    args.gameDataDir = layout.gameDataDir();
    args.userDir = userDir;
    args.runDir = dir;
    args.fullscreen = effectiveFullscreen(m_setup.store.value(QStringLiteral("fullscreen"), true).toBool(),
                                          m_setup.consoleUi, m_setup.switches.windowed);
    args.underWine = m_setup.underWine;
    args.resScale = m_setup.store.value(QStringLiteral("res_scale"), 1).toInt();
    // The stored "gpu" setting is matched against the adapter list to pick the index.
    args.adapterIndex =
        adapterIndexFor(m_setup.store.value(QStringLiteral("gpu")).toString(), m_setup.graphicsAdapters());
    args.inputArguments = inputArguments(layout.root(), m_setup.instance, m_setup.store);
    const QString exe = layout.gameExePath();
    m_process->setProgram(exe);
    m_process->setArguments(gameArguments(args));
    m_process->setProcessEnvironment(env);
    m_process->setWorkingDirectory(QFileInfo(exe).absolutePath());

    m_adapterInUse.clear();
    m_gameLogPath = dir + QStringLiteral("/torvak.log");
    // Both offsets start at the log's present size (0 when it is missing), so reading begins after
    // anything already in the log.
    m_gameLogOffset = fileSizeOrZero(m_gameLogPath);
    m_logScanOffset = m_gameLogOffset;
    RunLog::setPath(m_gameLogPath);

    // Must follow the log path assignment, because the note is written into this run's log.
    noteStaleGameProcesses();

    emit statusChanged();
    // The game starts without a window of its own on screen; the docking code shows it. Here
    // the stand-in has no window, and "KQ_LAUNCHER_SHOW_GAME" has nothing to undo.
    tieToLauncher(*m_process);
    connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // A crash exit passes the code to GameExit as a signal number.
        onParkedGameFinished(GameExit::fromProcess(status == QProcess::CrashExit, code));
    });
    // A program that cannot be started never reports a finish; its end is handled on the next
    // turn of the event loop, never from inside start().
    QPointer<QProcess> process = m_process;
    connect(m_process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        QTimer::singleShot(0, this, [this, process] {
            if (process && process == m_process)
                onFailedToStart(process->errorString());
        });
    });
    m_process->start();
    trace(QStringLiteral("game: parked game started: %1 (pid %2) in %3")
              .arg(exe)
              .arg(m_process->processId())
              .arg(dir));
    // Polling and watching begin only after start, and both use the new status path.
    m_statusPollTimer.start(m_setup.timing.pollIntervalMs);
    m_statusWatch->watch(m_statusFilePath);
    emit statusChanged();
}

void GameHost::noteStaleGameProcesses()
{
    // Does nothing before the first prelaunch (no log path yet) or when no hook is set.
    if (m_gameLogPath.isEmpty() || !m_hooks.gate.takeStaleGameProcesses)
        return;
    if (const int stale = m_hooks.gate.takeStaleGameProcesses(); stale > 0)
        runLog(QStringLiteral("ended %1 game process(es) left by an earlier launcher at start").arg(stale));
}

void GameHost::endGame(const QString& reason)
{
    if (!m_process)
        return;
    // The reason is stored before the kill so the end handling can report it. The end itself is
    // handled when the process reports it.
    m_gameKillReason = reason;
    runLog(QStringLiteral("ends the game: %1").arg(reason));
    trace(QStringLiteral("game: ends the game: %1").arg(reason));
    m_parkedReady = false;
    killTree(*m_process);
    m_process->kill();
}

void GameHost::restartWithReason(const QString& reason)
{
    if (!m_process)
        return;
    // The flag is set before endGame so the end handling sees a requested restart.
    m_gameRestartRequested = true;
    endGame(reason);
}

void GameHost::restartParkedGame()
{
    // Refused while a match runs or a start waits at the hold; the status signal still fires.
    if (!m_process || match().matchRuns() || startWaitsForHold()) {
        emit statusChanged();
        return;
    }
    m_gameRestartRequested = true;
    writeGameCommand(QStringLiteral("quit"));
    endGame(QStringLiteral("restart of the parked game"));
}

void GameHost::quitGame(const QString& reason)
{
    if (!m_process)
        return;
    writeGameCommand(QStringLiteral("quit"));
    // A planned end from now on: the poll stands still and the end is not restarted.
    m_gameKillReason = reason;
    m_stayDown = true;
    m_parkedReady = false;
    trace(QStringLiteral("game: told the game to quit: %1").arg(reason));
    QPointer<QProcess> process = m_process;
    // After quitGraceMs (1500 ms by default) the game is killed if it is still the same process. A
    // replaced or deleted one is left alone.
    QTimer::singleShot(m_setup.timing.quitGraceMs, this, [this, process, reason] {
        if (process && process == m_process)
            endGame(reason);
    });
}

void GameHost::stopGame(const QString& reason, std::function<void()> then)
{
    // Without a process the continuation runs at once. Otherwise it is queued and the game is
    // killed right away, with no grace period.
    if (!m_process) {
        if (then)
            then();
        return;
    }
    if (then)
        m_stopWaiters.push_back(std::move(then));
    writeGameCommand(QStringLiteral("quit"));
    m_stayDown = true;
    endGame(reason);
}

void GameHost::onGameRebuilt()
{
    clearGameFailed();
    refreshBuildHash();
}

void GameHost::writeGameCommand(const QString& text)
{
    // Before the first prelaunch there is no path, so the command is dropped silently. Refused
    // commands, such as those with a line break, are only traced.
    if (m_commandFilePath.isEmpty())
        return;
    if (writeCommandFile(m_commandFilePath, text, QDateTime::currentDateTime()))
        trace(QStringLiteral("game: command: %1").arg(text));
    else
        trace(QStringLiteral("game: command not written: %1").arg(text));
}

void GameHost::setGamePad(bool on)
{
    writeGameCommand(on ? QStringLiteral("pad on") : QStringLiteral("pad off"));
}

void GameHost::sendPark()
{
    writeGameCommand(QStringLiteral("park"));
    m_parkedReady = false;
    // Taken from the host clock; parkAwaited() stays true while the time is set.
    m_parkSentAt = now();
}

void GameHost::showOfferPrompt(const QString& text)
{
    writeGameCommand(QStringLiteral("prompt on ") + text);
    m_promptOn = true;
    // A new prompt starts disarmed.
    m_promptArmed = false;
}

void GameHost::startInGameRun(InGameRun kind, const QString& command)
{
    // Clearing the status file and readiness means the hold reported before the command is not
    // read again as if it came after.
    QFile::remove(m_statusFilePath);
    m_parkedReady = false;
    m_inGameRun = kind;
    m_inGameRunLeftHold = false;
    writeGameCommand(command);
}

void GameHost::sendToHold(const QString& command)
{
    QFile::remove(m_statusFilePath);
    m_parkedReady = false;
    // The run ends, and the search flag is reset, before the hold command is written.
    endInGameRun();
    writeGameCommand(command);
}

void GameHost::endInGameRun()
{
    m_inGameRun = InGameRun::None;
    m_inGameRunLeftHold = false;
    // The search sign belongs to practice in the game; the next practice starts from "0".
    if (m_searchFlagWritten && !m_searchFilePath.isEmpty())
        writeSearchFlagFile(m_searchFilePath, false);
    m_searchFlagWritten = false;
}

void GameHost::waitForHoldToStart(std::function<void()> sendStart)
{
    m_startWait = std::move(sendStart);
    // Already at the hold: the start is sent now and no timer runs.
    if (m_process && m_parkedReady) {
        sendWaitingStart();
        return;
    }
    m_startWaitTimer.start(m_setup.timing.holdWaitLimitMs);
    if (!m_process)
        prelaunch();
    // When prelaunch could not start a game that already failed, the start is given up now instead
    // of after the full wait.
    if (!m_process && m_gameFailed && startWaitsForHold())
        giveUpStartWait(m_buildError.isEmpty() ? QStringLiteral("The game failed to start") : m_buildError);
}

void GameHost::cancelStartWait()
{
    m_startWait = nullptr;
    m_startWaitTimer.stop();
}

void GameHost::sendWaitingStart()
{
    // Moved out before cancelStartWait clears it, so send can set a new wait that survives.
    auto send = std::move(m_startWait);
    cancelStartWait();
    if (send)
        send();
}

void GameHost::giveUpStartWait(const QString& text)
{
    cancelStartWait();
    runLog(QStringLiteral("match start given up: %1").arg(text));
    trace(QStringLiteral("game: match start given up: %1").arg(text));
    emit matchStartGaveUp(text);
}

void GameHost::refreshBuildHash()
{
    // Set before request so a fingerprint arriving later reports afterRebuild. When one is
    // available at once, the flag is cleared and the signal is emitted directly.
    m_fingerprintAfterRebuild = true;
    if (!m_fingerprint->request())
        return; // buildHashChanged follows when it is computed
    m_fingerprintAfterRebuild = false;
    m_buildHash = m_fingerprint->current();
    trace(QStringLiteral("game: build fingerprint %1").arg(m_buildHash));
    emit buildHashChanged(true);
}

void GameHost::clearGameFailed()
{
    m_gameFailed = false;
    // The restart count also resets, so the rebuilt game gets its full allowance.
    m_restartCount = 0;
    m_buildError.clear();
    emit statusChanged();
}

QString GameHost::inUseText() const
{
    // "In use: <adapter>" once read, a starting label while only a process exists, else empty.
    if (!m_adapterInUse.isEmpty())
        return QStringLiteral("In use: %1").arg(m_adapterInUse);
    if (m_process)
        return QStringLiteral("In use: (starting\u2026)");
    return {};
}

ParkState GameHost::parkState() const
{
    // Failure takes precedence over a running process, and a process takes precedence over the
    // idle state.
    if (m_gameFailed)
        return ParkState::Failed;
    if (m_process)
        return m_parkedReady ? ParkState::Parked : ParkState::Starting;
    return m_idleState;
}

QString GameHost::statusLineText() const
{
    switch (parkState()) {
    case ParkState::Failed:
        return QStringLiteral("The game failed to start");
    case ParkState::NotBuilt:
        return QStringLiteral("Build the game first (Settings \u2192 Build game)");
    case ParkState::NeedsBuild:
        return QStringLiteral("Build the game again (Settings \u2192 Build game)");
    case ParkState::Starting:
        return QStringLiteral("Preparing the game \u2013 compiling shaders\u2026");
    case ParkState::Parked:
    case ParkState::Off:
        // Parked and Off add nothing to the status line.
        return {};
    }
    return {};
}

void GameHost::onAutomationLine(const QString& line)
{
    trace(QStringLiteral("game: automation: %1").arg(line));
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    const QString verb = blank < 0 ? line : line.left(blank);
    // "end crashed twice" gives the verb "end" and the reason "crashed twice". A line without a
    // blank is all verb. Unknown verbs are ignored.
    const QString rest = blank < 0 ? QString() : line.mid(blank + 1).trimmed();
    if (verb == QLatin1String("quit"))
        quitGame(rest.isEmpty() ? QStringLiteral("quit asked by the automation") : rest);
    else if (verb == QLatin1String("restart"))
        restartParkedGame();
    else if (verb == QLatin1String("end"))
        endGame(rest.isEmpty() ? QStringLiteral("ended by the automation") : rest);
    else if (verb == QLatin1String("command"))
        writeGameCommand(rest);
    else if (verb == QLatin1String("prelaunch"))
        prelaunch();
    else if (verb == QLatin1String("close"))
        QCoreApplication::quit();
}

} // namespace kq
