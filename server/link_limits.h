// SPDX-License-Identifier: MIT
// What one launcher's connection may cost the server: how long it may take to start, how much it
// may buffer, how fast it may talk. The network threads enforce these; the server options set them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kq::server {

struct LinkLimits
{
    std::int64_t handshakeTimeoutMs = 10000; ///< TLS handshake done within this after the accept
    std::int64_t helloTimeoutMs = 20000;     ///< "hello" within this after the accept
    std::int64_t idleTimeoutMs = 300000;     ///< a connection that never logged in and stays silent
    std::size_t guestLineBytes = 16 * 1024;  ///< an unfinished line before the login
    std::size_t lineBytes = 1 << 20;         ///< an unfinished line after the login
    std::size_t unsentBytes = 256 * 1024;    ///< output a reader leaves unread
    double messageRate = 100;                ///< lines per second, on average
    double messageBurst = 500;               ///< lines at once
    double byteRate = 64 * 1024;             ///< bytes of lines per second, on average
    double byteBurst = 1 << 20;              ///< bytes of lines at once
    /// An address whose connection was dropped for talking too fast is refused for this long,
    /// so that reconnecting does not refill its budget (this machine's own address excepted).
    std::int64_t abuseCooldownMs = 10000;
    std::int64_t flushTimeoutMs = 5000;      ///< a closing connection's last output
};

/// Token bucket over lines: full at the start, refilled at rate per second up to burst.
class RateBucket
{
public:
    void reset(double burst, std::int64_t nowMs)
    {
        m_tokens = static_cast<float>(burst);
        m_lastMs = nowMs;
    }
    /// Takes cost tokens; false when fewer are left.
    bool take(double rate, double burst, std::int64_t nowMs, double cost = 1.0)
    {
        if (nowMs > m_lastMs) {
            const double refill = static_cast<double>(nowMs - m_lastMs) * rate / 1000.0;
            m_tokens = static_cast<float>(std::min(burst, static_cast<double>(m_tokens) + refill));
            m_lastMs = nowMs;
        }
        if (static_cast<double>(m_tokens) < cost)
            return false;
        m_tokens -= static_cast<float>(cost);
        return true;
    }

private:
    float m_tokens = 0;
    std::int64_t m_lastMs = 0;
};

} // namespace kq::server
