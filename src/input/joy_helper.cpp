// SPDX-License-Identifier: MIT
#include "joy_helper.h"

#include "core/logs.h"
#include "core/tied_process.h"
#include "platform/platform.h"

#include <QCoreApplication>

namespace kq {

int joyHelperMain(int parentPid)
{
    if (parentPid <= 0 || !platform::processAlive(parentPid))
        return 1;
    // Device polling arrives with the controller back ends; until then no device is ever
    // present, so the helper sleeps until its launcher ends and ends with it.
    while (!platform::waitForProcessEnd(parentPid, 60000)) {
    }
    return 0;
}

JoyHelper::JoyHelper(QObject* parent) : QObject(parent) {}

JoyHelper::~JoyHelper()
{
    endAndReapLater(m_process.release(), 500);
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
    // Started without waiting: a helper that cannot start only says so.
    connect(m_process.get(), &QProcess::errorOccurred, this, [](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            trace(QStringLiteral("joystick helper: could not be started"));
    });
    m_process->start();
    ++m_restarts;
    return m_process->state() != QProcess::NotRunning;
}

qint64 JoyHelper::helperPid() const
{
    return m_process ? m_process->processId() : 0;
}

} // namespace kq
