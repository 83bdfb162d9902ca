// SPDX-License-Identifier: MIT
#include "installation.h"

#include "platform/platform.h"

#include <QDir>
#include <QFileInfo>

namespace kq {

QString installationRootFor(const QString& launcherDir)
{
    static const char* const markers[] = {"build/torvak.exe", "torvak.exe", "builder/build_native.py"};
    QDir dir(QFileInfo(launcherDir).absoluteFilePath());
    for (int level = 0; level < 3; ++level) {
        for (const char* marker : markers) {
            if (QFileInfo::exists(dir.filePath(QLatin1String(marker))))
                return QDir::cleanPath(dir.absolutePath());
        }
        if (!dir.cdUp())
            break;
    }
    return QDir::cleanPath(QFileInfo(launcherDir).absoluteFilePath());
}

QString launcherDirectory()
{
    return QFileInfo(QString::fromStdString(platform::currentExecutablePath())).absolutePath();
}

QString installationRoot()
{
    // Computed once per process; files appearing later do not move the root.
    static const QString root = installationRootFor(launcherDirectory());
    return root;
}

QString rootPath(const QString& relative)
{
    // cleanPath collapses "." and ".." and doubled slashes, so rootPath("native/../builder") is
    // the root plus "/builder".
    return QDir::cleanPath(installationRoot() + QLatin1Char('/') + relative);
}

} // namespace kq
