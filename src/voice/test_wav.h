// SPDX-License-Identifier: MIT
// The WAV files of the voice test switches: the input that stands in for the microphone (16-bit
// PCM of any rate and channel count, turned into 48 kHz mono) and the header of the file that
// receives the played mix.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace kq::voice {

inline constexpr int kEngineRate = 48000;

struct TestWav
{
    std::vector<float> samples; ///< 48 kHz mono, -1..1
    QString error;              ///< why the file was refused; empty on success
    bool ok() const { return error.isEmpty(); }
};

/// Parses a "RIFF"/"WAVE" file with "fmt " (PCM, 16 bits) and "data" chunks; channels are averaged
/// and other rates converted to 48 kHz by linear interpolation. A malformed file (chunk past the
/// end, no channels, rate 0, no samples, another format) comes back with an error text.
TestWav parseTestWav(const QByteArray& bytes);

/// Linear interpolation from one rate to another.
std::vector<float> resampleLinear(const std::vector<float>& input, int fromRate, int toRate);

/// The 44-byte header of a 48 kHz mono 16-bit PCM file with that many data bytes.
QByteArray pcmWavHeader(quint32 dataBytes, int rate = kEngineRate, int channels = 1);

} // namespace kq::voice
