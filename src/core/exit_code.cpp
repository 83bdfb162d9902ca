// SPDX-License-Identifier: MIT
#include "exit_code.h"

#include "platform/platform.h"

namespace kq {

// Only the listed codes have names; every other code gives an empty string.
QString exitCodeName(std::uint32_t code)
{
    switch (code) {
    case 0x00000000u: return QStringLiteral("normal exit");
    case 0x00000003u: return QStringLiteral("abort");
    case 0x80000003u: return QStringLiteral("breakpoint: guest bug check / exception, debug break");
    case 0xC0000005u: return QStringLiteral("access violation");
    case 0xC0000006u: return QStringLiteral("in-page error");
    case 0xC000001Du: return QStringLiteral("illegal instruction");
    case 0xC0000094u: return QStringLiteral("integer divide by zero");
    case 0xC00000FDu: return QStringLiteral("stack overflow");
    case 0xC0000374u: return QStringLiteral("heap corruption");
    case 0xC0000409u: return QStringLiteral("fast fail / stack buffer overrun");
    case 0xE06D7363u: return QStringLiteral("unhandled C++ exception");
    default: return {};
    }
}

QString exitCodeText(std::optional<std::uint32_t> systemCode, std::uint32_t frameworkCode)
{
    // 259 is the system's "still active", never a real exit code.
    const bool known = systemCode && *systemCode != 259u;
    // The system code wins unless it is missing or 259; then the framework's code is shown with
    // the mark. For example, 0xC0000005 gives "0xc0000005 (access violation)", and nullopt with
    // framework code 1 gives "0x00000001 (Qt's code, the real one unknown)".
    const std::uint32_t code = known ? *systemCode : frameworkCode;
    const QString name = exitCodeName(code);
    return QStringLiteral("0x%1%2%3")
        .arg(code, 8, 16, QLatin1Char('0'))
        .arg(known ? QString() : QStringLiteral(" (Qt's code, the real one unknown)"))
        .arg(name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(name));
}

std::optional<std::uint32_t> systemExitCode(bool crashed, int exitCodeOrSignal)
{
    // A normal exit code is reinterpreted as unsigned, so -1 becomes 0xffffffff. A crash maps the
    // signal through the platform.
    if (!crashed)
        return static_cast<std::uint32_t>(exitCodeOrSignal);
    return platform::windowsCodeForSignal(exitCodeOrSignal);
}

} // namespace kq
