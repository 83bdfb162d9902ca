// SPDX-License-Identifier: MIT
#include "stale_processes.h"

#include "platform/platform.h"

#include <QDir>
#include <QFileInfo>

namespace kq {

// Picks the first candidate that exists under root, falling back to "native/torvak.exe" when none
// does. It returns the path absolute and cleaned, with native separators and in lower case, so it
// compares equal to a process path normalised the same way. For example, with only "torvak.exe"
// present, the result is root's absolute path joined to "torvak.exe", lower-cased.
QString expectedGameProgramPath(const QString& root)
{
    QString chosen = QStringLiteral("native/torvak.exe");
    for (const char* candidate : {"native/torvak.exe", "build/torvak.exe", "torvak.exe"}) {
        if (QFileInfo::exists(root + QLatin1Char('/') + QLatin1String(candidate))) {
            chosen = QLatin1String(candidate);
            break;
        }
    }
    const QString absolute = QFileInfo(root + QLatin1Char('/') + chosen).absoluteFilePath();
    return QDir::toNativeSeparators(QDir::cleanPath(absolute)).toLower();
}

namespace {
// True only when pid is alive and appears in the process list with an executable whose file name
// equals the launcher's. This name comparison is case-sensitive, unlike the game-name check below.
bool isLauncherProcess(int pid, const QString& launcherName)
{
    if (!platform::processAlive(pid))
        return false;
    for (const auto& process : platform::listProcesses()) {
        if (process.pid == pid)
            return QFileInfo(QString::fromStdString(process.executablePath)).fileName() == launcherName;
    }
    return false;
}
} // namespace

// Ends each listed torvak.exe whose normalised path equals the expected one, unless another live
// launcher owns it. Returns how many terminations succeeded.
int endStaleGameProcesses(const QString& root)
{
    const QString expected = expectedGameProgramPath(root);
    const int self = platform::currentProcessId();
    const QString launcherName = QFileInfo(QString::fromStdString(platform::currentExecutablePath())).fileName();
    int ended = 0;
    for (const auto& process : platform::listProcesses()) {
        const QString path = QString::fromStdString(process.executablePath);
        // A cheap case-insensitive file-name filter runs before the full path comparison;
        // processes with no known path are skipped.
        if (path.isEmpty() || QFileInfo(path).fileName().compare(QLatin1String("torvak.exe"), Qt::CaseInsensitive) != 0)
            continue;
        if (QDir::toNativeSeparators(QDir::cleanPath(path)).toLower() != expected)
            continue;
        // The owner is the parent pid by default. A launcher pid recorded in the game's
        // environment replaces it, but only when the value parses as an integer.
        int owner = process.parentPid;
        if (const auto marked = platform::processEnvironmentValue(process.pid, kLauncherPidVariable)) {
            bool ok = false;
            const int pid = QString::fromStdString(*marked).toInt(&ok);
            if (ok)
                owner = pid;
        }
        // A game owned by this launcher is ended too; only games belonging to another running
        // launcher are spared.
        if (owner != self && isLauncherProcess(owner, launcherName))
            continue;
        if (platform::terminateProcess(process.pid))
            ++ended;
    }
    return ended;
}

} // namespace kq
