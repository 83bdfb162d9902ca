// SPDX-License-Identifier: MIT
// The instance number and everything derived from it, so that several launchers can run side
// by side on one PC without touching each other's files and ports.
#pragma once

#include <QString>
#include <QStringList>

namespace kq {

/// The largest instance whose game port (6998 + 2 n) and voice port (one above) fit in 16 bits.
inline constexpr qint64 kMaxInstanceNumber = (65535 - 1 - 6998) / 2;

/// The number after "--instance" as a decimal integer; missing, not a number or below 2 gives 1.
/// Values above kMaxInstanceNumber are returned as they are: the caller refuses them.
qint64 instanceNumberFromArguments(const QStringList& arguments);

bool instanceNumberAllowed(qint64 instance);

/// "launcher_native.ini" for instance 1, "launcher_native_N.ini" otherwise.
QString settingsFileName(int instance);

/// The game's UDP port for an instance (voice uses the next one).
int defaultGamePort(int instance);

/// " (N)" for instances 2 and above, else empty.
QString instanceTitleSuffix(int instance);

} // namespace kq
