// SPDX-License-Identifier: MIT
// Puts a test process into a network namespace of its own, with only loopback up, before it
// opens any socket: servers it starts (coturn, scripted responders) and everything they send
// stay inside. As root a plain network namespace; otherwise inside a user namespace of its own
// where the process is root too (so ports below 1024 can be bound there).
#pragma once

#include <QString>

namespace kq::test {

/// Call first in main(), before any thread exists. Empty on success; otherwise why not.
QString enterOwnNetworkNamespace();

/// The result of the call in this process: whether the test runs in its own namespace.
bool inOwnNetworkNamespace();

} // namespace kq::test
