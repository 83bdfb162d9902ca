// SPDX-License-Identifier: MIT
// The updater's fixed texts for the player.
#pragma once

#include <QString>

namespace kq::texts {

inline QString updateAvailable(const QString& tag) { return QStringLiteral("Update available – %1").arg(tag); }
inline QString patchNotesButton() { return QStringLiteral("Patch notes"); }
inline QString downloading() { return QStringLiteral("Downloading…"); }
// The number is followed by a space and a percent sign, so 42 gives "Downloading… 42 %".
inline QString downloadingPercent(int percent) { return QStringLiteral("Downloading… %1 %").arg(percent); }
inline QString installing() { return QStringLiteral("Installing…"); }
inline QString finishFirst() { return QStringLiteral("Finish the match / the build first."); }
// runUpdateDownload uses this both for a failed patch download and for a failed signature
// download, with that HTTP status filled in.
inline QString downloadFailed(int status) { return QStringLiteral("The download failed (HTTP %1).").arg(status); }
inline QString noChecksum()
{
    // Shown when neither the offer nor a second read of the feed gives a digest for the download.
    return QStringLiteral("GitHub gave no checksum for the update - not installed. Try again later.");
}
// Shown when the digest from the feed, read again, still differs from the download's digest.
inline QString checksumMismatch() { return QStringLiteral("The downloaded file is damaged (checksum mismatch)."); }
inline QString cannotWrite() { return QStringLiteral("Cannot write into the launcher's folder."); }
inline QString extractFailed() { return QStringLiteral("Extracting the update failed."); }
inline QString copyFailed(const QString& path) { return QStringLiteral("Copying %1 failed.").arg(path); }
inline QString inUse(const QString& path)
{
    return QStringLiteral("%1 is in use – close the game and try again.").arg(path);
}
inline QString updatedTo(const QString& tag)
{
    return QStringLiteral("Updated to %1. The launcher starts again now.").arg(tag);
}
inline QString notesHeader(const QString& tag) { return QStringLiteral("Update available: %1").arg(tag); }
inline QString notesRestartHint()
{
    return QStringLiteral("The launcher starts again when it is done. Not during a match.");
}
inline QString notesLoading() { return QStringLiteral("Loading…"); }
inline QString notesFailed() { return QStringLiteral("Could not load the patch notes (no connection to GitHub)."); }

// Beyond the digest: the signature, the size cap and the second launcher.
inline QString tooLarge() { return QStringLiteral("The update is too large to download."); }
// Shown when a public key is set and the release has no signature asset, or the signature answers
// 404 or is blank.
inline QString notSigned() { return QStringLiteral("The update is not signed - not installed."); }
// Shown when the downloaded signature does not verify against the release tag and the digest of
// the downloaded bytes.
inline QString badSignature() { return QStringLiteral("The update's signature is not valid - not installed."); }
inline QString otherInstaller()
{
    return QStringLiteral("Another Torvak Online launcher is installing the update. Start this one again when it is done.");
}

} // namespace kq::texts
