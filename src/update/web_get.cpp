// SPDX-License-Identifier: MIT
#include "web_get.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace kq {

namespace {

/// The system's proxy settings, except for loopback addresses (the local feed of tests).
class SystemProxyFactory : public QNetworkProxyFactory
{
public:
    // A host that is no IP literal yields a null address, so only the name "localhost" or a
    // loopback IP skip the proxy.
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        const QString host = query.peerHostName();
        const QHostAddress address(host);
        if (host == QLatin1String("localhost") || (!address.isNull() && address.isLoopback()))
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return systemProxyForQuery(query);
    }
};

} // namespace

// The defaults: 8 MiB, 30 s without data, 120 s in all, and 10 redirects.
WebLimits feedLimits()
{
    return WebLimits{};
}

WebLimits downloadLimits()
{
    // The patch may be 512 MiB and take 30 minutes; the idle time-out and redirect limit keep
    // their defaults.
    WebLimits limits;
    limits.maxBytes = qint64(512) * 1024 * 1024;
    limits.totalTimeoutMs = 30 * 60 * 1000;
    return limits;
}

WebResult webGet(const QString& address, const WebLimits& limits, const WebProgress& progress,
                 const std::shared_ptr<std::atomic_bool>& cancel)
{
    WebResult result;
    const QUrl url(address);
    // Bad or non-HTTP addresses fail before any network use, with status 0.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        result.failure = WebFailure::Transfer;
        return result;
    }

    QNetworkAccessManager manager;
    // The manager takes ownership of the factory.
    manager.setProxyFactory(new SystemProxyFactory);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QLatin1String(kUpdateUserAgent));
    request.setRawHeader("Accept", kUpdateAccept);
    // This policy refuses redirects from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(limits.maxRedirects);
    // When nothing arrives for this long, Qt aborts the reply with OperationCanceledError, which
    // is reported as TimedOut below.
    request.setTransferTimeout(limits.idleTimeoutMs);

    QNetworkReply* reply = manager.get(request);
    // Pieces are taken as they arrive, so the reply never buffers more than this.
    reply->setReadBufferSize(1024 * 1024);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    bool reserved = false;

    // The first failure wins; aborting makes the reply finish, which ends the loop.
    const auto fail = [&](WebFailure failure) {
        if (result.failure == WebFailure::None)
            result.failure = failure;
        reply->abort();
    };
    const auto take = [&] {
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).isValid()
                                     ? reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()
                                     : -1;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A declared length over the cap fails before any piece is kept.
        if (announced > limits.maxBytes) {
            fail(WebFailure::TooLarge);
            return;
        }
        // Space is reserved once, and only for a 200 answer; a redirect's length is ignored.
        if (!reserved && announced > 0 && status == 200) {
            result.body.reserve(announced);
            reserved = true;
        }
        const QByteArray piece = reply->readAll();
        // The cap is checked per piece: with the 8 MiB default, holding 8 MiB minus 10 bytes, a
        // 20-byte piece fails.
        if (result.body.size() + piece.size() > limits.maxBytes) {
            fail(WebFailure::TooLarge);
            return;
        }
        result.body.append(piece);
        hash.addData(piece);
        // A length of 0 beside a body is the redirect's header still in place: unknown.
        if (progress && !piece.isEmpty() && status == 200)
            progress(result.body.size(), announced > 0 ? announced : -1);
    };
    // This catches an oversized declared length from the headers, before body data arrives.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limits.maxBytes)
            fail(WebFailure::TooLarge);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer watch;
    watch.setInterval(100);
    // Every 100 ms, cancellation is checked first, then the overall deadline; either can fire up
    // to 100 ms late.
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (cancel && cancel->load())
            fail(WebFailure::Cancelled);
        else if (clock.elapsed() > limits.totalTimeoutMs)
            fail(WebFailure::TimedOut);
    });
    watch.start();
    // A reply that has already finished would not emit finished again, so exec would never return.
    if (!reply->isFinished())
        loop.exec();
    watch.stop();
    // Bytes that arrived after the last readyRead are taken here.
    if (reply->error() == QNetworkReply::NoError && result.failure == WebFailure::None)
        take();

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (result.failure == WebFailure::None && error == QNetworkReply::OperationCanceledError)
        result.failure = WebFailure::TimedOut; // the transfer time-out aborts this way
    // Network-level errors, and any error without an HTTP status, count as a transfer failure. An
    // HTTP error such as 404 keeps failure None and returns status 404 with its body.
    const bool transportFailed = error != QNetworkReply::NoError &&
                                 (error < QNetworkReply::ContentAccessDenied || !status.isValid() ||
                                  error == QNetworkReply::OperationCanceledError);
    if (result.failure == WebFailure::None && transportFailed)
        result.failure = WebFailure::Transfer;
    // On any failure, no status or partial body is returned, and the buffer's memory is freed.
    if (result.failure != WebFailure::None) {
        result.status = 0;
        result.body.clear();
        result.body.squeeze();
    } else {
        result.status = status.toInt();
        result.sha256Hex = hash.result().toHex();
    }
    // The reply is deleted before the manager it came from goes out of scope.
    delete reply;
    return result;
}

} // namespace kq
