// SPDX-License-Identifier: MIT
// The release feed: its address, the release documents it serves, the choice of the release
// to offer, the digest of a download, and the patch notes made from the release list.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace kq {

inline constexpr char kPatchAssetName[] = "torvak_native_online_patch.zip";
/// The detached Ed25519 signature published beside the patch (128 hexadecimal digits).
inline constexpr char kSignatureAssetName[] = "torvak_native_online_patch.zip.sig";
/// The project's latest-release endpoint; "KQ_UPDATE_API" replaces it.
inline constexpr char kBuiltInFeedAddress[] =
    "https://api.github.com/repos/KQDudazeDezava/torvak-online/releases/latest";

/// The address of the check: the override when set, else the built-in one; on the test channel
/// (and only without an override) the trailing "/latest" becomes "?per_page=30".
QString feedAddress(const QString& overrideAddress, bool testChannel);
/// The address of the patch notes: the feed address with "/latest" replaced by "?per_page=15".
QString notesAddress(const QString& feed);

/// The release found by a check.
struct UpdateOffer
{
    QString tag;
    QString url;          ///< "browser_download_url" of the patch asset
    QString sha256;       ///< lower-case hexadecimal digest, or empty
    QString signatureUrl; ///< the signature asset's address, or empty
};

/// The digest of an asset's "digest" field: the 64 hex digits after "sha256:" (lower-cased),
/// or empty for any other form.
QString sha256OfDigestField(const QString& digest);

/// The release to offer from a feed document (one release object or a list): on the test
/// channel only tags with "-test" count in a list, off it no "-test" tag is offered; from a list
/// the highest version with the patch asset that is no draft; offered only when newer than
/// `running`. Nothing when the document does not parse.
std::optional<UpdateOffer> chooseUpdate(const QByteArray& document, bool testChannel, qint64 running);

/// The digest the feed gives now for the asset downloaded from `url` (empty when the asset or
/// its digest is missing or the document does not parse).
QString digestForDownload(const QByteArray& document, const QString& url);

/// The patch notes (Markdown) from a release list: one "## tag  ·  date" section per release,
/// not a draft, not newer than `running`, on the launcher's channel, in the feed's order.
/// Nothing when the document does not parse.
std::optional<QString> patchNotesFrom(const QByteArray& document, bool testChannel, qint64 running);

/// One release's section of the patch notes.
struct NotesSection
{
    QString tag;
    QString markdown;
};
/// The notes split at "\n\n---\n\n" into sections, each named by its heading's tag.
QList<NotesSection> splitPatchNotes(const QString& notes);

} // namespace kq
