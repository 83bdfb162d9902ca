// SPDX-License-Identifier: MIT
// Game processes left running by an earlier launcher of this installation are ended at start.
#pragma once

#include <QString>
#include <functional>

namespace kq {

/// Every game child carries the process id of the launcher that started it in this variable,
/// so that a game whose launcher still runs is never taken for a stale one.
inline constexpr char kLauncherPidVariable[] = "KQ_LAUNCHER_PID";

/// The game program a stale process would run: the first of "native/torvak.exe",
/// "build/torvak.exe", "torvak.exe" that exists under root, else "native/torvak.exe";
/// absolute, native separators, lower case.
QString expectedGameProgramPath(const QString& root);

/// Ends processes named "torvak.exe" (any case) running exactly that program whose launcher is
/// gone. A game whose launcher (from "KQ_LAUNCHER_PID", else its parent) is still a running
/// launcher other than this one is left alone: it belongs to an instance running side by side.
/// Returns how many were ended.
int endStaleGameProcesses(const QString& root);

} // namespace kq
