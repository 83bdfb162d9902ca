// SPDX-License-Identifier: MIT
#include "online_run.h"

#include "game_host.h"

namespace kq {

// Tracks one match start through a GameHost. start marks the run as waiting and asks the host for
// its hold. The callback sends the start command only while the run still waits, and it marks the
// run as running. A host give-up or cancel clears waiting, and gameFinished clears running.
OnlineRun::OnlineRun(GameHost* host, QObject* parent) : QObject(parent), m_host(host)
{
    connect(host, &GameHost::matchStartGaveUp, this, [this](const QString& text) {
        if (!m_waiting)
            return;
        m_waiting = false;
        emit startGaveUp(text);
    });
    connect(host, &GameHost::gameFinished, this, &OnlineRun::finish);
}

void OnlineRun::start(const GameCommand& startCommand)
{
    if (!m_host)
        return;
    m_waiting = true;
    // The guarded pointer lets the callback do nothing if the run was destroyed before the hold
    // came.
    QPointer<OnlineRun> self(this);
    m_host->waitForHoldToStart([self, startCommand] {
        OnlineRun* run = self.data();
        GameHost* host = run ? run->m_host.data() : nullptr;
        if (!host || !run->m_waiting)
            return;
        run->m_waiting = false;
        run->m_running = true;
        host->sendCommand(startCommand);
    });
}

void OnlineRun::cancel()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    if (m_host)
        m_host->cancelStartWait();
}

void OnlineRun::finish()
{
    m_running = false;
}

} // namespace kq
