// SPDX-License-Identifier: MIT
// The match's UDP path between the two games: opened on "start", closed when the game takes
// the port over or the match is called off. The server makes its offer once both launchers
// reported the ping over this path ("ping_report").
//
// This first form opens no socket: it reports at once that no ping was measured ("ms" 0) and
// that the path is acceptable, which lets the offer follow every pairing. Punching, the hello
// exchange and the ping measurement replace open() without changing its callers.
#pragma once

#include "net/lobby/messages_match.h"

#include <QObject>
#include <functional>

namespace kq {

class MatchPath : public QObject
{
    Q_OBJECT
public:
    /// Where the report goes (the server link).
    using ReportSink = std::function<void(const msg::PingReport& report)>;

    MatchPath(ReportSink report, QObject* parent = nullptr);

    /// Opens the path for a match; maxPing (0: any) applies to queue searches only.
    void open(const msg::MatchRecord& match, bool queueLobby, int maxPing);
    void close();
    bool isOpen() const { return m_open; }
    /// The best measured round trip in ms, -1 while none was measured.
    int bestPingMs() const { return m_bestPingMs; }
    /// Why a match may not have started, from what the path learned about the routers; empty
    /// while nothing speaks against the path.
    QString portDiagnosis() const { return {}; }

private:
    ReportSink m_report;
    bool m_open = false;
    int m_bestPingMs = -1;
};

} // namespace kq
