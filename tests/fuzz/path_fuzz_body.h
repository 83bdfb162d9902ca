// SPDX-License-Identifier: MIT
// What the direct-path fuzz target does with one datagram on the game port, kept apart from the
// libFuzzer entry point so the corpus replay test can run it with any compiler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kq::fuzz {

/// One datagram as the match path and the probe read it. Returns false when a consistency check
/// fails: a datagram the parser accepts must survive being written again and read back with the
/// same fields, and a "seen" address must be a real IPv4 endpoint.
bool feedPathDatagram(const std::uint8_t* data, std::size_t size);

} // namespace kq::fuzz
