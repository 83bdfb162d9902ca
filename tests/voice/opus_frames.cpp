// SPDX-License-Identifier: MIT
#include "opus_frames.h"

#include <opus.h>

#include <array>

namespace kq::voice::test {

// Creates a mono 48 kHz VoIP encoder, fills each 1920-sample (40 ms) block from signal at
// consecutive sample indices, and returns one payload per block.
std::vector<QByteArray> encodeFrames(int frames, const std::function<float(long)>& signal)
{
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(12000));
    opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(1));
    opus_encoder_ctl(encoder, OPUS_SET_PACKET_LOSS_PERC(10));
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(5));
    opus_encoder_ctl(encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    std::vector<QByteArray> out;
    std::array<float, 1920> pcm{};
    // 400 bytes is the most any single payload may take.
    std::array<unsigned char, 400> bytes{};
    long n = 0;
    for (int f = 0; f < frames; ++f) {
        for (float& s : pcm)
            s = signal(n++);
        const int size = opus_encode_float(encoder, pcm.data(), 1920, bytes.data(), 400);
        // A negative return gives an empty payload, so the vector still holds exactly frames
        // entries.
        out.emplace_back(reinterpret_cast<const char*>(bytes.data()), size > 0 ? size : 0);
    }
    opus_encoder_destroy(encoder);
    return out;
}

} // namespace kq::voice::test
