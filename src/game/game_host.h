// SPDX-License-Identifier: MIT
// The game processes of this launcher: the parked game and the runs sent to it.
#pragma once

#include <QObject>
#include <QString>

namespace kq {

class GameHost : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /// Starts the parked game in the background when it is built and none runs.
    virtual void prelaunch() {}
    virtual bool hasProcess() const { return false; }
    /// Writes one command into the running game's command file.
    virtual void writeGameCommand(const QString&) {}
    /// Ends the game process, noting the reason in its run log.
    virtual void endGame(const QString&) {}
    virtual bool waitForFinished(int) { return true; }
};

} // namespace kq
