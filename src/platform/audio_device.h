// SPDX-License-Identifier: MIT
// Audio devices for voice chat: an audio system (the "context") that lists devices and opens one
// capture or playback device at a time in 32-bit float samples. Callbacks run on the device's
// own audio thread. Nothing here throws; failures come back as null or false.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kq::platform {

/// Capture: the samples the device delivered. Playback: the buffer to fill (count samples).
using AudioCallback = std::function<void(float* samples, int count)>;

struct AudioDeviceFormat
{
    int sampleRate = 48000;
    int channels = 1;
    int periodFrames = 480; ///< frames per callback the device is asked for (10 ms at 48 kHz)
};

class AudioDevice
{
public:
    virtual ~AudioDevice() = default;
    /// Starts the callbacks. False when the device did not start.
    virtual bool start() = 0;
    /// Stops the callbacks; once it returns no callback runs any more. Idempotent.
    virtual void close() = 0;
    /// The device's name as the system lists it (UTF-8), or empty for the system default.
    virtual std::string name() const = 0;
};

class AudioSystem
{
public:
    virtual ~AudioSystem() = default;
    /// Names (UTF-8) of the capture (true) or playback (false) devices.
    virtual std::vector<std::string> deviceNames(bool capture) = 0;
    /// Opens the device whose name equals `name`; the system default when the name is empty or
    /// no device has it. Null when the device cannot be opened. The callback is not called
    /// before start().
    virtual std::unique_ptr<AudioDevice> openDevice(bool capture, const std::string& name,
                                                    const AudioDeviceFormat& format,
                                                    AudioCallback callback) = 0;
};

/// The machine's audio system (SDL2; the driver can be chosen with SDL_AUDIODRIVER, for example
/// "dummy" or "disk" on machines without a sound card). Null when it cannot be initialised.
/// Several may be open at once.
std::unique_ptr<AudioSystem> openSystemAudio();

} // namespace kq::platform
