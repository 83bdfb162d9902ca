// SPDX-License-Identifier: MIT
// The parked game: one game process per launcher, started ahead of time so that it loads and
// then waits at its hold for commands. This class starts it with its environment and command
// line, talks to it through the files of its run folder, runs the hold handling when it comes
// to its hold, and classifies and answers its end (restart, give up, tell the match).
#pragma once

#include "core/launch_options.h"
#include "core/settings_store.h"
#include "game_command.h"
#include "game_exit.h"
#include "game_hooks.h"
#include "game_status.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kq {

class FingerprintCache;
class HostAutomation;
class StatusWatch;

/// Timers and the clock of the host; tests shorten the limits instead of sleeping.
struct GameHostTiming
{
    int pollIntervalMs = 100;
    qint64 parkLimitMs = 30000;    ///< a "park" not answered by the hold ends the game
    int holdWaitLimitMs = 90000;   ///< a match start waiting for the hold gives up
    int quitGraceMs = 1500;        ///< time a game told to quit has before it is ended
    std::function<qint64()> clock; ///< monotonic milliseconds; unset: the steady clock
};

struct GameHostSetup
{
    int instance = 1;
    QString root; ///< installation root
    SettingsStore store{QString()};
    bool consoleUi = false;
    bool noGame = false; ///< "--no-game"
    Switches switches;
    /// The environment a child gets from this launcher (with "KQ_LAUNCHER_PID").
    QProcessEnvironment environment;
    bool underWine = false;
    std::function<QString()> missingCpuFeatures;                  ///< unset: this processor
    std::function<QList<QPair<int, QString>>()> graphicsAdapters; ///< unset: this PC's
    /// "KQ_TEST_GAME_HOST": a file whose new lines drive the host (quit, restart, end REASON,
    /// command TEXT, close).
    QString automationFile;
    GameHostTiming timing;

    static GameHostSetup forLauncher(const Startup& startup, int instance, const SettingsStore& store);
};

/// A run inside the parked game that the player leaves from within the game.
enum class InGameRun { None, Practice, Customize };

enum class ParkState { NotBuilt, NeedsBuild, Starting, Parked, Failed, Off };

class GameHost : public QObject
{
    Q_OBJECT
public:
    explicit GameHost(GameHostSetup setup, QObject* parent = nullptr);
    ~GameHost() override;

    void setHooks(const GameHooks& hooks);

    // ---- start and end --------------------------------------------------------------------
    /// Starts the parked game when every condition holds.
    void prelaunch();
    bool hasProcess() const { return m_process != nullptr; }
    qint64 processId() const;
    /// Kills the parked game, noting the reason; the end is handled when the process reports it.
    void endGame(const QString& reason);
    /// Quit and start again (controls or adapter changed), unless a match runs or waits.
    void restartParkedGame();
    /// Tells the game to quit and ends it; a planned end, not restarted. The quick menu's and
    /// the automation's way out.
    void quitGame(const QString& reason = QStringLiteral("the player quit the game"));
    /// Tells the game to quit and ends it with the reason; it stays down until prelaunch runs
    /// again. `then` runs once the process is gone, at once when there is none. Nothing waits.
    void stopGame(const QString& reason, std::function<void()> then);
    /// The same for a build (the builder starts the game again when it is done).
    void stopForBuild(std::function<void()> then)
    {
        stopGame(QStringLiteral("restart for new settings"), std::move(then));
    }
    /// The installation was built again: the game is tried again with the new fingerprint.
    void onGameRebuilt();
    bool oneProcessMode() const;
    /// Notes game processes ended at the launcher's start in the running game's log (once);
    /// for a count that becomes known after the game was started.
    void noteStaleGameProcesses();

    // ---- commands ---------------------------------------------------------------------------
    /// Writes one command into the parked game's command file (append-or-replace rule).
    void writeGameCommand(const QString& text);
    void sendCommand(const GameCommand& command) { writeGameCommand(command.toLine()); }
    /// "pad off" while the quick menu is over the game, "pad on" when it closes.
    void setGamePad(bool on);
    /// Sends the game back to its hold after a match; ends it when the hold does not come.
    void sendPark();
    /// Shows a match offer inside the game while the player practises in it.
    void showOfferPrompt(const QString& text);
    /// Starts practice or the look editor inside the parked game with its command.
    void startInGameRun(InGameRun kind, const QString& command);
    /// Ends such a run from the launcher's side ("hold").
    void sendToHold(const QString& command = QStringLiteral("hold"));
    InGameRun inGameRun() const { return m_inGameRun; }

    /// A match start that needs the parked game at its hold: sent at once when it stands there,
    /// else at the hold; given up with a text (matchStartGaveUp) after the hold wait limit.
    void waitForHoldToStart(std::function<void()> sendStart);
    bool startWaitsForHold() const { return static_cast<bool>(m_startWait); }
    void cancelStartWait();

    // ---- state ------------------------------------------------------------------------------
    bool parkedReady() const { return m_parkedReady; }
    /// A replay or watched match leaves the hold: the next hold report runs the hold handling.
    void leaveHoldForWatch() { m_parkedReady = false; }
    /// Ends the game with the reason and starts it again once it has ended.
    void restartWithReason(const QString& reason);
    /// A "park" was sent and the game has not come back to its hold yet.
    bool parkAwaited() const { return m_parkSentAt.has_value(); }
    bool gameFailed() const { return m_gameFailed; }
    /// A successful build clears the failure so that the game is tried again.
    void clearGameFailed();
    int restartCount() const { return m_restartCount; }
    QString adapterInUse() const { return m_adapterInUse; }
    /// The "In use" label of the settings page.
    QString inUseText() const;
    /// Without a process: what the last start attempt found (no file is read here).
    ParkState parkState() const;
    /// The parked game's part of the status line; empty when it is parked.
    QString statusLineText() const;
    QString buildError() const { return m_buildError; }
    /// The installation's fingerprint, reported to the server as "build". Empty until it is
    /// known: taken from its cache at start, else computed away from the GUI thread.
    QString buildHash() const { return m_buildHash; }
    /// Computes it again (after a successful build); buildHashChanged follows.
    void refreshBuildHash();
    QString stateHash() const { return m_stateHash; }
    QString heapHash() const { return m_heapHash; }
    const GameStatus& lastStatus() const { return m_lastStatus; }
    QString runDir() const;
    QString statusFilePath() const { return m_statusFilePath; }
    QString commandFilePath() const { return m_commandFilePath; }
    QString searchFilePath() const { return m_searchFilePath; }
    QString gameLogPath() const { return m_gameLogPath; }

    /// One status poll (the timer calls it every 100 ms).
    void pollParkedGame();

signals:
    /// Something the status line or the pages show has changed (the "In use" adapter too).
    void statusChanged();
    /// The game process is gone and its end handled; continuations of stopForBuild follow.
    void gameFinished(const kq::GameExit& exit, bool crash, const QString& killReason);
    /// The game cannot start on this PC (the build error of the game builder).
    void buildErrorSet(const QString& text);
    void matchStartGaveUp(const QString& text);
    /// A fingerprint arrived after the start, or again after a rebuild (afterRebuild; even
    /// the same one).
    void buildHashChanged(bool afterRebuild);

private:
    void onParkedGameAtHold();
    void onParkedGameFinished(const GameExit& exit);
    void onFailedToStart(const QString& error);
    void handleInGameRun(const GameStatus& status, bool& endPoll);
    void updateSearchFlag();
    void handlePrompt(const GameStatus& status);
    void readAdapter();
    void sendWaitingStart();
    void giveUpStartWait(const QString& text);
    void onAutomationLine(const QString& line);
    void endInGameRun();
    qint64 now() const;
    PracticeHooks& practice() const;
    CustomizeHooks& customize() const;
    MatchHooks& match() const;
    WatchHooks& watch() const;
    WindowHooks& window() const;
    bool gate(const std::function<bool()>& answer) const { return answer && answer(); }

    GameHostSetup m_setup;
    GameHooks m_hooks;

    QProcess* m_process = nullptr;
    bool m_parkedReady = false;
    QString m_gameKillReason;
    bool m_gameRestartRequested = false;
    int m_restartCount = 0;
    bool m_gameFailed = false;
    QString m_buildError;
    ParkState m_idleState = ParkState::Off; ///< why no game runs, as the last start attempt found
    QString m_buildHash;
    FingerprintCache* m_fingerprint = nullptr;
    bool m_fingerprintAfterRebuild = false; ///< the one being computed was asked for by a rebuild
    QString m_statusFilePath, m_commandFilePath, m_searchFilePath, m_gameLogPath;
    qint64 m_gameLogOffset = 0;
    qint64 m_logScanOffset = 0;
    QString m_adapterInUse;
    QTimer m_statusPollTimer;
    StatusWatch* m_statusWatch = nullptr;

    bool m_promptOn = false;
    bool m_promptArmed = false;
    bool m_searchFlagWritten = false;
    QString m_stateHash, m_heapHash;
    GameStatus m_lastStatus;
    QString m_statusRefusal; ///< why the status file was last refused, empty when it was read

    InGameRun m_inGameRun = InGameRun::None;
    bool m_inGameRunLeftHold = false;
    std::optional<qint64> m_parkSentAt;
    bool m_autoPracticeDone = false;
    bool m_stayDown = false; ///< the end being awaited was asked for: no new start after it

    std::vector<std::function<void()>> m_stopWaiters; ///< continuations of stopForBuild
    std::function<void()> m_startWait;
    QTimer m_startWaitTimer;

    std::unique_ptr<HostAutomation> m_automation;
};

} // namespace kq
