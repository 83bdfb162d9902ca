// SPDX-License-Identifier: MIT
// The joystick configuration files and the input arguments handed to the game. Each launcher
// instance writes its own files, so two launchers side by side never overwrite each other's.
#pragma once

#include "core/settings_store.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kq {

/// "controls_mmjoystick.ini" for instance 1, "controls_mmjoystick_N.ini" for instance N.
QString joystickIniName(int instance);
/// "controls_mmjoystick_offline_pP.ini", with "_N" before ".ini" for instance N of 2 and above.
QString offlineJoystickIniName(int player, int instance);

/// The text of the online joystick file.
QByteArray joystickIniText(const SettingsStore& store);
/// The text of an offline player's joystick file for the device slot (0-based).
QByteArray offlineJoystickIniText(const SettingsStore& store, int player, int slot);

/// Writes the online joystick file into root; its path, or empty when it cannot be written.
QString writeJoystickIni(const QString& root, int instance, const SettingsStore& store);

/// "--input_backend=" and, for the joystick back end, "--mmjoystick_config=" with the file.
QStringList inputArguments(const QString& root, int instance, const SettingsStore& store);

/// The offline players' input arguments; sets the offline input variables in environment.
QStringList offlineInputArguments(const QString& root, int instance, const SettingsStore& store,
                                  QProcessEnvironment& environment);

/// Exchanges the stored offline bindings of players 1 and 2.
void swapOfflinePlayers(const SettingsStore& store);

} // namespace kq
