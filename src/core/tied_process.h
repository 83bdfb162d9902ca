// SPDX-License-Identifier: MIT
// Child processes that never outlive the launcher: each child leads its own process group and
// receives a kill signal when the launcher dies, however it dies.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>

namespace kq {

/// Prepares a process object so that its child is tied to this launcher.
void tieToLauncher(QProcess& process);

/// The environment for a child: this process's, with the launcher's process id added.
QProcessEnvironment childEnvironment();

/// Ends the child and its whole process group.
void killTree(QProcess& process);

/// Ends the child's process group and lets the process object go without waiting: it is
/// deleted once the ended child has been reaped (with the application object at the latest).
/// Without an application object it waits up to waitMs instead, as nothing else would reap it.
void endAndReapLater(QProcess* process, int waitMs);

} // namespace kq
