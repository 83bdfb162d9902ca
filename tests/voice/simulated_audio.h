// SPDX-License-Identifier: MIT
// An audio system whose devices are driven by the test: it calls the capture callback with the
// samples it chooses and pulls blocks from the playback callback, on its own thread and clock.
// It can also refuse to open or to start, like a machine without a microphone.
#pragma once

#include "platform/audio_device.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kq::voice::test {

class SimulatedAudio
{
public:
    bool failSystem = false;   ///< the audio system cannot be initialised
    bool failCapture = false;  ///< no microphone
    bool failPlayback = false; ///< no output device
    bool failStart = false;    ///< devices open but do not start
    std::vector<std::string> captureNames{"Sim Microphone", "Sim Headset"};
    std::vector<std::string> playbackNames{"Sim Speakers", "Sim Headset"};

    /// The factory an engine takes (VoiceEngineOptions::openAudio). This object must outlive it.
    std::unique_ptr<platform::AudioSystem> open();

    /// Delivers samples to an open, started capture device. False when none is running.
    bool capture(const float* samples, int count);
    /// Pulls a block from an open, started playback device. False when none is running.
    bool play(float* out, int count);

    bool captureRunning() const;
    bool playbackRunning() const;
    std::string captureName() const;  ///< name asked for at the last opening ("" = default)
    std::string playbackName() const;
    int systemsOpen() const;

private:
    friend class SimDevice;
    friend class SimSystem;
    struct DeviceState
    {
        bool open = false;
        bool started = false;
        std::string name;
        platform::AudioCallback callback;
    };
    mutable std::mutex m_lock;
    DeviceState m_capture, m_playback;
    int m_systems = 0;
};

} // namespace kq::voice::test
