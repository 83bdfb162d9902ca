// SPDX-License-Identifier: MIT
// What the TURN fuzz target does with one datagram from the relay server, kept apart from the
// libFuzzer entry point so the corpus replay test can run it with any compiler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kq::fuzz {

/// One datagram as the relay client reads it: classified, parsed as ChannelData or as a STUN
/// answer with every attribute decoded and both checks run. Returns false when a consistency
/// check fails (a ChannelData payload outside the datagram or one that does not survive being
/// written again; STUN attributes that do not survive being written and read again).
bool feedTurnDatagram(const std::uint8_t* data, std::size_t size);

} // namespace kq::fuzz
