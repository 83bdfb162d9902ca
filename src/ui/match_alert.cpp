// SPDX-License-Identifier: MIT
#include "match_alert.h"

#include "core/logs.h"

#include <QApplication>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>
#include <QWidget>

namespace kq {

MatchAlert::MatchAlert(QWidget* window) : QObject(window), m_window(window) {}

MatchAlert::~MatchAlert() = default;

void MatchAlert::announce(int soundMode, const QString& soundFile)
{
    if (soundMode != 0)
        playMatchSound(soundMode == 2 ? soundFile : QString());
    if (m_window && !m_window->isActiveWindow()) {
        // Flashes until the window comes to the front.
        QApplication::alert(m_window, 0);
        trace(QStringLiteral("alert: taskbar flash"));
    }
}

void MatchAlert::stopSound()
{
    if (m_player)
        m_player->stop();
    if (m_effect)
        m_effect->stop();
}

void MatchAlert::playMatchSound(const QString& path)
{
    stopSound();
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile() || !file.isReadable()) {
        if (!path.isEmpty())
            trace(QStringLiteral("alert: sound file missing, built-in sound instead"));
        playBuiltIn();
        return;
    }
    if (!m_player) {
        m_player = new QMediaPlayer(this);
        m_output = new QAudioOutput(this);
        m_player->setAudioOutput(m_output);
        // A file the media back end cannot open or play falls back to the built-in sound.
        connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& why) {
            trace(QStringLiteral("alert: own sound failed (%1), built-in sound instead").arg(why));
            playBuiltIn();
        });
    }
    // The path travels as a URL to the player, never inside a command string.
    m_player->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
    m_player->play();
    trace(QStringLiteral("alert: sound own file"));
}

void MatchAlert::playBuiltIn()
{
    if (!m_effect) {
        m_effect = new QSoundEffect(this);
        m_effect->setSource(QUrl(QStringLiteral("qrc:/sounds/match_found.wav")));
    }
    m_effect->play();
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
