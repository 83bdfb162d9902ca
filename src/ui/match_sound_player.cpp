// SPDX-License-Identifier: MIT
// The match sound module: Qt Multimedia behind the MatchSound interface.
#include "match_sound.h"

#include <QAudioOutput>
#include <QObject>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>

namespace kq {
namespace {

// Qt Multimedia implementation of MatchSound. Its QObject base puts it under the parent passed to
// the factory, and the player, output and effect it creates are children of it, so they are
// deleted along with it.
class MatchSoundPlayer final : public QObject, public MatchSound
{
public:
    MatchSoundPlayer(QObject* parent, std::function<void(const QString&)> failed)
        : QObject(parent), m_failed(std::move(failed))
    {
    }

    void playFile(const QString& absolutePath) override
    {
        // The media player and its audio output are created on the first file played and reused
        // after that. The error connection is made only here, so each error reaches the failure
        // callback once.
        if (!m_player) {
            m_player = new QMediaPlayer(this);
            m_output = new QAudioOutput(this);
            m_player->setAudioOutput(m_output);
            connect(m_player, &QMediaPlayer::errorOccurred, this,
                    [this](QMediaPlayer::Error, const QString& why) {
                        // The failure callback may be empty, so it is checked before each call.
                        if (m_failed)
                            m_failed(why);
                    });
        }
        // The path travels as a URL to the player, never inside a command string.
        m_player->setSource(QUrl::fromLocalFile(absolutePath));
        m_player->play();
    }

    void playBuiltIn() override
    {
        if (!m_effect) {
            m_effect = new QSoundEffect(this);
            // The built-in sound is loaded from the Qt resource system; the effect is created and
            // given its source once, then simply replayed.
            m_effect->setSource(QUrl(QStringLiteral("qrc:/sounds/match_found.wav")));
        }
        m_effect->play();
    }

    void stop() override
    {
        // Either back end may never have been created, so each one is stopped only if it exists.
        if (m_player)
            m_player->stop();
        if (m_effect)
            m_effect->stop();
    }

private:
    std::function<void(const QString&)> m_failed;
    QSoundEffect* m_effect = nullptr;
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
};

} // namespace
} // namespace kq

// C linkage keeps the symbol name plain, so the launcher can look it up by kMatchSoundFactory
// after opening the module; the new player is owned by parent through QObject.
extern "C" Q_DECL_EXPORT kq::MatchSound* kq_create_match_sound(QObject* parent,
                                                               std::function<void(const QString&)> failed)
{
    return new kq::MatchSoundPlayer(parent, std::move(failed));
}
