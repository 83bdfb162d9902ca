// SPDX-License-Identifier: MIT
#include "update_jobs.h"

#include "patch_signature.h"
#include "release_version.h"
#include "update_texts.h"

namespace kq {

CheckResult runUpdateCheck(const QString& feed, bool testChannel, const std::shared_ptr<std::atomic_bool>& cancel)
{
    CheckResult result;
    // Only a 200 answer is parsed. Any other status leaves the offer empty and is kept in status
    // for the trace.
    const WebResult page = webGet(feed, feedLimits(), {}, cancel);
    result.status = page.status;
    if (page.status == 200)
        result.offer = chooseUpdate(page.body, testChannel, runningReleaseVersion());
    return result;
}

DownloadResult runUpdateDownload(const DownloadRequest& request, const WebProgress& progress,
                                 const std::shared_ptr<std::atomic_bool>& cancel)
{
    DownloadResult result;
    WebResult download = webGet(request.offer.url, request.limits, progress, cancel);
    // The size cap is checked before the status, so an oversized download reports its limit.
    if (download.failure == WebFailure::TooLarge) {
        result.error = texts::tooLarge();
        result.detail = QStringLiteral("over %1 bytes").arg(request.limits.maxBytes);
        return result;
    }
    if (download.status != 200 || download.body.isEmpty()) {
        result.error = texts::downloadFailed(download.status);
        return result;
    }
    const QByteArray actual = download.sha256Hex;
    // The offer's digest is lower-cased before the comparison. An empty one never matches, so it
    // always leads to a second read of the feed.
    if (request.offer.sha256.toLatin1().toLower() != actual) {
        // The digest was missing or differs: the feed is asked again for this very download.
        const WebResult again = webGet(request.feed, request.feedLimits, {}, cancel);
        // The download is accepted when the feed now gives the digest of the bytes received, for
        // example when the asset changed after the check.
        const QString digest = again.status == 200 ? digestForDownload(again.body, request.offer.url) : QString();
        if (digest.isEmpty()) {
            result.error = texts::noChecksum();
            return result;
        }
        if (digest.toLatin1() != actual) {
            result.error = texts::checksumMismatch();
            result.detail = QStringLiteral("sha256 %1, feed says %2").arg(QString::fromLatin1(actual), digest);
            return result;
        }
    }
    // With an empty key the digest alone decides; with a key, every way of lacking a signature
    // refuses the patch.
    if (!request.publicKeyHex.isEmpty()) {
        if (request.offer.signatureUrl.isEmpty()) {
            result.error = texts::notSigned();
            return result;
        }
        WebLimits small = request.feedLimits;
        // Capped at 4096 bytes, which leaves ample room for 128 hex digits and white space.
        small.maxBytes = 4096;
        const WebResult signature = webGet(request.offer.signatureUrl, small, {}, cancel);
        // A 404 or a blank file means no signature. Any other failed status is reported below as a
        // download failure with that status.
        if (signature.status == 404 || (signature.status == 200 && signature.body.trimmed().isEmpty())) {
            result.error = texts::notSigned();
            return result;
        }
        if (signature.status != 200) {
            result.error = texts::downloadFailed(signature.status);
            return result;
        }
        // Verified against the digest of the bytes actually downloaded, not the one the feed
        // announced.
        if (!verifyPatchSignature(request.publicKeyHex, request.offer.tag, actual, signature.body)) {
            result.error = texts::badSignature();
            return result;
        }
    }
    // The body is handed out only after every check has passed; on any error it stays empty.
    result.body = std::move(download.body);
    return result;
}

std::optional<QString> runPatchNotesLoad(const QString& feed, bool testChannel,
                                         const std::shared_ptr<std::atomic_bool>& cancel)
{
    // Reads the shorter release list from notesAddress; a failed request and a document that does
    // not parse both give nothing.
    const WebResult page = webGet(notesAddress(feed), feedLimits(), {}, cancel);
    if (page.status != 200)
        return std::nullopt;
    return patchNotesFrom(page.body, testChannel, runningReleaseVersion());
}

} // namespace kq
