// SPDX-License-Identifier: MIT
#include "early_settings.h"

#include "instance.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>

namespace kq {

// Looks in startDir and up to four parents, nearest first, and stops early at the filesystem root.
// Only regular files count, so a directory of that name is skipped.
QString findEarlySettingsFile(const QString& startDir, const QString& fileName)
{
    QDir dir(startDir);
    for (int level = 0; level < 5; ++level) {
        const QString candidate = dir.absoluteFilePath(fileName);
        if (QFileInfo(candidate).isFile())
            return candidate;
        if (!dir.cdUp())
            break;
    }
    return {};
}

std::optional<QString> consoleScaleFactor(const std::vector<platform::Monitor>& monitors, int launchMonitor)
{
    if (monitors.empty())
        return std::nullopt;
    const auto count = static_cast<int>(monitors.size());
    // An index of 0 or less, or one past the end, picks the first monitor. A chosen monitor
    // without a size falls back to the first too.
    platform::Monitor chosen = (launchMonitor > 0 && launchMonitor < count)
                                   ? monitors[static_cast<size_t>(launchMonitor)]
                                   : monitors.front();
    if (chosen.width <= 0 || chosen.height <= 0)
        chosen = monitors.front();
    if (chosen.width <= 0 || chosen.height <= 0 || chosen.height < 600)
        return std::nullopt;
    // For 1920x1080: min(1080/800 = 1.35, 1920/1340 ≈ 1.433) gives "1.350". For 2560x1440 it gives
    // "1.800". A height of 599 gives nothing.
    const double scale = std::min(chosen.height / 800.0, chosen.width / 1340.0);
    return QString::number(scale, 'f', 3);
}

EarlySettings readEarlySettings(const QStringList& arguments, const QProcessEnvironment& env,
                                const QString& executableDir, bool noDock,
                                const std::function<std::vector<platform::Monitor>()>& monitors)
{
    EarlySettings early;
    const qint64 instance = instanceNumberFromArguments(arguments);
    // Falls back to instance 1 when the number from the arguments is not allowed.
    early.instance = instanceNumberAllowed(instance) ? static_cast<int>(instance) : 1;
    early.settingsFile = findEarlySettingsFile(executableDir, settingsFileName(early.instance));

    QString style = QStringLiteral("classic");
    int monitorFromFile = 0;
    if (!early.settingsFile.isEmpty()) {
        QSettings file(early.settingsFile, QSettings::IniFormat);
        // The file's style is cut to 15 characters; a non-empty KQ_LAUNCHER_UI overrides it.
        style = file.value(QStringLiteral("ui_style"), style).toString().left(15);
        monitorFromFile = file.value(QStringLiteral("monitor"), 0).toInt();
    }
    const QString uiSwitch = env.value(QStringLiteral("KQ_LAUNCHER_UI"));
    if (!uiSwitch.isEmpty())
        style = uiSwitch;
    early.consoleUi = style == QLatin1String("console");

    // KQ_LAUNCHER_SCREEN overrides the file whenever it is present. An empty or non-numeric value
    // gives monitor 0.
    early.launchMonitor = env.contains(QStringLiteral("KQ_LAUNCHER_SCREEN"))
                              ? env.value(QStringLiteral("KQ_LAUNCHER_SCREEN")).toInt()
                              : monitorFromFile;

    // A scale is forced only for the console interface, with docking on, not windowed, and no
    // QT_SCALE_FACTOR already set. monitors() is called only in that case.
    if (early.consoleUi && !noDock && !env.contains(QStringLiteral("KQ_LAUNCHER_WINDOWED")) &&
        !env.contains(QStringLiteral("QT_SCALE_FACTOR")))
        early.scaleFactor = consoleScaleFactor(monitors(), early.launchMonitor);
    return early;
}

bool dockingDisabled()
{
    // The Wine check runs once per process and is cached; the variable is read on every call.
    static const bool wine = platform::runningUnderWine();
    return wine || qEnvironmentVariableIsSet("KQ_LAUNCHER_NO_DOCK");
}

} // namespace kq
