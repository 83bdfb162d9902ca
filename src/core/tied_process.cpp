// SPDX-License-Identifier: MIT
#include "tied_process.h"

#include "platform/platform.h"
#include "stale_processes.h"

namespace kq {

void tieToLauncher(QProcess& process)
{
    const int parent = platform::currentProcessId();
    process.setChildProcessModifier([parent] { platform::tieChildToParent(parent); });
}

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kLauncherPidVariable), QString::number(platform::currentProcessId()));
    return env;
}

void killTree(QProcess& process)
{
    const auto pid = process.processId();
    if (pid > 0)
        platform::killProcessGroup(static_cast<int>(pid));
}

} // namespace kq
