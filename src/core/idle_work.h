// SPDX-License-Identifier: MIT
#pragma once

#include <QTimer>
#include <deque>
#include <functional>

namespace kq {

/// Work done one piece per idle turn of the event loop (a timer of no interval), in the order
/// given, once started: what the loop has to read meanwhile (a game's status, the server)
/// never waits for more than one piece.
class IdleWork
{
public:
    IdleWork();
    IdleWork(const IdleWork&) = delete;
    IdleWork& operator=(const IdleWork&) = delete;

    void add(std::function<void()> work);
    /// Runs the waiting pieces from the next idle turn on.
    void start();
    /// Runs every waiting piece now, in order.
    void runAll();
    bool empty() const { return m_pieces.empty(); }

private:
    void runOne();

    QTimer m_timer;
    std::deque<std::function<void()>> m_pieces;
};

} // namespace kq
