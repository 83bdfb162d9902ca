// SPDX-License-Identifier: MIT
// The match sound's player. It lives in a module of its own beside the launcher (the media
// libraries are heavy and most starts never play a sound), opened when the first sound plays.
#pragma once

#include <QString>
#include <functional>

class QObject;

namespace kq {

class MatchSound
{
public:
    virtual ~MatchSound() = default;
    /// Plays a readable file; the failure callback follows when the media back end cannot.
    virtual void playFile(const QString& absolutePath) = 0;
    /// Plays the built-in sound.
    virtual void playBuiltIn() = 0;
    virtual void stop() = 0;
};

/// The module's file name, beside the launcher, and the function it exports. The player is
/// owned by parent; failed is called with the back end's reason.
inline constexpr const char* kMatchSoundModule = "libtorvak_sound.so";
inline constexpr const char* kMatchSoundFactory = "kq_create_match_sound";
using MatchSoundFactory = MatchSound* (*)(QObject* parent, std::function<void(const QString& why)> failed);

} // namespace kq
