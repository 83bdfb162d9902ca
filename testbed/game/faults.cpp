// SPDX-License-Identifier: MIT
#include "faults.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

namespace standin {

namespace {
/// Counts the starts in this run folder; the count survives the crash it scripts.
int countStart(const QString& dir)
{
    // The count lives in a file in the run folder because a scripted crash ends the process. A
    // missing or unreadable file reads as zero, so the first start returns 1.
    const QString path = QDir(dir).filePath(QStringLiteral("standin_starts.txt"));
    QFile file(path);
    int count = 0;
    if (file.open(QIODevice::ReadOnly))
        count = file.readAll().trimmed().toInt();
    file.close();
    ++count;
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::number(count) + '\n');
    return count;
}

// Any name not listed here, an empty one included, gives SIGSEGV.
int signalNamed(const QString& name)
{
    if (name == QLatin1String("BUS"))
        return SIGBUS;
    if (name == QLatin1String("ILL"))
        return SIGILL;
    if (name == QLatin1String("FPE"))
        return SIGFPE;
    if (name == QLatin1String("ABRT"))
        return SIGABRT;
    if (name == QLatin1String("TRAP"))
        return SIGTRAP;
    if (name == QLatin1String("KILL"))
        return SIGKILL;
    return SIGSEGV;
}
} // namespace

Faults::Faults(const Config& config) : m_config(config)
{
    // With no crash point scripted, the start counter is left untouched and the object stays
    // unarmed.
    if (m_config.crashAt.isEmpty())
        return;
    const int start = countStart(m_config.ownDir());
    // A negative crashTimes arms every start. With crashTimes 2, starts 1 and 2 are armed and
    // start 3 runs normally, so a test can watch a later restart succeed.
    m_armed = m_config.crashTimes < 0 || start <= m_config.crashTimes;
}

void Faults::at(const QString& point, const QString& verb) const
{
    if (!m_armed)
        return;
    const QString& at = m_config.crashAt;
    // "command:VERB" matches only the command point with that verb, so "command:quit" fires for a
    // quit command but not for start.
    if (at == point || (point == QLatin1String("command") && at == QLatin1String("command:") + verb))
        crash();
}

void Faults::crash() const
{
    // A scripted crash must not leave a core file in the installation.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    const int sig = signalNamed(m_config.crashSignal);
    // Restoring the default action makes the raised signal end the process even if a handler was
    // installed. abort follows in case raise returns, which keeps the [[noreturn]] promise.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    std::abort();
}

} // namespace standin
