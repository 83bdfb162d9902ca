// SPDX-License-Identifier: MIT
#include "launch_options.h"

#include "instance.h"

namespace kq {

namespace {
// An absent key, or a value that is not a whole number after trimming spaces, gives no value.
// Callers can then apply their own default with value_or.
std::optional<int> intValue(const QProcessEnvironment& env, const char* name)
{
    const QString key = QLatin1String(name);
    if (!env.contains(key))
        return std::nullopt;
    bool ok = false;
    const int value = env.value(key).trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Only presence counts, so a switch set to an empty string or to 0 is still on.
bool flag(const QProcessEnvironment& env, const char* name)
{
    return env.contains(QLatin1String(name));
}

QString text(const QProcessEnvironment& env, const char* name)
{
    return env.value(QLatin1String(name));
}
} // namespace

LaunchOptions LaunchOptions::parse(const QStringList& args)
{
    LaunchOptions o;
    // The instance comes from its own scan of all arguments. A number above kMaxInstanceNumber
    // falls back to 1 here rather than being kept.
    const qint64 instance = instanceNumberFromArguments(args);
    o.instance = instanceNumberAllowed(instance) ? static_cast<int>(instance) : 1;
    // Returns an empty string when the option is the last argument, so "--page" at the end gives
    // an empty page instead of indexing past the list.
    auto next = [&](qsizetype i) { return i + 1 < args.size() ? args.at(i + 1) : QString(); };
    auto nextInt = [&](qsizetype i, int fallback) {
        bool ok = false;
        const int v = next(i).toInt(&ok);
        return ok ? v : fallback;
    };
    // An option's value ("--build-from -odd-name") is never taken for an unknown option.
    qsizetype valueAt = -1;
    // Marking the next argument as a value only keeps it out of unknown. It is still matched
    // against the known options, so "--auto-rematch --no-game" sets noGame and leaves the count at
    // 0. Only the latest mark is kept, which is enough because it is checked on the very next
    // iteration.
    auto takesValue = [&](qsizetype i) { valueAt = i + 1; };
    // The first argument is the program itself.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("-h") || a == QLatin1String("--help"))
            o.help = true;
        else if (a == QLatin1String("-v") || a == QLatin1String("--version"))
            o.version = true;
        else if (a == QLatin1String("--instance") || a == QLatin1String("--joy-helper"))
            takesValue(i);
        else if (a == QLatin1String("--update-test"))
            o.updateTest = true;
        else if (a == QLatin1String("--ui-chosen"))
            o.uiChosen = true;
        else if (a == QLatin1String("--page")) {
            o.pageGiven = true;
            o.page = next(i);
            takesValue(i);
        } else if (a == QLatin1String("--practice-stage")) {
            takesValue(i);
            bool ok = false;
            const int stage = next(i).toInt(&ok);
            // A non-numeric stage becomes -1 rather than staying empty, so "--practice-stage x"
            // can still be told apart from no option at all.
            o.practiceStage = ok ? std::optional<int>(stage) : std::optional<int>(-1);
        } else if (a == QLatin1String("--start-practice"))
            o.startPractice = true;
        else if (a == QLatin1String("--start-customize"))
            o.startCustomize = true;
        else if (a == QLatin1String("--build-from")) {
            o.buildFrom = next(i);
            takesValue(i);
        }
        else if (a == QLatin1String("--no-game"))
            o.noGame = true;
        else if (a == QLatin1String("--auto")) {
            o.autoRun = true;
            const QString mode = next(i);
            // The mode is optional. With "--auto --no-game", or "--auto" as the last argument, no
            // mode is kept and nothing is marked as a value. A mode such as "quick" is kept and
            // marked.
            o.autoMode = mode.startsWith(QLatin1String("--")) ? QString() : mode;
            if (!o.autoMode.isEmpty())
                takesValue(i);
        } else if (a == QLatin1String("--auto-replay"))
            o.autoReplay = true;
        else if (a == QLatin1String("--auto-rematch")) {
            o.autoRematch = nextInt(i, 0);
            takesValue(i);
        } else if (a == QLatin1String("--auto-leave")) {
            o.autoLeave = nextInt(i, 0);
            takesValue(i);
        } else if (a.startsWith(QLatin1Char('-')) && i != valueAt)
            o.unknown << a;
    }
    return o;
}

Switches Switches::fromEnvironment(const QProcessEnvironment& env)
{
    Switches s;
    // launcherUiSet records presence separately, so a KQ_LAUNCHER_UI set to an empty value can be
    // told from an unset one.
    s.launcherUi = text(env, "KQ_LAUNCHER_UI");
    s.launcherUiSet = flag(env, "KQ_LAUNCHER_UI");
    s.askUi = flag(env, "KQ_LAUNCHER_ASK_UI");
    s.screen = intValue(env, "KQ_LAUNCHER_SCREEN");
    s.windowed = flag(env, "KQ_LAUNCHER_WINDOWED");
    s.noDock = flag(env, "KQ_LAUNCHER_NO_DOCK");
    s.dockOwned = flag(env, "KQ_LAUNCHER_DOCK_OWNED");
    s.oneProcess = flag(env, "KQ_LAUNCHER_ONE_PROCESS");
    s.noOneProcess = flag(env, "KQ_LAUNCHER_NO_ONE_PROCESS");
    s.noFocus = flag(env, "KQ_LAUNCHER_NOFOCUS");
    s.showGame = flag(env, "KQ_LAUNCHER_SHOW_GAME");
    s.parkSnap = flag(env, "KQ_LAUNCHER_PARK_SNAP");
    s.autoPractice = flag(env, "KQ_LAUNCHER_AUTO_PRACTICE");
    s.noSessionRematch = flag(env, "KQ_LAUNCHER_NO_SESSION_REMATCH");
    s.settingsTab = intValue(env, "KQ_LAUNCHER_TAB");
    s.scrollToTarget = flag(env, "KQ_LAUNCHER_SCROLL");
    s.timing = flag(env, "KQ_LAUNCHER_TIMING");
    // As with the interface switch, demoSet separates an empty KQ_LAUNCHER_DEMO from a missing
    // one.
    s.demoSet = flag(env, "KQ_LAUNCHER_DEMO");
    s.demo = text(env, "KQ_LAUNCHER_DEMO");
    s.keepQtClass = flag(env, "KQ_LAUNCHER_QT_CLASS");
    s.tracePrefix = text(env, "KQ_LAUNCHER_LOG");
    s.lobbyServer = text(env, "KQ_LOBBY_SERVER");
    s.updateApi = text(env, "KQ_UPDATE_API");
    s.noUpnp = flag(env, "KQ_NO_UPNP");
    s.noShaderCache = flag(env, "KQ_NO_SHADER_CACHE");
    s.forceRelay = flag(env, "KQ_FORCE_RELAY");
    s.autoRanked = flag(env, "KQ_AUTO_RANKED");
    s.autoAccept = flag(env, "KQ_AUTO_ACCEPT");
    // Only a non-empty value replaces the defaults "live" and "3". An empty KQ_NET_INPUT or
    // KQ_ROUNDS keeps them, whereas KQ_ROUND_TIME is copied as is.
    if (const QString v = text(env, "KQ_NET_INPUT"); !v.isEmpty())
        s.netInput = v;
    if (const QString v = text(env, "KQ_ROUNDS"); !v.isEmpty())
        s.rounds = v;
    s.roundTime = text(env, "KQ_ROUND_TIME");

    // A character outside 0..42, e.g. 43 or -1, is dropped entirely rather than clamped, and
    // testChar stays empty.
    if (const auto c = intValue(env, "KQ_TEST_CHAR"); c && *c >= 0 && *c <= 42)
        s.testChar = c;
    s.testNavSet = flag(env, "KQ_TEST_NAV");
    s.testNav = text(env, "KQ_TEST_NAV");
    s.testPad = text(env, "KQ_TEST_PAD");
    s.testPadCancel = text(env, "KQ_TEST_PAD_CANCEL");
    s.testPadStage = text(env, "KQ_TEST_PAD_STAGE");
    s.testGuest = flag(env, "KQ_TEST_GUEST");
    s.testManual = flag(env, "KQ_TEST_MANUAL");
    s.testPoll = flag(env, "KQ_TEST_POLL");
    // A missing or non-numeric value gives 2. These counts and the rematch ticks are plain ints
    // with defaults, while the optional switches below keep "not set" apart from any number.
    s.testFirstTo = intValue(env, "KQ_TEST_FT").value_or(2);
    s.testTeam = intValue(env, "KQ_TEST_TEAM").value_or(2);
    s.testWatchOnly = intValue(env, "KQ_TEST_WATCHONLY");
    s.testSkip = intValue(env, "KQ_TEST_SKIP");
    s.testLeaveAfter = intValue(env, "KQ_TEST_LEAVE_AFTER");
    s.testLeaveFirst = flag(env, "KQ_TEST_LEAVE_FIRST");
    s.testRematchTicks = intValue(env, "KQ_TEST_REMATCH_TICKS").value_or(80);
    s.testRandomStage = flag(env, "KQ_TEST_RANDOM_STAGE");
    s.testRelayBlock = intValue(env, "KQ_TEST_RELAY_BLOCK");
    s.testTourneyJson = text(env, "KQ_TEST_TOURNEY_JSON");
    s.testTourneyView = text(env, "KQ_TEST_TOURNEY_VIEW");
    s.testVoice = text(env, "KQ_TEST_VOICE");
    s.testVoiceOut = text(env, "KQ_TEST_VOICE_OUT");
    s.testVoiceNoPlay = flag(env, "KQ_TEST_VOICE_NOPLAY");
    s.testVoiceSilent = flag(env, "KQ_TEST_VOICE_SILENT");
    s.customizeTestSeq = text(env, "KQ_CUSTOMIZE_TEST_SEQ");
    return s;
}

Startup& startup()
{
    // Created on first call and shared by every later caller. It holds only defaults until its
    // fields are assigned.
    static Startup instance;
    return instance;
}

} // namespace kq
