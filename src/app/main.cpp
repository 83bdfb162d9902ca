// SPDX-License-Identifier: MIT
// Program entry: the joystick-helper role, or the launcher with its start-up in fixed order.
#include "core/early_settings.h"
#include "core/installation.h"
#include "core/instance.h"
#include "core/launch_options.h"
#include "app/launcher.h"
#include "core/logs.h"
#include "core/stale_processes.h"
#include "core/version.h"
#include "input/joy_helper.h"
#include "platform/platform.h"
#include "ui/look.h"
#include "ui/style_sheet.h"

#include <QApplication>
#include <algorithm>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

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

void loadFonts(QString& bodyFamily, QString& displayFamily)
{
    for (const char* font : {":/fonts/BaiJamjuree-Regular.ttf", ":/fonts/BaiJamjuree-Medium.ttf",
                             ":/fonts/BaiJamjuree-SemiBold.ttf", ":/fonts/BaiJamjuree-Bold.ttf"}) {
        const int id = QFontDatabase::addApplicationFont(QLatin1String(font));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (!families.isEmpty()) {
            bodyFamily = families.first();
            displayFamily = families.first();
        }
    }
}

int runLauncher(int argc, char** argv)
{
    // Early settings and the scale must be known before the application object exists.
    QStringList rawArgs;
    for (int i = 0; i < argc; ++i)
        rawArgs << QString::fromLocal8Bit(argv[i]);
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString exeDir = launcherDirectory();
    const EarlySettings early = readEarlySettings(rawArgs, env, exeDir, dockingDisabled(), monitorsPrimaryFirst);
    if (early.scaleFactor) {
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        qputenv("QT_SCALE_FACTOR", early.scaleFactor->toLatin1());
    }

    QApplication app(argc, argv);
    // Window classes: on X11 the framework's WM_CLASS already names this program; there is no
    // per-window class registration to rename.
    app.setWindowIcon(QIcon(QStringLiteral(":/app.ico")));

    Startup& start = startup();
    start.options = LaunchOptions::parse(app.arguments());
    start.switches = Switches::fromEnvironment(env);
    start.consoleUi = early.consoleUi;
    start.launchMonitor = early.launchMonitor;
    Trace::configure(start.switches.tracePrefix, start.options.instance);

    const qint64 requested = instanceNumberFromArguments(app.arguments());
    if (!instanceNumberAllowed(requested)) {
        tellPlayer(QMessageBox::Critical, QLatin1String(kAppTitle),
                   QStringLiteral("Instance %1 is too large: the game and voice ports would not fit. "
                                  "Use an instance from 1 to %2.")
                       .arg(requested)
                       .arg(kMaxInstanceNumber));
        return 1;
    }
    const int instance = start.options.instance;

    platform::SingleInstanceLock lock("TorvakDudazeDezavaLauncher");
    if (instance == 1) {
        bool acquired = lock.tryAcquire();
        for (int attempt = 0; !acquired && attempt < 40; ++attempt) {
            QThread::msleep(250);
            acquired = lock.tryAcquire();
        }
        if (!acquired) {
            tellPlayer(QMessageBox::Information, QLatin1String(kAppTitle),
                       QStringLiteral("Torvak Online is already running."));
            return 0;
        }
    }

    JoyHelper joyHelper;
    joyHelper.ensureJoyHelper();

    int staleGames = 0;
    if (instance == 1) {
        staleGames = endStaleGameProcesses(installationRoot());
        if (staleGames > 0)
            trace(QStringLiteral("start: ended %1 stale game process(es)").arg(staleGames));
    }

    QString bodyFamily = QStringLiteral("Bai Jamjuree");
    QString displayFamily = bodyFamily;
    loadFonts(bodyFamily, displayFamily);
    start.options.updateTest = app.arguments().contains(QStringLiteral("--update-test"));

    QFont font(bodyFamily, 10);
    if (start.consoleUi)
        font.setHintingPreference(QFont::PreferVerticalHinting);
    QApplication::setFont(font);
    setConsoleLook(start.consoleUi);
    app.setStyleSheet(applicationStyleSheet(bodyFamily, displayFamily,
                                            QFile::exists(QStringLiteral(":/art/ui/field.png")), start.consoleUi));

    Launcher window(start);
    window.setStaleGameProcesses(staleGames);
    if (start.options.updateTest) {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    }
    window.show();
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        platform::requestDarkTitleBar(static_cast<unsigned long>(window.winId()));
    trace(QStringLiteral("launcher: window shown"));
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string_view(argv[1]) == "--joy-helper")
        return kq::joyHelperMain(std::atoi(argv[2]));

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
