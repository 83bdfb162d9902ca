// SPDX-License-Identifier: MIT
// Slows down password guessing: an address with too many failed logins in a window is turned
// away ("too_many_attempts") until its old failures age out.
#pragma once

#include <QHash>
#include <QString>
#include <deque>

namespace kq::server {

class LoginLimiter
{
public:
    explicit LoginLimiter(int maxFailures = 10, qint64 windowMs = 10 * 60 * 1000)
        : m_maxFailures(maxFailures), m_windowMs(windowMs)
    {
    }

    bool blocked(const QString& key, qint64 nowMs);
    void failed(const QString& key, qint64 nowMs);

private:
    void expire(std::deque<qint64>& failures, qint64 nowMs) const;

    int m_maxFailures;
    qint64 m_windowMs;
    QHash<QString, std::deque<qint64>> m_failures;
};

} // namespace kq::server
