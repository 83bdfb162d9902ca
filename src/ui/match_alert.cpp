// SPDX-License-Identifier: MIT
#include "match_alert.h"

#include "core/logs.h"
#include "match_sound.h"
#include "platform/late_library.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

namespace kq {

// The window is also the QObject parent, so the alert is deleted with the window. m_window is held
// as a raw pointer that may be null, which announce and bringForward both check before using it.
MatchAlert::MatchAlert(QWidget* window) : QObject(window), m_window(window) {}

MatchAlert::~MatchAlert() = default;

void MatchAlert::announce(int soundMode, const QString& soundFile)
{
    // Mode 2 passes the player's file. Any other nonzero mode passes an empty path, which
    // playMatchSound turns into the built-in sound, so an unknown mode still makes a sound.
    if (soundMode != 0)
        playMatchSound(soundMode == 2 ? soundFile : QString());
    // Only a window that is not active flashes. A timeout of 0 keeps the taskbar button flashing
    // until the window is activated.
    if (m_window && !m_window->isActiveWindow()) {
        // Flashes until the window comes to the front.
        QApplication::alert(m_window, 0);
        trace(QStringLiteral("alert: taskbar flash"));
    }
}

MatchSound* MatchAlert::sound()
{
    // m_soundTried makes the module load and factory lookup run at most once. After a failure,
    // m_sound stays null and later calls return null without writing the trace again.
    if (!m_soundTried) {
        m_soundTried = true;
        // Being static, the library handle is shared by every MatchAlert and lives until the
        // process ends.
        static platform::LateLibrary module({platform::besideExecutable(kMatchSoundModule)});
        if (const auto create = module.function<MatchSoundFactory>(kMatchSoundFactory)) {
            // A file the media back end cannot open or play falls back to the built-in sound.
            m_sound = create(this, [this](const QString& why) {
                trace(QStringLiteral("alert: own sound failed (%1), built-in sound instead").arg(why));
                playBuiltIn();
            });
        } else {
            trace(QStringLiteral("alert: no sound player (%1)").arg(QString::fromStdString(module.error())));
        }
    }
    return m_sound;
}

void MatchAlert::stopSound()
{
    if (m_sound)
        m_sound->stop();
}

void MatchAlert::playMatchSound(const QString& path)
{
    // Stopping first keeps a new sound from overlapping one that is still playing.
    stopSound();
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile() || !file.isReadable()) {
        if (!path.isEmpty())
            trace(QStringLiteral("alert: sound file missing, built-in sound instead"));
        playBuiltIn();
        return;
    }
    if (MatchSound* player = sound())
        player->playFile(file.absoluteFilePath());
    // The trace is written even when no player could be created, so the line appears on every path
    // that reaches here.
    trace(QStringLiteral("alert: sound own file"));
}

void MatchAlert::playBuiltIn()
{
    if (MatchSound* player = sound())
        player->playBuiltIn();
    trace(QStringLiteral("alert: sound built-in"));
}

void MatchAlert::bringForward()
{
    if (!m_window)
        return;
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
    trace(QStringLiteral("alert: window brought forward"));
}

} // namespace kq
