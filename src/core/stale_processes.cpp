// SPDX-License-Identifier: MIT
#include "stale_processes.h"

#include "platform/platform.h"

#include <QDir>
#include <QFileInfo>

namespace kq {

QString expectedGameProgramPath(const QString& root)
{
    // This is the fallback when no candidate exists, so there is still a path to compare process
    // paths against.
    QString chosen = QStringLiteral("native/torvak.exe");
    for (const char* candidate : {"native/torvak.exe", "build/torvak.exe", "torvak.exe"}) {
        if (QFileInfo::exists(root + QLatin1Char('/') + QLatin1String(candidate))) {
            chosen = QLatin1String(candidate);
            break;
        }
    }
    const QString absolute = QFileInfo(root + QLatin1Char('/') + chosen).absoluteFilePath();
    // It is cleaned, made native and lower-cased in the same way as each process path below, so
    // separators and letter case do not affect the match.
    return QDir::toNativeSeparators(QDir::cleanPath(absolute)).toLower();
}

int endStaleGameProcesses(const QString& root)
{
    const QString expected = expectedGameProgramPath(root);
    const int self = platform::currentProcessId();
    const QString launcherName = QFileInfo(QString::fromStdString(platform::currentExecutablePath())).fileName();
    const std::vector<platform::ProcessInfo> processes = platform::listProcesses();
    // A running launcher of the same program (by file name), looked up in the one scan above.
    const auto isLauncherProcess = [&](int pid) {
        for (const auto& process : processes) {
            if (process.pid == pid)
                return platform::processAlive(pid) &&
                       QFileInfo(QString::fromStdString(process.executablePath)).fileName() == launcherName;
        }
        return false;
    };
    int ended = 0;
    for (const auto& process : processes) {
        const QString path = QString::fromStdString(process.executablePath);
        if (path.isEmpty() || QFileInfo(path).fileName().compare(QLatin1String("torvak.exe"), Qt::CaseInsensitive) != 0)
            continue;
        // Only games running this installation's program are considered; copies from other folders
        // are left running.
        if (QDir::toNativeSeparators(QDir::cleanPath(path)).toLower() != expected)
            continue;
        // The parent pid is the fallback owner. A numeric launcher-pid variable in the game's
        // environment overrides it, and a non-numeric one is ignored.
        int owner = process.parentPid;
        if (const auto marked = platform::processEnvironmentValue(process.pid, kLauncherPidVariable)) {
            bool ok = false;
            const int pid = QString::fromStdString(*marked).toInt(&ok);
            if (ok)
                owner = pid;
        }
        // Only a live launcher other than this process protects a game. A game owned by this
        // process, by a dead process or by a non-launcher is ended.
        if (owner != self && isLauncherProcess(owner))
            continue;
        // Only terminations that the platform reports as successful are counted.
        if (platform::terminateProcess(process.pid))
            ++ended;
    }
    return ended;
}

} // namespace kq
