// SPDX-License-Identifier: MIT
#include "match_path.h"

#include "core/logs.h"

namespace kq {

MatchPath::MatchPath(ReportSink report, QObject* parent) : QObject(parent), m_report(std::move(report)) {}

void MatchPath::open(const msg::MatchRecord& match, bool queueLobby, int maxPing)
{
    m_open = true;
    m_bestPingMs = -1;
    msg::PingReport report;
    report.matchId = match.matchId;
    report.ms = 0;
    // Only a measured ping above the limit of a queue search refuses the match.
    report.ok = !(queueLobby && maxPing != 0 && m_bestPingMs > maxPing);
    trace(QStringLiteral("path: match %1 opened, ping not measured").arg(match.matchId));
    if (m_report)
        m_report(report);
}

void MatchPath::close()
{
    if (!m_open)
        return;
    m_open = false;
    trace(QStringLiteral("path: closed"));
}

} // namespace kq
