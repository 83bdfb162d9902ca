// SPDX-License-Identifier: MIT
// Audio devices through SDL2. Every open audio system holds one reference on SDL's audio
// subsystem; SDL converts between our float mono format and whatever the device wants.
#include "audio_device.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstring>
#include <mutex>

namespace kq::platform {

namespace {

// SDL's subsystem reference count is not thread-safe by itself.
std::mutex& sdlMutex()
{
    // A function-local static is built on its first call, so the mutex exists before any audio
    // system or device uses it, whichever thread comes first.
    static std::mutex mutex;
    return mutex;
}

class SdlDevice final : public AudioDevice
{
public:
    SdlDevice(bool capture, std::string name, AudioCallback callback)
        : m_capture(capture), m_name(std::move(name)), m_callback(std::move(callback))
    {
    }
    // Closing here means SDL calls the trampoline no more once this object and its callback are
    // gone.
    ~SdlDevice() override { close(); }

    // Zeroes the whole spec so any field not set here starts at zero. Asks for native-endian
    // 32-bit floats and passes this object as userdata for the trampoline. An id of 0 from SDL
    // means the open failed.
    bool open(const AudioDeviceFormat& format)
    {
        SDL_AudioSpec wanted;
        std::memset(&wanted, 0, sizeof wanted);
        wanted.freq = format.sampleRate;
        wanted.format = AUDIO_F32SYS;
        wanted.channels = static_cast<Uint8>(format.channels);
        wanted.samples = static_cast<Uint16>(format.periodFrames);
        wanted.callback = &SdlDevice::trampoline;
        wanted.userdata = this;
        SDL_AudioSpec obtained;
        std::lock_guard lock(sdlMutex());
        m_id = SDL_OpenAudioDevice(m_name.empty() ? nullptr : m_name.c_str(), m_capture ? 1 : 0, &wanted,
                                   &obtained, 0);
        return m_id != 0;
    }

    bool start() override
    {
        if (m_id == 0)
            return false;
        // Passing 0 unpauses. The device stays paused until then, which is why the callback cannot
        // run before start(). Success means SDL reports the device as playing.
        SDL_PauseAudioDevice(m_id, 0);
        return SDL_GetAudioDeviceStatus(m_id) == SDL_AUDIO_PLAYING;
    }

    void close() override
    {
        if (m_id == 0)
            return;
        // Waits for the audio thread: no callback runs after this.
        SDL_CloseAudioDevice(m_id);
        // Zeroing the id makes a second close, including the destructor's, do nothing.
        m_id = 0;
    }

    std::string name() const override { return m_name; }

private:
    static void SDLCALL trampoline(void* userdata, Uint8* stream, int len)
    {
        auto* self = static_cast<SdlDevice*>(userdata);
        auto* samples = reinterpret_cast<float*>(static_cast<void*>(stream));
        // len is in bytes, so 480 mono float frames give 1920 bytes and a count of 480.
        const int count = len / static_cast<int>(sizeof(float));
        // Playback buffers are zeroed first, so a missing callback, or one that fills only part,
        // leaves silence rather than stale bytes.
        if (!self->m_capture)
            std::memset(stream, 0, static_cast<std::size_t>(len));
        if (self->m_callback)
            self->m_callback(samples, count);
    }

    bool m_capture;
    std::string m_name;
    AudioCallback m_callback;
    SDL_AudioDeviceID m_id = 0;
};

class SdlAudioSystem final : public AudioSystem
{
public:
    SdlAudioSystem() = default;
    // Drops the one subsystem reference taken in openSystemAudio.
    ~SdlAudioSystem() override
    {
        std::lock_guard lock(sdlMutex());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    std::vector<std::string> deviceNames(bool capture) override
    {
        std::lock_guard lock(sdlMutex());
        std::vector<std::string> names;
        const int count = SDL_GetNumAudioDevices(capture ? 1 : 0);
        for (int i = 0; i < count; ++i) {
            // Indices with no name are skipped, so the list can be shorter than count.
            if (const char* name = SDL_GetAudioDeviceName(i, capture ? 1 : 0))
                names.emplace_back(name);
        }
        return names;
    }

    std::unique_ptr<AudioDevice> openDevice(bool capture, const std::string& name, const AudioDeviceFormat& format,
                                            AudioCallback callback) override
    {
        // A name that no device has means the system default.
        std::string chosen;
        if (!name.empty()) {
            for (const std::string& known : deviceNames(capture)) {
                if (known == name) {
                    chosen = name;
                    break;
                }
            }
        }
        // On a failed open the device is destroyed here. Its close() does nothing, because the id
        // is still 0.
        auto device = std::make_unique<SdlDevice>(capture, chosen, std::move(callback));
        if (!device->open(format))
            return nullptr;
        return device;
    }
};

} // namespace

std::unique_ptr<AudioSystem> openSystemAudio()
{
    {
        std::lock_guard lock(sdlMutex());
        // SDL_MAIN_HANDLED leaves SDL without its own main, so it must be told main is ready
        // before init. Each successful call takes one reference on the audio subsystem. On failure
        // none is taken and null is returned.
        SDL_SetMainReady();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return nullptr;
    }
    return std::make_unique<SdlAudioSystem>();
}

} // namespace kq::platform
