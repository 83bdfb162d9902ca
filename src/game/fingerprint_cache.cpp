// SPDX-License-Identifier: MIT
#include "fingerprint_cache.h"

#include "core/logs.h"
#include "game_layout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPromise>
#include <QSaveFile>
#include <QThreadPool>
#include <memory>

namespace kq {

namespace {
// The cache text is this header, a 16-digit lowercase hex fingerprint and a newline, and then the
// key up to the end of the file.
constexpr QLatin1String kHeader("torvak build fingerprint 1\n");
// A cache file larger than 1 MiB is not read and counts as a miss.
constexpr qint64 kMaxCacheBytes = 1 << 20;
} // namespace

std::optional<QString> cachedFingerprint(const QString& cacheFile, const QString& key)
{
    QFile file(cacheFile);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxCacheBytes)
        return std::nullopt;
    const QString text = QString::fromUtf8(file.readAll());
    // Header, the fingerprint on its own line, then the key.
    if (!text.startsWith(kHeader))
        return std::nullopt;
    const QString rest = text.mid(kHeader.size());
    const qsizetype end = rest.indexOf(QLatin1Char('\n'));
    // end is the fingerprint's length. Anything other than exactly 16 characters, or a key that
    // differs anywhere, is a miss.
    if (end != 16 || rest.mid(end + 1) != key)
        return std::nullopt;
    const QString fingerprint = rest.left(end);
    // Only lowercase hex digits are accepted, so "ABCD…" is a miss as well.
    for (QChar c : fingerprint) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return std::nullopt;
    }
    return fingerprint;
}

bool storeFingerprint(const QString& cacheFile, const QString& key, const QString& fingerprint)
{
    QDir().mkpath(QFileInfo(cacheFile).absolutePath());
    // The save file writes to a temporary and renames it on commit, so a reader sees either the
    // old cache or the whole new one.
    QSaveFile file(cacheFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray(kHeader.data(), kHeader.size()));
    file.write(fingerprint.toUtf8() + '\n');
    // No newline follows the key, which matches cachedFingerprint comparing the rest of the file
    // with the key as it is.
    file.write(key.toUtf8());
    return file.commit();
}

FingerprintCache::FingerprintCache(QString root, QString cacheFile, QObject* parent)
    : QObject(parent), m_root(std::move(root)), m_cacheFile(std::move(cacheFile))
{
}

bool FingerprintCache::request()
{
    // No second computation is started while one is already running.
    if (m_running)
        return false; // its end checks the files again
    const QString key = GameLayout(m_root).fingerprintKey();
    if (const auto cached = cachedFingerprint(m_cacheFile, key)) {
        m_current = *cached;
        return true;
    }
    // A false return means the answer will arrive through ready().
    start(key);
    return false;
}

void FingerprintCache::start(const QString& key)
{
    m_running = true;
    auto promise = std::make_shared<QPromise<QString>>();
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, key] {
        // The watcher is emitting this very signal, so it is deleted later rather than at once.
        watcher->deleteLater();
        m_running = false;
        const QFuture<QString> future = watcher->future();
        // If the task gave no result, m_current stays as it was and nothing is emitted.
        if (future.resultCount() == 0)
            return;
        const QString fingerprint = future.result();
        // Files that changed while they were read give a fingerprint of neither state.
        if (GameLayout(m_root).fingerprintKey() != key) {
            if (request())
                emit ready(m_current);
            return;
        }
        if (!storeFingerprint(m_cacheFile, key, fingerprint))
            trace(QStringLiteral("game: the fingerprint cache %1 could not be written").arg(m_cacheFile));
        m_current = fingerprint;
        emit ready(fingerprint);
    });
    // The watcher is attached before the task is queued, so the future's finish cannot be missed.
    watcher->setFuture(promise->future());
    promise->start();
    // Only a copy of the root goes to the pool thread, so the task never touches this object.
    const QString root = m_root;
    QThreadPool::globalInstance()->start([promise, root] {
        promise->addResult(GameLayout(root).buildFingerprint());
        promise->finish();
    });
}

} // namespace kq
