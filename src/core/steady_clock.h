// SPDX-License-Identifier: MIT
// Milliseconds of one monotonic clock shared by the whole process: the default time base of the
// timer-driven phases, which tests replace with a clock of their own.
#pragma once

#include <QElapsedTimer>

namespace kq {

inline qint64 steadyMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace kq
