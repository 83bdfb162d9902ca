// SPDX-License-Identifier: MIT
#include "tied_process.h"

#include "platform/platform.h"
#include "stale_processes.h"

#include <QCoreApplication>

namespace kq {

void tieToLauncher(QProcess& process)
{
    const int parent = platform::currentProcessId();
    // The modifier runs in the child, so this launcher's pid is captured here, before the child
    // exists.
    process.setChildProcessModifier([parent] { platform::tieChildToParent(parent); });
}

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child's environment records its owner, so a later scan can find that owner even if the
    // child's parent has changed.
    env.insert(QLatin1String(kLauncherPidVariable), QString::number(platform::currentProcessId()));
    return env;
}

void endAndReapLater(QProcess* process, int waitMs)
{
    if (!process)
        return;
    // All signal connections are cut first, so no handler reacts to the child being ended.
    process->disconnect();
    if (process->state() == QProcess::NotRunning) {
        delete process;
        return;
    }
    killTree(*process);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        process->waitForFinished(waitMs);
        delete process;
        return;
    }
    // Making the application object the parent deletes the process object at shutdown if finished
    // never arrives.
    process->setParent(app);
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
}

void killTree(QProcess& process)
{
    const auto pid = process.processId();
    // A pid of 0 means no child is running, so no group is signalled.
    if (pid > 0)
        platform::killProcessGroup(static_cast<int>(pid));
}

} // namespace kq
