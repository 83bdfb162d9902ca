// SPDX-License-Identifier: MIT
// The launcher's written traces: notes in the current game run's log and the developer trace.
// Both open, write one line and close, from any thread; failures are ignored.
#pragma once

#include <QString>

namespace kq {

/// Notes about a game run, appended to that run's "torvak.log" as "[time] [launcher] message".
class RunLog
{
public:
    /// The log of the run that is starting; empty stops the notes.
    static void setPath(const QString& path);
    static QString path();
    static void write(const QString& message);
};

/// The developer trace: written only when "KQ_LAUNCHER_LOG" is set, to that value followed by
/// the instance number.
class Trace
{
public:
    static void configure(const QString& prefix, int instance);
    static bool enabled();
    static QString filePath();
    static void write(const QString& message);
};

/// The start's phases for the start-up benchmark: each mark notes the milliseconds since the
/// first mark (taken on entry to main); the summary is one line, "name ms" per mark.
void startMark(const char* name);
QString startMarks();

inline void runLog(const QString& message) { RunLog::write(message); }
inline void trace(const QString& message) { Trace::write(message); }

} // namespace kq
