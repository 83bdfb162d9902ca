// SPDX-License-Identifier: MIT
#include "patch_install.h"

#include "update_texts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace kq {

namespace {

// These prefixes are compared against lower-cased paths, so they must be lowercase with a trailing
// slash: "game/" skips "Game/x" but not "gamedata/x".
const QStringList& skippedFolders()
{
    // The built game, the run folders, the player's profiles, replays and the updater's own
    // staging folder.
    static const QStringList folders = {
        QStringLiteral("game/"),    QStringLiteral("native/"),  QStringLiteral("runs/"),
        QStringLiteral("user/"),    QStringLiteral("user2/"),   QStringLiteral("update_tmp/"),
        QStringLiteral("replays/"), QStringLiteral("profile/"), QStringLiteral("custom_profile/")};
    return folders;
}

QByteArray sha1Of(const QString& path)
{
    // A file that cannot be opened gives an empty digest, which sameContent treats as different.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(&file);
    return hash.result();
}

bool sameContent(const QString& a, const QString& b)
{
    const QFileInfo left(a), right(b);
    // The destination must be a regular file of the same size before any hashing, so a missing
    // destination or a size difference counts as changed without reading either file.
    if (!right.isFile() || left.size() != right.size())
        return false;
    const QByteArray digest = sha1Of(a);
    return !digest.isEmpty() && digest == sha1Of(b);
}

/// The files below a folder, relative with forward slashes, in a fixed order.
QStringList filesBelow(const QString& dir)
{
    QStringList files;
    const QDir base(dir);
    // Hidden and system files are included; sorting fixes the order of staging and of the first
    // error reported. Folders are not listed; they are made as files need them.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(base.relativeFilePath(it.next()));
    std::sort(files.begin(), files.end());
    return files;
}

/// A file the owner made read-only, or that this process may not write, is in use: replacing
/// it would override the lock, as a locked file on Windows refuses to move.
bool lockedTarget(const QFileInfo& target)
{
    return !target.permission(QFileDevice::WriteOwner) || !target.isWritable();
}

/// Folders made for new files, deepest first when they are taken away again.
class MadeFolders
{
public:
    bool make(const QString& root, const QString& relativeDir)
    {
        if (relativeDir.isEmpty() || relativeDir == QLatin1String("."))
            return true;
        QStringList missing;
        QString dir = relativeDir;
        while (!dir.isEmpty() && dir != QLatin1String(".") && !QFileInfo(root + QLatin1Char('/') + dir).exists()) {
            missing.prepend(dir);
            dir = QFileInfo(dir).path();
        }
        for (const QString& folder : missing) {
            if (!QDir().mkdir(root + QLatin1Char('/') + folder))
                return false;
            m_made.append(folder);
        }
        return true;
    }
    void removeEmpty(const QString& root)
    {
        // Removal goes in reverse, deepest first. rmdir only removes empty folders, so a folder
        // that holds other files stays.
        for (auto it = m_made.crbegin(); it != m_made.crend(); ++it)
            QDir().rmdir(root + QLatin1Char('/') + *it);
        m_made.clear();
    }

private:
    QStringList m_made;
};

struct Swapped
{
    QString path;
    bool isNew = false;
};

} // namespace

bool skippedByPatch(const QString& relativePath)
{
    // The path is lowered first, so any letter case matches. For example, "Launcher_Native_x.INI"
    // is also skipped.
    const QString lower = relativePath.toLower();
    for (const QString& folder : skippedFolders()) {
        if (lower.startsWith(folder))
            return true;
    }
    return lower.startsWith(QLatin1String("launcher_native")) && lower.endsWith(QLatin1String(".ini"));
}

void cleanUpdateLeftovers(const QString& root)
{
    const QDir dir(root);
    // Only *.old files directly in the root are removed, not those in subfolders, along with the
    // whole update_tmp folder.
    for (const QString& name : dir.entryList({QStringLiteral("*.old")}, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(dir.filePath(name));
    QDir(dir.filePath(QStringLiteral("update_tmp"))).removeRecursively();
}

InstallResult installPatchFiles(const QString& root, const QString& filesDir)
{
    // The function runs in three phases: every file is staged as ".new", then swapped in, then
    // either committed or rolled back. An error in any phase leaves the previous files in place.
    InstallResult result;
    MadeFolders folders;
    QStringList staged;
    const auto target = [&root](const QString& relative) { return root + QLatin1Char('/') + relative; };

    // Staging: every changed file goes beside its target as ".new".
    for (const QString& relative : filesBelow(filesDir)) {
        if (skippedByPatch(relative))
            continue;
        const QString source = filesDir + QLatin1Char('/') + relative;
        const QString destination = target(relative);
        // An unchanged file is neither staged nor listed in installed.
        if (sameContent(source, destination))
            continue;
        const QString fresh = destination + QStringLiteral(".new");
        bool copied = folders.make(root, QFileInfo(relative).path());
        if (copied) {
            // A stale ".new" from an earlier run is removed first, because QFile::copy does not
            // overwrite.
            QFile::remove(fresh);
            copied = QFile::copy(source, fresh);
        }
        if (copied) {
            staged.append(relative);
            // An executable keeps its run bit even when the archive lost it.
            const QFileInfo old(destination);
            // WriteOwner is added so that a later update does not find this file locked by
            // lockedTarget.
            QFileDevice::Permissions mode = QFile::permissions(fresh) | QFileDevice::WriteOwner;
            if (old.isFile() && old.permission(QFileDevice::ExeOwner))
                mode |= QFileDevice::ExeOwner | QFileDevice::ExeUser |
                        (old.permissions() & (QFileDevice::ExeGroup | QFileDevice::ExeOther));
            QFile::setPermissions(fresh, mode);
        } else {
            QFile::remove(fresh);
            result.error = texts::copyFailed(relative);
            break;
        }
    }

    // Swapping: each target becomes ".old", its ".new" takes its place.
    QList<Swapped> swapped;
    if (result.error.isEmpty()) {
        for (const QString& relative : staged) {
            const QString destination = target(relative);
            const QString old = destination + QStringLiteral(".old");
            const QFileInfo info(destination);
            // isSymLink also counts a dangling link, which exists() reports as missing, so it too
            // is moved aside.
            const bool existed = info.exists() || info.isSymLink();
            if (existed) {
                QFile::remove(old);
                // The lock check comes before renaming, because renaming would succeed on a
                // read-only file on many systems.
                if (lockedTarget(info) || !QFile::rename(destination, old)) {
                    result.error = texts::inUse(relative);
                    break;
                }
            }
            // When the ".new" file cannot take the target's place, the old file is moved back so
            // the target keeps its content.
            if (!QFile::rename(destination + QStringLiteral(".new"), destination)) {
                if (existed)
                    QFile::rename(old, destination);
                result.error = texts::copyFailed(relative);
                break;
            }
            // isNew marks a file that had no ".old" to restore or remove.
            swapped.append({relative, !existed});
        }
    }

    if (result.error.isEmpty()) {
        for (const Swapped& s : swapped) {
            // The removal may fail while a file is running; cleanUpdateLeftovers removes such
            // leftovers on a later run.
            if (!s.isNew)
                QFile::remove(target(s.path) + QStringLiteral(".old")); // a running file may stay
            result.installed.append(s.path);
        }
    } else {
        // Rollback walks in reverse order: new files are deleted and replaced ones get their
        // ".old" renamed back.
        for (auto it = swapped.crbegin(); it != swapped.crend(); ++it) {
            const QString destination = target(it->path);
            QFile::remove(destination);
            if (!it->isNew)
                QFile::rename(destination + QStringLiteral(".old"), destination);
        }
    }
    // ".new" files that the swap never reached are removed in either case.
    for (const QString& relative : staged)
        QFile::remove(target(relative) + QStringLiteral(".new"));
    // Folders are removed only on failure; after success they hold the new files.
    if (!result.error.isEmpty())
        folders.removeEmpty(root);
    return result;
}

} // namespace kq
