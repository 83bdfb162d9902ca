// SPDX-License-Identifier: MIT
// Opus payloads for tests, encoded with the engine's settings (12 kb/s, FEC, 10 % expected loss).
#pragma once

#include <QByteArray>
#include <functional>
#include <vector>

namespace kq::voice::test {

/// `frames` payloads of 40 ms of signal(n) at 48 kHz.
std::vector<QByteArray> encodeFrames(int frames, const std::function<float(long)>& signal);

} // namespace kq::voice::test
