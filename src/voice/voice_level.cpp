// SPDX-License-Identifier: MIT
#include "voice_level.h"

#include <algorithm>
#include <cmath>

namespace kq::voice {

void applyMicGain(float* samples, int count, int micVolume)
{
    // A micVolume of 100 leaves samples unchanged; 200 doubles them, and the clamp keeps loud
    // peaks inside −1..1.
    const float gain = static_cast<float>(micVolume) / 100.0f;
    for (int i = 0; i < count; ++i)
        samples[i] = std::clamp(samples[i] * gain, -1.0f, 1.0f);
}

double frameLevel(const float* samples, int count)
{
    if (count <= 0)
        return 0;
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    const double rms = std::sqrt(sum / count);
    // Also catches a NaN rms, and keeps log10 away from zero.
    if (!(rms > 0))
        return 0;
    // Maps −60 dBFS to 0 and 0 dBFS to 100: an rms of 0.1 gives 20·(−1)+60 = 40, times 100/60 ≈
    // 66.7.
    return std::clamp((20.0 * std::log10(rms) + 60.0) * 100.0 / 60.0, 0.0, 100.0);
}

bool TalkGate::decide(const Frame& frame)
{
    if (!frame.capture)
        return false;
    if (frame.pushToTalk)
        return frame.keyHeld;
    if (frame.level >= frame.gate)
        m_hangover = kHangoverFrames;
    // A frame at the gate sets 8 and returns true leaving 7; seven quieter frames then pass before
    // the first false.
    if (m_hangover < 1)
        return false;
    --m_hangover;
    return true;
}

} // namespace kq::voice
