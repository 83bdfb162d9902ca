// SPDX-License-Identifier: MIT
// What the status-file fuzz target does with one file the game (or whatever sits in the run
// folder) left behind, kept apart from the libFuzzer entry point so the corpus replay test can
// run it with any compiler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kq::fuzz {

/// One status file as the poll reads it: parsed, its derived answers (winner, error reason)
/// taken, then written back in the game's own line format and parsed again. Returns false when
/// the second reading differs from the first.
bool feedStatusFile(const std::uint8_t* data, std::size_t size);

} // namespace kq::fuzz
