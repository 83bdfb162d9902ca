// SPDX-License-Identifier: MIT
#include "login_limiter.h"

#include <algorithm>

namespace kq::server {

namespace {
/// Idle keys are dropped now and then so that many addresses cannot grow the tables for good.
constexpr qint64 kSweepEveryMs = 60 * 1000;
} // namespace

// IPv4-mapped IPv6 addresses fold into their IPv4 text, so both socket forms of one client share a
// key. Other IPv6 addresses keep their first 8 bytes, which are the /64 prefix, and zero the rest.
// For example, 2001:db8:1:2:aa:bb:cc:dd gives "2001:db8:1:2::/64".
QString addressKey(const QHostAddress& address)
{
    bool mapped = false;
    // mapped is set for a plain IPv4 address as well as for an IPv4-mapped IPv6 one, so both
    // return here.
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        return QHostAddress(v4).toString();
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address.toString();
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

// Timestamps are pushed in call order, so the oldest is at the front. An attempt exactly windowMs
// old already no longer counts. For example, with a 600000 ms window, an attempt at 1000 is
// dropped at 601000.
void LoginLimiter::expire(std::deque<qint64>& attempts, qint64 nowMs) const
{
    while (!attempts.empty() && nowMs - attempts.front() >= m_windowMs)
        attempts.pop_front();
}

void LoginLimiter::sweep(qint64 nowMs)
{
    // Runs at most once per kSweepEveryMs. Since m_lastSweepMs starts at 0, the first sweep comes
    // once nowMs reaches 60000.
    if (nowMs - m_lastSweepMs < kSweepEveryMs)
        return;
    m_lastSweepMs = nowMs;
    for (auto it = m_attempts.begin(); it != m_attempts.end();) {
        expire(it.value(), nowMs);
        // Keys whose attempts have all aged out are erased, so size() counts only keys with live
        // attempts.
        it = it.value().empty() ? m_attempts.erase(it) : std::next(it);
    }
}

bool LoginLimiter::blocked(const QString& key, qint64 nowMs)
{
    sweep(nowMs);
    auto it = m_attempts.find(key);
    if (it == m_attempts.end())
        return false;
    expire(it.value(), nowMs);
    // Dropping the emptied key here keeps lookups from leaving empty entries behind between
    // sweeps.
    if (it.value().empty()) {
        m_attempts.erase(it);
        return false;
    }
    // With the default limit of 10, ten attempts in the window block the eleventh.
    return static_cast<int>(it.value().size()) >= m_maxAttempts;
}

void LoginLimiter::failed(const QString& key, qint64 nowMs)
{
    // operator[] creates an empty deque for a key seen for the first time.
    std::deque<qint64>& attempts = m_attempts[key];
    expire(attempts, nowMs);
    attempts.push_back(nowMs);
    // Nothing beyond the limit is needed to decide; keep the memory per key bounded.
    while (static_cast<int>(attempts.size()) > m_maxAttempts)
        attempts.pop_front();
}

bool LoginLimiter::take(const QString& key, qint64 nowMs)
{
    // The check and the count happen in one call, so a caller runs take before the costly work and
    // refund after a success.
    if (blocked(key, nowMs))
        return false;
    failed(key, nowMs);
    return true;
}

// Removes the newest timestamp of the key. It does nothing for a key no longer tracked, for
// example one already swept.
void LoginLimiter::refund(const QString& key)
{
    auto it = m_attempts.find(key);
    if (it == m_attempts.end())
        return;
    if (!it.value().empty())
        it.value().pop_back();
    if (it.value().empty())
        m_attempts.erase(it);
}

qint64 AccountBackoff::delayAfter(int failures) const
{
    // With the defaults (20 free, base 1000, max 300000): 19 failures give 0; 20 give 1000; 21
    // give 2000; 29 would give 512000 and are capped to 300000. The loop stops doubling at the
    // ceiling, so a large count cannot overflow.
    const int over = failures - m_freeFailures;
    if (over < 0)
        return 0;
    qint64 delay = m_baseMs;
    for (int i = 0; i < over && delay < m_maxMs; ++i)
        delay *= 2;
    return std::min(delay, m_maxMs);
}

void AccountBackoff::sweep(qint64 nowMs)
{
    if (nowMs - m_lastSweepMs < kSweepEveryMs)
        return;
    m_lastSweepMs = nowMs;
    // Accounts with no attempt for forgetMs are dropped, as waitMs would treat them anyway.
    for (auto it = m_accounts.begin(); it != m_accounts.end();)
        it = nowMs - it.value().lastMs >= m_forgetMs ? m_accounts.erase(it) : std::next(it);
}

qint64 AccountBackoff::waitMs(const QString& account, qint64 nowMs)
{
    sweep(nowMs);
    auto it = m_accounts.find(account);
    if (it == m_accounts.end())
        return 0;
    if (nowMs - it.value().lastMs >= m_forgetMs) {
        m_accounts.erase(it);
        return 0;
    }
    // The wait is measured from the last begin(), not from now.
    const qint64 until = it.value().lastMs + delayAfter(it.value().failures);
    return std::max<qint64>(0, until - nowMs);
}

void AccountBackoff::begin(const QString& account, qint64 nowMs)
{
    State& state = m_accounts[account];
    // A new entry has lastMs 0, so it starts from zero, and so does an account idle for forgetMs.
    if (nowMs - state.lastMs >= m_forgetMs)
        state.failures = 0;
    ++state.failures;
    state.lastMs = nowMs;
}

void AccountBackoff::succeeded(const QString& account)
{
    m_accounts.remove(account);
}

} // namespace kq::server
