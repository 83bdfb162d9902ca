// SPDX-License-Identifier: MIT
// The build fingerprint without the wait: a cache file remembers the last fingerprint with the
// sizes and modification times of the files it read, and a fingerprint not in the cache is
// computed on a pool thread and handed back to the caller's thread.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace kq {

/// The fingerprint stored for exactly this key, if any.
std::optional<QString> cachedFingerprint(const QString& cacheFile, const QString& key);
/// Replaces the cache with this key and fingerprint. False when it could not be written.
bool storeFingerprint(const QString& cacheFile, const QString& key, const QString& fingerprint);

class FingerprintCache : public QObject
{
    Q_OBJECT
public:
    /// root: the installation; cacheFile: where the last fingerprint is kept.
    FingerprintCache(QString root, QString cacheFile, QObject* parent = nullptr);

    /// Looks the fingerprint up: answered at once (true) from the cache, else computed away
    /// from this thread and reported by ready(). While one is computed, a request waits for
    /// it: its answer counts only if the files did not change meanwhile, else it is computed
    /// again.
    bool request();
    QString current() const { return m_current; }
    bool computing() const { return m_running; }

signals:
    /// A fingerprint computed away from the calling thread (or answered from the cache).
    void ready(const QString& fingerprint);

private:
    void start(const QString& key);

    QString m_root;
    QString m_cacheFile;
    QString m_current;
    bool m_running = false;
};

} // namespace kq
