// SPDX-License-Identifier: MIT
#include "instance.h"

namespace kq {

// A later "--instance" overrides an earlier one, and an unparsable value becomes 0. The final
// check then turns 0, or any value below 2, into 1.
qint64 instanceNumberFromArguments(const QStringList& arguments)
{
    qint64 instance = 1;
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) != QLatin1String("--instance"))
            continue;
        bool ok = false;
        const qint64 value = arguments.at(i + 1).toLongLong(&ok, 10);
        instance = ok ? value : 0;
    }
    return instance < 2 ? 1 : instance;
}

bool instanceNumberAllowed(qint64 instance)
{
    return instance >= 1 && instance <= kMaxInstanceNumber;
}

QString settingsFileName(int instance)
{
    if (instance < 2)
        return QStringLiteral("launcher_native.ini");
    return QStringLiteral("%1_%2.ini").arg(QStringLiteral("launcher_native")).arg(instance);
}

int defaultGamePort(int instance)
{
    // Instance 1 gets port 7000 and instance 3 gets port 7004. Each instance is spaced two ports
    // apart, so its voice port (one above) never collides with the next instance's game port.
    return 6998 + 2 * (instance < 2 ? 1 : instance);
}

QString instanceTitleSuffix(int instance)
{
    return instance >= 2 ? QStringLiteral(" (%1)").arg(instance) : QString();
}

} // namespace kq
