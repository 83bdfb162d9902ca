// SPDX-License-Identifier: MIT
#include "simulated_audio.h"

#include <algorithm>

namespace kq::voice::test {

// Handle for one device kind, capture or playback. Its state lives in the SimulatedAudio, where
// tests can read it.
class SimDevice final : public platform::AudioDevice
{
public:
    SimDevice(SimulatedAudio& audio, bool capture) : m_audio(audio), m_capture(capture) {}
    // Closing on destruction resets the shared state, so the next openDevice of this kind can
    // succeed.
    ~SimDevice() override { close(); }

    // With failStart set, start refuses. Otherwise the device is marked started, which capture()
    // and play() require.
    bool start() override
    {
        std::lock_guard lock(m_audio.m_lock);
        if (m_audio.failStart)
            return false;
        state().started = true;
        return true;
    }
    void close() override
    {
        std::lock_guard lock(m_audio.m_lock);
        // A second close must not reset state that a newer device of the same kind may already
        // hold.
        if (m_closed)
            return;
        m_closed = true;
        state() = SimulatedAudio::DeviceState{};
    }
    std::string name() const override
    {
        std::lock_guard lock(m_audio.m_lock);
        return state().name;
    }

private:
    // Picks the capture or playback slot by the kind fixed at construction.
    SimulatedAudio::DeviceState& state() const { return m_capture ? m_audio.m_capture : m_audio.m_playback; }

    SimulatedAudio& m_audio;
    bool m_capture;
    bool m_closed = false;
};

class SimSystem final : public platform::AudioSystem
{
public:
    // m_systems counts live systems for systemsOpen().
    explicit SimSystem(SimulatedAudio& audio) : m_audio(audio)
    {
        std::lock_guard lock(m_audio.m_lock);
        ++m_audio.m_systems;
    }
    ~SimSystem() override
    {
        std::lock_guard lock(m_audio.m_lock);
        --m_audio.m_systems;
    }
    std::vector<std::string> deviceNames(bool capture) override
    {
        return capture ? m_audio.captureNames : m_audio.playbackNames;
    }
    // Returns nullptr when this kind is set to fail, when the format is not 48 kHz mono with
    // 480-frame periods, or when a device of this kind is already open.
    std::unique_ptr<platform::AudioDevice> openDevice(bool capture, const std::string& name,
                                                      const platform::AudioDeviceFormat& format,
                                                      platform::AudioCallback callback) override
    {
        if ((capture && m_audio.failCapture) || (!capture && m_audio.failPlayback))
            return nullptr;
        if (format.sampleRate != 48000 || format.channels != 1 || format.periodFrames != 480)
            return nullptr;
        const auto& known = capture ? m_audio.captureNames : m_audio.playbackNames;
        std::lock_guard lock(m_audio.m_lock);
        SimulatedAudio::DeviceState& s = capture ? m_audio.m_capture : m_audio.m_playback;
        if (s.open)
            return nullptr; // one device of each kind at a time
        s.open = true;
        s.started = false;
        // A name not in the listed names is stored as an empty string.
        s.name = std::find(known.begin(), known.end(), name) != known.end() ? name : std::string();
        s.callback = std::move(callback);
        return std::make_unique<SimDevice>(m_audio, capture);
    }

private:
    SimulatedAudio& m_audio;
};

std::unique_ptr<platform::AudioSystem> SimulatedAudio::open()
{
    if (failSystem)
        return nullptr;
    return std::make_unique<SimSystem>(*this);
}

// Feeds samples to the capture callback as if the device had recorded them, and returns false when
// no capture device is open and started. The callback is copied out so it runs without the lock
// held.
bool SimulatedAudio::capture(const float* samples, int count)
{
    platform::AudioCallback callback;
    {
        std::lock_guard lock(m_lock);
        if (!m_capture.open || !m_capture.started)
            return false;
        callback = m_capture.callback;
    }
    // The callback works on a copy and never touches the caller's samples.
    std::vector<float> copy(samples, samples + count);
    callback(copy.data(), count);
    return true;
}

bool SimulatedAudio::play(float* out, int count)
{
    platform::AudioCallback callback;
    {
        std::lock_guard lock(m_lock);
        if (!m_playback.open || !m_playback.started)
            return false;
        callback = m_playback.callback;
    }
    // Silence first, so a callback that writes nothing leaves zeros.
    std::fill(out, out + count, 0.0f);
    callback(out, count);
    return true;
}

bool SimulatedAudio::captureRunning() const
{
    std::lock_guard lock(m_lock);
    return m_capture.open && m_capture.started;
}

bool SimulatedAudio::playbackRunning() const
{
    std::lock_guard lock(m_lock);
    return m_playback.open && m_playback.started;
}

std::string SimulatedAudio::captureName() const
{
    std::lock_guard lock(m_lock);
    return m_capture.name;
}

std::string SimulatedAudio::playbackName() const
{
    std::lock_guard lock(m_lock);
    return m_playback.name;
}

int SimulatedAudio::systemsOpen() const
{
    std::lock_guard lock(m_lock);
    return m_systems;
}

} // namespace kq::voice::test
