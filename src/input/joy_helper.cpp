// SPDX-License-Identifier: MIT
#include "joy_helper.h"

#include "core/tied_process.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <chrono>
#include <thread>

namespace kq {

int joyHelperMain(int parentPid)
{
    if (parentPid <= 0 || !platform::processAlive(parentPid))
        return 1;
    // Device polling arrives with the controller back ends; until then the helper only keeps
    // its place and ends within 100 ms of its launcher.
    while (platform::processAlive(parentPid))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}

JoyHelper::JoyHelper(QObject* parent) : QObject(parent) {}

JoyHelper::~JoyHelper()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        killTree(*m_process);
        m_process->waitForFinished(500);
    }
}

bool JoyHelper::ensureJoyHelper()
{
    if (m_process && m_process->state() != QProcess::NotRunning)
        return true;
    m_process = std::make_unique<QProcess>();
    tieToLauncher(*m_process);
    m_process->setProcessEnvironment(childEnvironment());
    m_process->setProgram(QString::fromStdString(platform::currentExecutablePath()));
    m_process->setArguments({QStringLiteral("--joy-helper"), QString::number(platform::currentProcessId())});
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->start();
    if (!m_process->waitForStarted(2000))
        return false;
    ++m_restarts;
    return true;
}

qint64 JoyHelper::helperPid() const
{
    return m_process ? m_process->processId() : 0;
}

} // namespace kq
