// SPDX-License-Identifier: MIT
// One HTTP GET of the updater, made on a worker thread: the launcher's user agent and Accept
// header, the system proxy (never for loopback), redirects followed, a time-out when nothing
// arrives, an overall deadline, a size cap, and the SHA-256 of the body computed as it arrives.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

namespace kq {

inline constexpr char kUpdateUserAgent[] = "TorvakDudazeDezavaLauncher";
inline constexpr char kUpdateAccept[] = "application/vnd.github+json, application/octet-stream";

struct WebLimits
{
    qint64 maxBytes = 8 * 1024 * 1024; ///< a larger body (announced or received) fails
    int idleTimeoutMs = 30000;          ///< nothing received for this long fails
    int totalTimeoutMs = 120000;        ///< the whole request takes longer: fails
    int maxRedirects = 10;
};

/// Limits of the feed documents and of the patch download.
WebLimits feedLimits();
WebLimits downloadLimits();

enum class WebFailure { None, Transfer, TooLarge, TimedOut, Cancelled };

struct WebResult
{
    int status = 0;          ///< HTTP status of the final response; 0 when the transfer failed
    WebFailure failure = WebFailure::None;
    QByteArray body;
    QByteArray sha256Hex;    ///< lower-case hexadecimal digest of the body
};

/// Bytes received so far and the announced length (-1 when none was announced).
using WebProgress = std::function<void(qint64 received, qint64 total)>;

/// Blocking GET; runs its own event loop, so call it on a worker thread (tests may call it on
/// any thread without a running loop). `cancel`, when set, ends the request early.
WebResult webGet(const QString& address, const WebLimits& limits, const WebProgress& progress = {},
                 const std::shared_ptr<std::atomic_bool>& cancel = {});

} // namespace kq
