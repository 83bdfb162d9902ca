// SPDX-License-Identifier: MIT
#include "login_limiter.h"

namespace kq::server {

void LoginLimiter::expire(std::deque<qint64>& failures, qint64 nowMs) const
{
    while (!failures.empty() && nowMs - failures.front() >= m_windowMs)
        failures.pop_front();
}

bool LoginLimiter::blocked(const QString& key, qint64 nowMs)
{
    auto it = m_failures.find(key);
    if (it == m_failures.end())
        return false;
    expire(it.value(), nowMs);
    if (it.value().empty()) {
        m_failures.erase(it);
        return false;
    }
    return static_cast<int>(it.value().size()) >= m_maxFailures;
}

void LoginLimiter::failed(const QString& key, qint64 nowMs)
{
    std::deque<qint64>& failures = m_failures[key];
    expire(failures, nowMs);
    failures.push_back(nowMs);
    // Nothing beyond the limit is needed to decide; keep the memory per address bounded.
    while (static_cast<int>(failures.size()) > m_maxFailures)
        failures.pop_front();
}

} // namespace kq::server
