// SPDX-License-Identifier: MIT
// What the replay fuzz target does with one file, kept apart from the libFuzzer entry point so
// the corpus replay test can run it with any compiler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kq::fuzz {

/// One replay file as the list, the playback and the replay tool read it. Returns false when a
/// consistency check fails: a file read whole must also read by its header, hold whole frame
/// records and survive being written again; a watch start built from its header must be one
/// line that parses back to the same words, with only match parameters and replay keys; the
/// list's texts must hold no control characters.
bool feedReplayFile(const std::uint8_t* data, std::size_t size);

} // namespace kq::fuzz
