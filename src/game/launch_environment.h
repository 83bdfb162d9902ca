// SPDX-License-Identifier: MIT
// The environment and command line of a game run, built from the settings and the run folder.
// Nothing from the launcher's own environment that steers a game run may leak into it.
#pragma once

#include "core/settings_store.h"

#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kq {

/// The settings a game reads at its start.
struct GameSettingsValues
{
    int render3d = 0;
    bool smallShadows = false;
    bool blur = false;
    bool fxCrowd = true, fxSnow = true, fxParticles = true, fxGlow = true;
    bool vibration = false;
    int volMaster = 100, volMusic = 100, volSfx = 100;
    bool stageMusic = true, hostMusic = true;
    QString padMap; ///< padMapText()
    QString keyMap; ///< keyMapText()

    static GameSettingsValues fromStore(const SettingsStore& store);
};

/// The launcher's environment without the variables that steer a game run.
QProcessEnvironment baseGameEnvironment(const QProcessEnvironment& launcherEnvironment);

/// The settings variables; full is false only for the look editor.
void addGameSettings(QProcessEnvironment& environment, const GameSettingsValues& values, bool full);

/// What the parked game's variables are made of.
struct ParkedGameFacts
{
    QString root; ///< installation root
    int instance = 1;
    bool oneProcess = false;
    bool parkSnapSwitch = false; ///< "KQ_LAUNCHER_PARK_SNAP"
    QString runDir, statusFile, commandFile, searchFile;
};

/// The parked game's variables in their fixed order, then the settings variables.
void addParkedGameVariables(QProcessEnvironment& environment, const ParkedGameFacts& facts,
                            const GameSettingsValues& values);

/// The exclusion list handed as "KQ_SNAP_EXCLUDE_FILE": the shipped one, else the run list.
QString snapExcludeFile(const QString& root);

struct GameArgumentFacts
{
    QString gameDataDir, userDir, runDir;
    bool fullscreen = true; ///< the effective choice
    bool underWine = false;
    int resScale = 1;
    int adapterIndex = -1;
    QStringList inputArguments;
};

QStringList gameArguments(const GameArgumentFacts& facts);

/// The enumeration index of the adapter whose description equals gpu; -1 for none or empty.
int adapterIndexFor(const QString& gpu, const QList<QPair<int, QString>>& adapters);

/// The effective full-screen choice: always with the console interface, else the setting
/// unless "KQ_LAUNCHER_WINDOWED".
bool effectiveFullscreen(bool setting, bool consoleUi, bool windowedSwitch);

} // namespace kq
