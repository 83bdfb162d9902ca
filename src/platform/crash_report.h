// SPDX-License-Identifier: MIT
// Lines of the launcher's crash report. Kept apart from the handler so that the format can be
// checked without crashing anything.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace kq::platform {

struct CrashFrame
{
    std::uint64_t address = 0;
    std::string module;         ///< file name of the module, empty when no module holds the address
    std::uint64_t moduleOffset = 0;
    std::string symbol;         ///< demangled, empty when unknown
    std::uint64_t displacement = 0;
    std::string sourceFile;     ///< empty when no line is known
    unsigned long sourceLine = 0;
};

/// "\nYYYY-MM-DD hh:mm:ss crash CCCCCCCC at AAAAAAAAAAAAAAAA\n" (code and address in hexadecimal)
std::string crashHeaderLine(const std::tm& localTime, std::uint32_t code, std::uint64_t address);

/// One frame: "  0x..", "  module+0x..", "  module!symbol+0x..", with "  (file:line)" when known.
std::string crashFrameLine(const CrashFrame& frame);

} // namespace kq::platform
