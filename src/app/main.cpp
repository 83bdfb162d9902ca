// SPDX-License-Identifier: MIT
// Program entry: the joystick-helper role, or the launcher with its start-up in fixed order.
#include "core/early_settings.h"
#include "core/installation.h"
#include "core/instance.h"
#include "core/launch_options.h"
#include "app/launcher.h"
#include "core/logs.h"
#include "core/settings_store.h"
#include "core/stale_processes.h"
#include "core/version.h"
#include "input/joy_helper.h"
#include "platform/platform.h"
#include "ui/look.h"
#include "ui/sheets.h"
#include "ui/style_sheet.h"

#include <QApplication>
#include <algorithm>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMessageBox>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr int kJoyHelperDelayMs = 500;

/// Monitors with the primary one first, the rest in the order the system lists them.
std::vector<kq::platform::Monitor> monitorsPrimaryFirst()
{
    std::vector<kq::platform::Monitor> list = kq::platform::listMonitors();
    std::stable_partition(list.begin(), list.end(), [](const kq::platform::Monitor& m) { return m.primary; });
    return list;
}

using namespace kq;

/// No one can answer a box on a platform without a screen; say it in the trace and on stderr.
bool headlessPlatform()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

void tellPlayer(QMessageBox::Icon icon, const QString& title, const QString& text)
{
    trace(QStringLiteral("box: %1: %2").arg(title, text));
    std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    if (qApp && !headlessPlatform()) {
        QMessageBox box(icon, title, text, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
}

/// The family of the look's four faces, as their files name it.
const char* const kFaceFamily = "Bai Jamjuree";

/// Registers the look's four faces with the font database.
void loadFonts()
{
    for (const char* font : {":/fonts/BaiJamjuree-Regular.ttf", ":/fonts/BaiJamjuree-Medium.ttf",
                             ":/fonts/BaiJamjuree-SemiBold.ttf", ":/fonts/BaiJamjuree-Bold.ttf"}) {
        const int id = QFontDatabase::addApplicationFont(QLatin1String(font));
        if (id < 0 || !QFontDatabase::applicationFontFamilies(id).contains(QLatin1String(kFaceFamily)))
            trace(QStringLiteral("start: the face %1 did not load").arg(QLatin1String(font)));
    }
}

// ---- the command line's own answers ----------------------------------------------------------

std::string programName(const char* argv0)
{
    const std::string_view path = argv0 ? argv0 : "torvak-launcher";
    const size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

void printUsage(const char* argv0)
{
    std::printf(
        "Usage: %s [OPTION]...\n"
        "The launcher and online client of Torvak: builds the game from your copy and plays it\n"
        "online and offline.\n"
        "\n"
        "  --instance N          run as launcher instance N (own settings, ports and folders)\n"
        "  --page NAME           open a page at start: ranked, lobby, profile, settings, stats,\n"
        "                        board, tourney, practice\n"
        "  --ui-chosen           do not ask which interface to use at this start\n"
        "  --no-game             do not start the game in the background\n"
        "  --build-from PATH     build the game from this copy (an ISO file or a folder with the\n"
        "                        extracted disc) right after start-up\n"
        "  --practice-stage N    stage of a practice started from the command line\n"
        "  --start-practice      with --page practice: start practice right after start-up\n"
        "  --start-customize     with --page profile: start the look editor right after start-up\n"
        "  --auto MODE           unattended run after login: quick, tourney, watch, team, group,\n"
        "                        teamjoin or groupjoin\n"
        "  --auto-replay         with --auto: open the newest saved replay instead of queueing\n"
        "  --auto-rematch N      unattended run: accept a rematch, N times\n"
        "  --auto-leave N        unattended run: leave the match at the game's menu, N times\n"
        "  --update-test         run without showing the window and quit after 60 s\n"
        "  -h, --help            show this help and exit\n"
        "  -v, --version         show the version and exit\n"
        "\n"
        "Environment switches (KQ_LAUNCHER_UI=console, KQ_LAUNCHER_WINDOWED ...) are described in\n"
        "the launcher's documentation.\n",
        programName(argv0).c_str());
}

/// "--help" and "--version" answer and end the program before anything starts; the exit code
/// is returned. Nothing is returned when the launcher is to run.
std::optional<int> answerCommandLine(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const LaunchOptions options = LaunchOptions::parse(arguments);
    if (options.help) {
        printUsage(argv[0]);
        return 0;
    }
    if (options.version) {
        std::printf("%s %s\n", kAppTitle, kLauncherVersion);
        return 0;
    }
    return std::nullopt;
}

/// Options nobody knows are named on the error output; the launcher runs on without them.
void warnUnknownOptions(const LaunchOptions& options, const char* argv0)
{
    for (const QString& option : options.unknown) {
        std::fprintf(stderr, "%s: unknown option '%s' ignored (see --help)\n", programName(argv0).c_str(),
                     option.toLocal8Bit().constData());
        trace(QStringLiteral("start: unknown option %1 ignored").arg(option));
    }
}

/// The display scale the window is drawn at. Widgets are never painted smaller than their
/// layout (the painter keeps a ratio of at least 1), so a factor below 1 would cut every widget
/// short; such a screen gets the window at its own size instead.
QString appliedScaleFactor(const QString& computed)
{
    bool ok = false;
    const double factor = computed.toDouble(&ok);
    return ok && factor < 1.0 ? QStringLiteral("1.000") : computed;
}

/// The settings files this start would read (the instance's file under the installation root
/// and the one the early settings find), each checked and moved aside when unusable.
std::vector<SetAsideSettings> setAsideSettingsFiles(const QStringList& arguments, const QString& exeDir)
{
    const qint64 requested = instanceNumberFromArguments(arguments);
    const QString name = settingsFileName(instanceNumberAllowed(requested) ? int(requested) : 1);
    QStringList paths{rootPath(name)};
    const QString early = findEarlySettingsFile(exeDir, name);
    if (!early.isEmpty() && QFileInfo(early).absoluteFilePath() != QFileInfo(paths.first()).absoluteFilePath())
        paths << early;
    std::vector<SetAsideSettings> out;
    const QDateTime now = QDateTime::currentDateTime();
    for (const QString& path : paths) {
        if (const std::optional<SetAsideSettings> done = setAsideUnusableSettings(path, now))
            out.push_back(*done);
    }
    return out;
}

/// The home folder taken from the user database because "HOME" was missing, for the trace.
std::string homeFallback;

int runLauncher(int argc, char** argv)
{
    startMark("main");
    // The system's font configuration (tens of files) loads on a worker from the first moment;
    // the faces register once the application object exists, and the first text waits for both.
    std::shared_future<void> fontConfiguration =
        std::async(std::launch::async, [] { platform::loadFontConfiguration(); }).share();
    // Early settings and the scale must be known before the application object exists.
    QStringList rawArgs;
    for (int i = 0; i < argc; ++i)
        rawArgs << QString::fromLocal8Bit(argv[i]);
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString exeDir = launcherDirectory();
    // A settings file no launcher wrote (huge, or a pipe or device in its place) is moved aside
    // before anything reads it: every read parses the whole file.
    const std::vector<SetAsideSettings> setAside = setAsideSettingsFiles(rawArgs, exeDir);
    for (const SetAsideSettings& done : setAside) {
        if (done.keptAs.isEmpty()) {
            // Nothing can be read from it in reasonable time: refuse instead of hanging.
            QApplication app(argc, argv);
            tellPlayer(QMessageBox::Critical, QLatin1String(kAppTitle), setAsideText(done));
            return 1;
        }
    }
    const EarlySettings early = readEarlySettings(rawArgs, env, exeDir, dockingDisabled(), monitorsPrimaryFirst);
    QString scaleFactor;
    if (early.scaleFactor) {
        scaleFactor = appliedScaleFactor(*early.scaleFactor);
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        qputenv("QT_SCALE_FACTOR", scaleFactor.toLatin1());
    }

    // The first launcher takes the single-instance lock before the application object exists;
    // game processes of this folder that no running launcher owns are then ended on a worker
    // while it is built, before the new launcher starts its own game.
    const qint64 requested = instanceNumberFromArguments(rawArgs);
    const bool firstInstance = instanceNumberAllowed(requested) && requested == 1;
    platform::SingleInstanceLock lock("TorvakDudazeDezavaLauncher");
    bool locked = false;
    if (firstInstance) {
        locked = lock.tryAcquire();
        for (int attempt = 0; !locked && attempt < 40; ++attempt) {
            QThread::msleep(250);
            locked = lock.tryAcquire();
        }
    }
    std::future<int> staleGames;
    if (firstInstance && locked)
        staleGames = std::async(std::launch::async, [] { return endStaleGameProcesses(installationRoot()); });

    startMark("early");
    QApplication app(argc, argv);
    startMark("app");
    // Window classes: on X11 the framework's WM_CLASS already names this program; there is no
    // per-window class registration to rename.
    // The four faces register on a worker while the parked game starts and the look loads;
    // the font database serialises its users.
    std::future<void> fonts = std::async(std::launch::async, [fontConfiguration] {
        fontConfiguration.wait();
        loadFonts();
        // The system's fonts are listed here, not at the first text.
        QFontDatabase::families();
    });

    Startup& start = startup();
    start.options = LaunchOptions::parse(app.arguments());
    start.switches = Switches::fromEnvironment(env);
    start.consoleUi = early.consoleUi;
    start.launchMonitor = early.launchMonitor;
    Trace::configure(start.switches.tracePrefix, start.options.instance);
    if (early.scaleFactor) {
        trace(QStringLiteral("start: display scale %1%2")
                  .arg(scaleFactor, scaleFactor == *early.scaleFactor
                                        ? QString()
                                        : QStringLiteral(" (the screen's %1 is below 1: drawn at full size)")
                                              .arg(*early.scaleFactor)));
    }
    warnUnknownOptions(start.options, argv[0]);
    if (!homeFallback.empty())
        trace(QStringLiteral("start: HOME was not set, using %1").arg(QString::fromStdString(homeFallback)));

    if (!instanceNumberAllowed(requested)) {
        tellPlayer(QMessageBox::Critical, QLatin1String(kAppTitle),
                   QStringLiteral("Instance %1 is too large: the game and voice ports would not fit. "
                                  "Use an instance from 1 to %2.")
                       .arg(requested)
                       .arg(kMaxInstanceNumber));
        return 1;
    }
    if (firstInstance && !locked) {
        tellPlayer(QMessageBox::Information, QLatin1String(kAppTitle),
                   QStringLiteral("Torvak Online is already running."));
        return 0;
    }

    // The stale games are gone before a new one starts.
    const int staleGameCount = staleGames.valid() ? staleGames.get() : 0;
    if (staleGameCount > 0)
        trace(QStringLiteral("start: ended %1 stale game process(es)").arg(staleGameCount));
    startMark("stale");
    start.options.updateTest = app.arguments().contains(QStringLiteral("--update-test"));
    // The parked game starts here; it loads while the look and the window are built.
    Launcher window(start);
    startMark("launcher");

    // The look names the faces; nothing is measured in them before they are registered.
    const QString family = QLatin1String(kFaceFamily);
    QFont font(family, 10);
    if (start.consoleUi)
        font.setHintingPreference(QFont::PreferVerticalHinting);
    QApplication::setFont(font);
    setConsoleLook(start.consoleUi);
    app.setStyleSheet(applicationStyleSheet(family, family, QFile::exists(QStringLiteral(":/art/ui/field.png")),
                                            start.consoleUi));
    startMark("look");

    // The window's first text is measured in the registered faces.
    fonts.get();
    startMark("fonts");
    window.finishStart();
    startMark("window");
    window.setStaleGameProcesses(staleGameCount);
    if (start.options.updateTest) {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    }
    window.show();
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        platform::requestDarkTitleBar(static_cast<unsigned long>(window.winId()));
    startMark("shown");
    trace(QStringLiteral("launcher: window shown"));
    // The start's CPU cost up to the first turn of the event loop, for the start-up benchmark.
    QTimer::singleShot(0, &app, [] {
        startMark("turn");
        if (startup().switches.timing)
            trace(QStringLiteral("timing: start %1").arg(startMarks()));
        trace(QStringLiteral("launcher: first event-loop turn, CPU %1 ms")
                  .arg(1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC, 0, 'f', 1));
        // The crash report's stack-walk libraries open now, off the GUI thread.
        QThreadPool::globalInstance()->start([] { platform::prepareCrashReport(); });
    });
    // The joystick helper (a second process of this program) starts once the start is over, so
    // that loading it does not compete with the window and the parked game.
    JoyHelper joyHelper;
    QTimer::singleShot(kJoyHelperDelayMs, &app, [&joyHelper] { joyHelper.ensureJoyHelper(); });
    for (const SetAsideSettings& done : setAside) {
        trace(QStringLiteral("start: settings file set aside as %1").arg(done.keptAs));
        askSheet(&window, QStringLiteral("Note"), setAsideText(done));
    }
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string_view(argv[1]) == "--joy-helper")
        return kq::joyHelperMain(std::atoi(argv[2]));
    if (const std::optional<int> answered = answerCommandLine(argc, argv))
        return *answered;

    // Without "HOME" every per-user folder (the framework's, the registry stand-in's, the
    // children's) would land under "/": take the user's own folder, or refuse.
    if (const char* home = std::getenv("HOME"); !home || home[0] != '/') {
        const std::string folder = kq::platform::userHomeFolder();
        if (folder.empty()) {
            QApplication app(argc, argv);
            tellPlayer(QMessageBox::Critical, QLatin1String(kq::kAppTitle),
                       QStringLiteral("Torvak Online cannot find your home folder: HOME is not set and the "
                                      "system names no home folder for this user. Set HOME to your home "
                                      "folder and start Torvak Online again."));
            return 1;
        }
        ::setenv("HOME", folder.c_str(), 1);
        homeFallback = folder;
    }

    kq::platform::installCrashHandler((kq::launcherDirectory() + QStringLiteral("/launcher_crash.txt")).toStdString());

    // A session token handed in by whoever started us must never reach a child's environment.
    kq::startup().handoffSession = qEnvironmentVariable("KQ_HANDOFF_SESSION");
    qunsetenv("KQ_HANDOFF_SESSION");

    try {
        return runLauncher(argc, argv);
    } catch (const std::exception& error) {
        tellPlayer(QMessageBox::Critical, QStringLiteral("Torvak Online - unexpected error"),
                   QString::fromLocal8Bit(error.what()));
    } catch (...) {
        tellPlayer(QMessageBox::Critical, QStringLiteral("Torvak Online - unexpected error"),
                   QStringLiteral("unknown exception"));
    }
    return 1;
}
