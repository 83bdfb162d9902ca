// SPDX-License-Identifier: MIT
// The few settings needed before the GUI framework exists: interface style, monitor and the
// display scale handed to the framework.
#pragma once

#include "platform/platform.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace kq {

struct EarlySettings
{
    int instance = 1;
    bool consoleUi = false;
    int launchMonitor = 0;
    QString settingsFile;                ///< empty when none was found
    std::optional<QString> scaleFactor;  ///< "QT_SCALE_FACTOR" to set, with scaling switched off
};

/// The file named fileName in startDir or one of its four parents (nearest first), else empty.
QString findEarlySettingsFile(const QString& startDir, const QString& fileName);

/// The scale for the console interface on the chosen monitor: min(h / 800, w / 1340) with three
/// decimals, or nothing below 600 pixels of height. Monitors come primary first.
std::optional<QString> consoleScaleFactor(const std::vector<platform::Monitor>& monitors, int launchMonitor);

/// Reads the early settings. dockingDisabled is the Wine/"KQ_LAUNCHER_NO_DOCK" predicate.
EarlySettings readEarlySettings(const QStringList& arguments, const QProcessEnvironment& env,
                                const QString& executableDir, bool dockingDisabled,
                                const std::function<std::vector<platform::Monitor>()>& monitors);

/// Wine, or "KQ_LAUNCHER_NO_DOCK" set: the game window is never docked and no scale is forced.
bool dockingDisabled();

} // namespace kq
