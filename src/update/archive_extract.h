// SPDX-License-Identifier: MIT
// Unpacking a patch archive (zip, tar and the other formats libarchive reads) into a staging
// folder. Every entry must stay inside that folder: an absolute path, a ".." step or a link
// that points outside refuses the whole archive.
#pragma once

#include <QString>

namespace kq {

/// Why an entry path is refused, or empty when it is a plain relative path inside the target
/// (no absolute path, drive letter, "..", or empty step after normalising "\" to "/").
QString unsafeEntryPath(const QString& path);

/// True when a link at `entryPath` pointing to `linkTarget` stays inside the target folder.
bool linkStaysInside(const QString& entryPath, const QString& linkTarget);

struct ExtractResult
{
    bool ok = false;
    QString detail; ///< what went wrong, for the trace
    int entries = 0;
};

/// Extracts `archivePath` into the existing folder `targetDir`. Regular files, folders and links
/// that stay inside are written; any other entry type is refused. On failure the target may hold
/// part of the archive: callers unpack into a staging folder that they remove.
ExtractResult extractArchive(const QString& archivePath, const QString& targetDir);

} // namespace kq
