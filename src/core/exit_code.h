// SPDX-License-Identifier: MIT
// Readable descriptions of how a game process ended, in the Windows codes players and bug
// reports know ("0xc0000005 (access violation)").
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace kq {

/// The name of a well-known exit code, or empty.
QString exitCodeName(std::uint32_t code);

/// "0x" + eight hex digits, the mark when only the framework's code is known, and the name in
/// parentheses when there is one. systemCode is the code the system reported (nullopt when it
/// could not be had); frameworkCode is what the process framework said.
QString exitCodeText(std::optional<std::uint32_t> systemCode, std::uint32_t frameworkCode);

/// The system code of a finished child: its exit status, or the Windows code of the signal that
/// killed it (nullopt for a signal without one).
std::optional<std::uint32_t> systemExitCode(bool crashed, int exitCodeOrSignal);

} // namespace kq
