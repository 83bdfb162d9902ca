// SPDX-License-Identifier: MIT
// Installing an unpacked patch over the installation: staging every changed file beside its
// target as ".new", swapping each target for its new file while keeping the old one as ".old",
// and putting everything back when one step fails. The player's settings, the built game, the
// run folders and the player's own folders are never touched.
#pragma once

#include <QString>
#include <QStringList>

namespace kq {

/// True when a patch file at this relative path (forward slashes) is never installed.
bool skippedByPatch(const QString& relativePath);

/// Removes what an earlier installation left: "*.old" files in the root (that folder only) and
/// the "update_tmp" folder.
void cleanUpdateLeftovers(const QString& root);

struct InstallResult
{
    QString error;         ///< empty on success, else the text for the player
    QStringList installed; ///< relative paths replaced or added
};

/// Stages the files under `filesDir` into `root` and swaps them in (the two steps below), rolling
/// everything back on failure.
InstallResult installPatchFiles(const QString& root, const QString& filesDir);

} // namespace kq
