// SPDX-License-Identifier: MIT
#include "logs.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>

namespace kq {

namespace {
// One mutex guards both paths. Writers copy the path under the lock and do the file I/O outside
// it.
QMutex g_mutex;
QString g_runLogPath;
QString g_tracePath;

// Opens and closes the file for each line. A failed open drops the line without any report.
void appendLine(const QString& path, const QString& line)
{
    QFile file(path);
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return;
    file.write(line.toUtf8());
}
} // namespace

void RunLog::setPath(const QString& path)
{
    QMutexLocker lock(&g_mutex);
    g_runLogPath = path;
}

QString RunLog::path()
{
    QMutexLocker lock(&g_mutex);
    return g_runLogPath;
}

void RunLog::write(const QString& message)
{
    const QString target = path();
    // An empty path means run logging is off, so the line is discarded.
    if (target.isEmpty())
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    appendLine(target, QStringLiteral("[%1] [launcher] %2\n").arg(stamp, message));
}

void Trace::configure(const QString& prefix, int instance)
{
    QMutexLocker lock(&g_mutex);
    // The instance number is appended so that instances running side by side write separate files,
    // e.g. prefix "t" and instance 2 give "t2". An empty prefix turns tracing off.
    g_tracePath = prefix.isEmpty() ? QString() : prefix + QString::number(instance);
}

bool Trace::enabled()
{
    return !filePath().isEmpty();
}

QString Trace::filePath()
{
    QMutexLocker lock(&g_mutex);
    return g_tracePath;
}

void Trace::write(const QString& message)
{
    const QString target = filePath();
    if (target.isEmpty())
        return;
    const QString stamp = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    appendLine(target, QStringLiteral("%1 %2\n").arg(stamp, message));
}

namespace {
QString g_startMarks;
QElapsedTimer g_startClock;
} // namespace

// The first call starts the clock. Each call appends the name and the milliseconds since that
// first mark to one decimal, e.g. " ui 12.3".
void startMark(const char* name)
{
    // The GUI thread only, during the start.
    if (!g_startClock.isValid())
        g_startClock.start();
    g_startMarks += QStringLiteral(" %1 %2").arg(QLatin1String(name)).arg(double(g_startClock.nsecsElapsed()) / 1e6, 0, 'f', 1);
}

QString startMarks() { return g_startMarks.trimmed(); }

} // namespace kq
