// SPDX-License-Identifier: MIT
// The joystick helper: a child started from the launcher's own executable with "--joy-helper"
// that reads the joystick devices, so that a stalling driver only ever stalls the helper.
#pragma once

#include <QObject>
#include <QProcess>
#include <memory>

namespace kq {

/// The whole helper process. Returns its exit code once the launcher (parentPid) has ended.
int joyHelperMain(int parentPid);

/// The launcher's side: starts the helper child and restarts it when it dies.
class JoyHelper : public QObject
{
    Q_OBJECT
public:
    explicit JoyHelper(QObject* parent = nullptr);
    ~JoyHelper() override;

    /// Starts the helper when none runs. Returns true while one is running.
    bool ensureJoyHelper();
    qint64 helperPid() const;

private:
    std::unique_ptr<QProcess> m_process;
    int m_restarts = 0;
};

} // namespace kq
