// SPDX-License-Identifier: MIT
// The body of the server handlers' fuzz target: the input is cut into lines, and each line that
// reads as a JSON object goes through the lobby server's message handlers as if one launcher
// had sent it (no network: the connection's socket is one end of a local socket pair). The
// server's database lives in memory and persists from input to input, as a server's would.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kq::fuzz {

/// Runs one input. The first byte chooses whether the connection greets first and logs in as a
/// guest or with an account before the input's own lines (so that deeper handlers are reached).
/// Returns false when the server is left in an inconsistent state.
bool feedServerHandlers(const std::uint8_t* data, std::size_t size);

} // namespace kq::fuzz
