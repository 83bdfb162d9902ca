// SPDX-License-Identifier: MIT
#include "tone_analysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kq::voice::test {

// Root mean square of the block, with the squares summed in double so a long block of floats keeps
// its precision; a zero or negative count gives 0 instead of dividing by zero.
double rms(const float* samples, int count)
{
    if (count <= 0)
        return 0;
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / count);
}

double toneShare(const float* samples, int count, double frequency, int rate)
{
    if (count <= 0)
        return 0;
    // Goertzel recurrence at one frequency: w is the tone's angle per sample, so 1000 Hz at 48000
    // gives 2π/48, one cycle every 48 samples.
    const double w = 2 * std::numbers::pi * frequency / rate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0, total = 0;
    for (int i = 0; i < count; ++i) {
        const double s = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
        total += double(samples[i]) * samples[i];
    }
    // The squared magnitude of the bin comes from the last two states; for a pure sine of
    // amplitude A over N samples it is about (A·N/2)², total is N·A²/2, so 2·power/(N·total) is 1,
    // capped there against leakage and rounding.
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    if (total <= 0)
        return 0;
    return std::min(1.0, 2 * power / (double(count) * total));
}

double zeroCrossingFrequency(const float* samples, int count, int rate)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (int i = 1; i < count; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            // Linear interpolation of where the line between the two samples meets zero: -0.2 then
            // 0.6 gives (i-1) + 0.25.
            const double t = (i - 1) + samples[i - 1] / double(samples[i - 1] - samples[i]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2 || last <= first)
        return 0;
    // Whole cycles between the first and last crossing over their span: 11 crossings 480 samples
    // apart at 48000 give 10·48000/480 = 1000 Hz.
    return (crossings - 1) * double(rate) / (last - first);
}

long onsetIndex(const std::vector<float>& samples, long from, long to, double threshold)
{
    // 120 samples is 2.5 ms at 48 kHz; blocks start at `from` (clamped to 0), and a last partial
    // block before `to` is never measured.
    constexpr long kBlock = 120;
    to = std::min<long>(to, long(samples.size()));
    for (long i = std::max(0L, from); i + kBlock <= to; i += kBlock) {
        if (rms(samples.data() + i, int(kBlock)) >= threshold)
            return i;
    }
    return -1;
}

// The phase comes from the absolute index n, so successive calls continue one unbroken wave.
float sineAt(long n, double frequency, double amplitude, int rate)
{
    return float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(n) / rate));
}

} // namespace kq::voice::test
