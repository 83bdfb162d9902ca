// SPDX-License-Identifier: MIT
// How often one address may have the UDP port answer: a token bucket per source address, in a
// table of bounded size, so that neither a flood from one source nor spoofed sources from many
// can turn the port into a traffic source.
#pragma once

#include <QHash>
#include <QHostAddress>

namespace kq::server {

class DatagramLimiter
{
public:
    /// rate datagrams per second and burst at once per address; at most maxSources addresses
    /// are remembered (new ones are refused while the table is full of active ones).
    DatagramLimiter(double rate, double burst, int maxSources = 65536);

    /// Whether a datagram from source may be answered now (takes a token when it may).
    bool allow(const QHostAddress& source, qint64 nowMs);
    int sources() const { return static_cast<int>(m_buckets.size()); }

private:
    struct Bucket
    {
        double tokens = 0;
        qint64 lastMs = 0;
    };
    void prune(qint64 nowMs);

    double m_rate;
    double m_burst;
    int m_maxSources;
    QHash<QHostAddress, Bucket> m_buckets;
};

} // namespace kq::server
