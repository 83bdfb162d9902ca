// SPDX-License-Identifier: MIT
#include "idle_work.h"

namespace kq {

// A single-shot, zero-interval timer runs one piece per timeout, and runOne re-arms it while
// pieces remain.
IdleWork::IdleWork()
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    // The timer is the connection's context, so the connection goes away with it.
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { runOne(); });
}

void IdleWork::add(std::function<void()> work)
{
    // Empty functions are ignored, so runOne never calls an empty one.
    if (work)
        m_pieces.push_back(std::move(work));
}

void IdleWork::start()
{
    if (!m_pieces.empty())
        m_timer.start();
}

void IdleWork::runAll()
{
    while (!m_pieces.empty())
        runOne();
    // Each runOne re-armed the timer; stopping it here cancels the pending timeout.
    m_timer.stop();
}

void IdleWork::runOne()
{
    if (m_pieces.empty())
        return;
    // The piece is taken out before it runs, so a piece that adds work or calls runAll never sees
    // itself again.
    const std::function<void()> work = std::move(m_pieces.front());
    m_pieces.pop_front();
    work();
    start();
}

} // namespace kq
