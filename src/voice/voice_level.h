// SPDX-License-Identifier: MIT
// What happens to a captured frame before it is encoded: the microphone gain, the level meter
// and the decision whether this side talks (push-to-talk, or voice activation with hang-over).
#pragma once

namespace kq::voice {

/// Multiplies every sample by micVolume / 100 and clamps it to -1..1.
void applyMicGain(float* samples, int count, int micVolume);

/// The level of a frame on the meter's scale: (20·log10(rms) + 60) × 100 / 60 clamped to
/// 0..100; 0 for silence. Not rounded.
double frameLevel(const float* samples, int count);

/// Voice activation stays open for this many frames (320 ms) from the last frame that reached the
/// gate, that frame included.
inline constexpr int kHangoverFrames = 8;

/// The talk decision of each frame, with the voice activation hang-over it carries.
class TalkGate
{
public:
    struct Frame
    {
        bool capture = true;     ///< the microphone is wanted at all
        bool pushToTalk = true;  ///< false: voice activation
        double level = 0;        ///< frameLevel of the gained frame
        int gate = 12;           ///< voice activation threshold
        bool keyHeld = false;    ///< push-to-talk: the key (or the test input's stand-in) is down
    };

    bool decide(const Frame& frame);
    int hangover() const { return m_hangover; }
    void reset() { m_hangover = 0; }

private:
    int m_hangover = 0;
};

} // namespace kq::voice
