// SPDX-License-Identifier: MIT
// Slows down password guessing and other costly requests.
//
// LoginLimiter counts attempts per key (an address, an address and an account, ...) in a sliding
// window: a key with too many in the window is turned away ("too_many_attempts") until its old
// ones age out. An attempt is counted when it starts, so requests sent in parallel cannot all
// pass the check before the first one is counted; one that turns out well is given back.
//
// AccountBackoff guards one account against guesses from many addresses: after a number of free
// failures every further attempt has to wait, twice as long each time up to a ceiling, so the
// right password always gets through again after a bounded wait.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QString>
#include <deque>

namespace kq::server {

/// The key under which limits count an address: IPv4 addresses as they are, IPv6 addresses by
/// their /64 network (one machine commonly holds the whole of it).
QString addressKey(const QHostAddress& address);

class LoginLimiter
{
public:
    explicit LoginLimiter(int maxAttempts = 10, qint64 windowMs = 10 * 60 * 1000)
        : m_maxAttempts(maxAttempts), m_windowMs(windowMs)
    {
    }

    /// Whether the key has used up its attempts in the window.
    bool blocked(const QString& key, qint64 nowMs);
    /// Counts one attempt (a failure, or one that is under way).
    void failed(const QString& key, qint64 nowMs);
    /// Counts an attempt when there is room for it; false (nothing counted) when blocked.
    bool take(const QString& key, qint64 nowMs);
    /// Gives back the newest attempt of a key (one that succeeded).
    void refund(const QString& key);
    /// Keys currently tracked.
    int size() const { return static_cast<int>(m_attempts.size()); }

private:
    void expire(std::deque<qint64>& attempts, qint64 nowMs) const;
    void sweep(qint64 nowMs);

    int m_maxAttempts;
    qint64 m_windowMs;
    QHash<QString, std::deque<qint64>> m_attempts;
    qint64 m_lastSweepMs = 0;
};

class AccountBackoff
{
public:
    /// freeFailures wrong attempts cost nothing; then each waits baseMs, doubling up to maxMs.
    /// An account with no attempt for forgetMs starts afresh.
    explicit AccountBackoff(int freeFailures = 20, qint64 baseMs = 1000, qint64 maxMs = 5 * 60 * 1000,
                            qint64 forgetMs = 60 * 60 * 1000)
        : m_freeFailures(freeFailures), m_baseMs(baseMs), m_maxMs(maxMs), m_forgetMs(forgetMs)
    {
    }

    /// How long an attempt on the account must still wait (0: it may go now).
    qint64 waitMs(const QString& account, qint64 nowMs);
    /// An attempt starts: it counts as a failure until it succeeded.
    void begin(const QString& account, qint64 nowMs);
    /// The password was right: the account starts afresh.
    void succeeded(const QString& account);

private:
    struct State
    {
        int failures = 0;
        qint64 lastMs = 0;
    };
    qint64 delayAfter(int failures) const;
    void sweep(qint64 nowMs);

    int m_freeFailures;
    qint64 m_baseMs;
    qint64 m_maxMs;
    qint64 m_forgetMs;
    QHash<QString, State> m_accounts;
    qint64 m_lastSweepMs = 0;
};

} // namespace kq::server
