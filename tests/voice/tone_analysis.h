// SPDX-License-Identifier: MIT
// Measuring tones in sample buffers: level, the share of a frequency in a block, the frequency
// from zero crossings, and where a burst begins.
#pragma once

#include <vector>

namespace kq::voice::test {

double rms(const float* samples, int count);
/// Share of the block's power at `frequency` (0..1; near 1 for a pure tone of that frequency
/// over a whole number of cycles).
double toneShare(const float* samples, int count, double frequency, int rate = 48000);
/// Frequency from the upward zero crossings (interpolated); 0 when fewer than two.
double zeroCrossingFrequency(const float* samples, int count, int rate = 48000);
/// First index at or after `from` where the RMS over a 2.5 ms block reaches `threshold`, stepping
/// by blocks; -1 when none before `to`.
long onsetIndex(const std::vector<float>& samples, long from, long to, double threshold);

/// A 1 kHz sine of the given amplitude at sample index n.
float sineAt(long n, double frequency = 1000.0, double amplitude = 0.5, int rate = 48000);

} // namespace kq::voice::test
