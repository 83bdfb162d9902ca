// SPDX-License-Identifier: MIT
// The work of the updater's worker threads: the check, the download with its verification, and
// the patch notes. Each is a blocking function of plain values, so tests run it directly.
#pragma once

#include "release_feed.h"
#include "web_get.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace kq {

struct CheckResult
{
    std::optional<UpdateOffer> offer;
    int status = 0; ///< HTTP status of the feed (for the trace)
};

/// Reads the feed and picks the release to offer (nothing on any failure: checks are silent).
CheckResult runUpdateCheck(const QString& feed, bool testChannel, const std::shared_ptr<std::atomic_bool>& cancel = {});

struct DownloadRequest
{
    UpdateOffer offer;
    QString feed;
    QByteArray publicKeyHex; ///< empty: the digest alone decides
    WebLimits limits = downloadLimits();
    WebLimits feedLimits = kq::feedLimits();
};

struct DownloadResult
{
    QByteArray body;
    QString error; ///< empty when the download is good
    QString detail; ///< for the trace
};

/// Downloads the patch; checks its digest (asking the feed again when the known one is missing
/// or differs) and, with a public key, its signature.
DownloadResult runUpdateDownload(const DownloadRequest& request, const WebProgress& progress = {},
                                 const std::shared_ptr<std::atomic_bool>& cancel = {});

/// The patch notes from the release list, or nothing when they cannot be loaded.
std::optional<QString> runPatchNotesLoad(const QString& feed, bool testChannel,
                                         const std::shared_ptr<std::atomic_bool>& cancel = {});

} // namespace kq
