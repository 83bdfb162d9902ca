// SPDX-License-Identifier: MIT
// The installation root: every path of the launcher's tree is relative to it.
#pragma once

#include <QString>

namespace kq {

/// The root for a launcher living in launcherDir: that folder, its parent or its grandparent
/// (nearest first), the first holding "build/torvak.exe", "torvak.exe" or
/// "builder/build_native.py"; otherwise launcherDir itself. Absolute.
QString installationRootFor(const QString& launcherDir);

/// The root of this process, found once from the executable's folder.
QString installationRoot();

/// An absolute path under the installation root.
QString rootPath(const QString& relative);

/// The folder of the running executable.
QString launcherDirectory();

} // namespace kq
