// SPDX-License-Identifier: MIT
// Command-line options and environment switches, parsed in one place. Each subsystem reads the
// field it needs from here instead of looking at argv or the environment itself.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace kq {

struct LaunchOptions
{
    int instance = 1;
    bool updateTest = false;           ///< "--update-test"
    bool uiChosen = false;             ///< "--ui-chosen"
    QString page;                      ///< "--page NAME"
    bool pageGiven = false;
    std::optional<int> practiceStage;  ///< "--practice-stage N"
    bool startPractice = false;        ///< "--start-practice"
    bool startCustomize = false;       ///< "--start-customize"
    QString buildFrom;                 ///< "--build-from PATH"
    bool noGame = false;               ///< "--no-game"
    bool autoRun = false;              ///< "--auto" given
    QString autoMode;                  ///< its value: "quick", "tourney", "watch", "team", ...
    bool autoReplay = false;           ///< "--auto-replay"
    int autoRematch = 0;               ///< "--auto-rematch N"
    int autoLeave = 0;                 ///< "--auto-leave N"
    bool help = false;                 ///< "-h" or "--help"
    bool version = false;              ///< "-v" or "--version"
    QStringList unknown;               ///< options nobody knows, as given (their values are not options)

    static LaunchOptions parse(const QStringList& arguments);
};

/// Environment switches of the launcher (presence is enough unless a value is kept).
struct Switches
{
    QString launcherUi;                ///< KQ_LAUNCHER_UI
    bool launcherUiSet = false;
    bool askUi = false;                ///< KQ_LAUNCHER_ASK_UI
    std::optional<int> screen;         ///< KQ_LAUNCHER_SCREEN
    bool windowed = false;             ///< KQ_LAUNCHER_WINDOWED
    bool noDock = false;               ///< KQ_LAUNCHER_NO_DOCK
    bool dockOwned = false;            ///< KQ_LAUNCHER_DOCK_OWNED
    bool oneProcess = false;           ///< KQ_LAUNCHER_ONE_PROCESS
    bool noOneProcess = false;         ///< KQ_LAUNCHER_NO_ONE_PROCESS
    bool noFocus = false;              ///< KQ_LAUNCHER_NOFOCUS
    bool showGame = false;             ///< KQ_LAUNCHER_SHOW_GAME
    bool parkSnap = false;             ///< KQ_LAUNCHER_PARK_SNAP
    bool autoPractice = false;         ///< KQ_LAUNCHER_AUTO_PRACTICE
    bool noSessionRematch = false;     ///< KQ_LAUNCHER_NO_SESSION_REMATCH
    std::optional<int> settingsTab;    ///< KQ_LAUNCHER_TAB
    bool scrollToTarget = false;       ///< KQ_LAUNCHER_SCROLL
    bool timing = false;               ///< KQ_LAUNCHER_TIMING
    QString demo;                      ///< KQ_LAUNCHER_DEMO (value names the demo)
    bool demoSet = false;
    bool keepQtClass = false;          ///< KQ_LAUNCHER_QT_CLASS
    QString tracePrefix;               ///< KQ_LAUNCHER_LOG
    QString lobbyServer;               ///< KQ_LOBBY_SERVER
    QString updateApi;                 ///< KQ_UPDATE_API
    bool noUpnp = false;               ///< KQ_NO_UPNP
    bool noShaderCache = false;        ///< KQ_NO_SHADER_CACHE
    bool forceRelay = false;           ///< KQ_FORCE_RELAY
    bool autoRanked = false;           ///< KQ_AUTO_RANKED
    bool autoAccept = false;           ///< KQ_AUTO_ACCEPT
    QString netInput = QStringLiteral("live"); ///< KQ_NET_INPUT
    QString rounds = QStringLiteral("3");      ///< KQ_ROUNDS
    QString roundTime;                 ///< KQ_ROUND_TIME

    // Automation switches.
    std::optional<int> testChar;       ///< KQ_TEST_CHAR, 0..42
    QString testNav;                   ///< KQ_TEST_NAV (the script file)
    bool testNavSet = false;
    QString testPad, testPadCancel, testPadStage;
    bool testGuest = false;            ///< KQ_TEST_GUEST
    bool testManual = false;           ///< KQ_TEST_MANUAL
    bool testPoll = false;             ///< KQ_TEST_POLL
    int testFirstTo = 2;               ///< KQ_TEST_FT
    int testTeam = 2;                  ///< KQ_TEST_TEAM
    std::optional<int> testWatchOnly;  ///< KQ_TEST_WATCHONLY
    std::optional<int> testSkip;       ///< KQ_TEST_SKIP
    std::optional<int> testLeaveAfter; ///< KQ_TEST_LEAVE_AFTER
    bool testLeaveFirst = false;       ///< KQ_TEST_LEAVE_FIRST
    int testRematchTicks = 80;         ///< KQ_TEST_REMATCH_TICKS
    bool testRandomStage = false;      ///< KQ_TEST_RANDOM_STAGE
    std::optional<int> testRelayBlock; ///< KQ_TEST_RELAY_BLOCK
    QString testTourneyJson;           ///< KQ_TEST_TOURNEY_JSON
    QString testTourneyView;           ///< KQ_TEST_TOURNEY_VIEW
    QString testVoice, testVoiceOut;   ///< KQ_TEST_VOICE, KQ_TEST_VOICE_OUT
    bool testVoiceNoPlay = false;      ///< KQ_TEST_VOICE_NOPLAY
    bool testVoiceSilent = false;      ///< KQ_TEST_VOICE_SILENT
    QString customizeTestSeq;          ///< KQ_CUSTOMIZE_TEST_SEQ

    static Switches fromEnvironment(const QProcessEnvironment& env);

    /// One-process mode: forced on by KQ_LAUNCHER_ONE_PROCESS, else on with the console
    /// interface unless KQ_LAUNCHER_NO_ONE_PROCESS.
    bool oneProcessMode(bool consoleUi) const { return oneProcess || (consoleUi && !noOneProcess); }
};

/// The process's options and switches, parsed once at start.
struct Startup
{
    LaunchOptions options;
    Switches switches;
    bool consoleUi = false;
    int launchMonitor = 0;
    QString handoffSession;  ///< KQ_HANDOFF_SESSION, taken out of the environment at start
};

/// The process-wide start-up facts (set once in main, read everywhere).
Startup& startup();

} // namespace kq
