// SPDX-License-Identifier: MIT
#include "datagram_limiter.h"

#include <algorithm>

namespace kq::server {

// The clamps keep the rate non-negative, the burst at least one token and the table at least one
// address, so a fresh bucket can pay for at least one datagram.
DatagramLimiter::DatagramLimiter(double rate, double burst, int maxSources)
    : m_rate(std::max(0.0, rate)), m_burst(std::max(1.0, burst)), m_maxSources(std::max(1, maxSources))
{
}

bool DatagramLimiter::allow(const QHostAddress& source, qint64 nowMs)
{
    auto it = m_buckets.find(source);
    if (it == m_buckets.end()) {
        // A full table is pruned once before an unknown address is refused; an address that gets
        // in starts with a full bucket.
        if (m_buckets.size() >= m_maxSources)
            prune(nowMs);
        if (m_buckets.size() >= m_maxSources)
            return false;
        it = m_buckets.insert(source, Bucket{m_burst, nowMs});
    }
    Bucket& bucket = it.value();
    if (nowMs > bucket.lastMs) {
        // Refill is elapsed milliseconds times the rate per second: at rate 2 and burst 5, an
        // empty bucket has 1 token again after 500 ms. A clock that steps back refills nothing.
        bucket.tokens = std::min(m_burst, bucket.tokens + static_cast<double>(nowMs - bucket.lastMs) * m_rate / 1000.0);
        bucket.lastMs = nowMs;
    }
    if (bucket.tokens < 1.0)
        return false;
    bucket.tokens -= 1.0;
    return true;
}

void DatagramLimiter::prune(qint64 nowMs)
{
    // A bucket that has refilled completely holds nothing worth remembering.
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        // Works out the level the bucket would have now without storing it; buckets that are kept
        // stay untouched.
        const double tokens =
            it->tokens + static_cast<double>(std::max<qint64>(0, nowMs - it->lastMs)) * m_rate / 1000.0;
        if (tokens >= m_burst)
            it = m_buckets.erase(it);
        else
            ++it;
    }
}

} // namespace kq::server
