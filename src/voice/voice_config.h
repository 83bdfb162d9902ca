// SPDX-License-Identifier: MIT
// What the voice engine is told at its start and while it runs.
#pragma once

#include <QString>
#include <algorithm>

namespace kq::voice {

struct VoiceConfig
{
    QString inputDevice;    ///< capture device name; empty = system default ("voice_input")
    QString outputDevice;   ///< playback device name; empty = system default ("voice_output")
    bool pushToTalk = true; ///< false: voice activation ("voice_mode" "ptt" / "open")
    int pttKey = 86;        ///< Windows virtual-key code of the push-to-talk key ("voice_key")
    int gate = 12;          ///< voice activation threshold 0..100 ("voice_gate")
    int micVolume = 100;    ///< microphone gain in percent 0..200 ("voice_mic")
    int outputVolume = 100; ///< remote voices in percent 0..200 ("voice_volume"; 0 while muted)
    bool capture = true;    ///< open the microphone and send; false = listen only
    int senderBit = 0;      ///< 1 when this player plays as player 2

    /// The same values held to their ranges.
    VoiceConfig clamped() const
    {
        VoiceConfig c = *this;
        c.gate = std::clamp(gate, 0, 100);
        c.micVolume = std::clamp(micVolume, 0, 200);
        c.outputVolume = std::clamp(outputVolume, 0, 200);
        c.senderBit = senderBit & 1;
        c.pttKey = std::clamp(pttKey, 0, 255);
        return c;
    }
};

} // namespace kq::voice
