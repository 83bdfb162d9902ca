// SPDX-License-Identifier: MIT
// The alert when a match is found: the match sound (the player's own file, or the built-in
// sound) and the taskbar flash. Each alert also writes a trace line, so that tests see it on
// machines without an audio device. The sound's player is a module opened at the first sound.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace kq {

class MatchSound;

class MatchAlert : public QObject
{
    Q_OBJECT
public:
    explicit MatchAlert(QWidget* window);
    ~MatchAlert() override;

    /// Plays the sound for a mode (0 none, 1 built-in, 2 own file) and flashes the taskbar
    /// button when the window is not the active one.
    void announce(int soundMode, const QString& soundFile);
    /// Plays the own file, or the built-in sound when path is empty or the file fails.
    void playMatchSound(const QString& path);
    /// Brings the window to the front.
    void bringForward();

private:
    void stopSound();
    void playBuiltIn();
    /// The player from the sound module; null (and said once) when the module cannot be opened.
    MatchSound* sound();

    QWidget* m_window;
    MatchSound* m_sound = nullptr;
    bool m_soundTried = false;
};

} // namespace kq
