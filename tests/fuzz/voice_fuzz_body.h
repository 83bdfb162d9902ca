// SPDX-License-Identifier: MIT
// The body of the voice packet fuzz target: bytes become a run of a listening voice engine on a
// simulated clock — raw datagrams, well-formed headers around arbitrary payloads, time passing
// with playback, proximity and volume changes — with its limits checked throughout.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kq::fuzz {

/// False when an invariant broke (a sample outside -1..1 or not finite, a FIFO past its cap).
bool feedVoiceInput(const std::uint8_t* data, std::size_t size);

/// Inputs that drive the body through real talk spurts (Opus frames of a tone, in and out of
/// order, with gaps and a sequence wrap): the replay test's seeds and the fuzzer's start.
std::vector<QByteArray> voiceSeeds();

} // namespace kq::fuzz
