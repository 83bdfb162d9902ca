// SPDX-License-Identifier: MIT
// The numeric order of release tags: "3.4.1" > "3.4.0" > "3.4.0-test9", with test releases on
// their own channel.
#pragma once

#include <QString>

namespace kq {

/// The number of a release tag; 0 when the tag is no version. major × 10^6 + minor × 10^3 +
/// patch, times 10^4, plus the test number (9999 for a release without "-test").
qint64 releaseVersion(const QString& tag);

/// True when the tag belongs to the test channel (it holds "-test").
bool isTestTag(const QString& tag);

/// The version of this launcher as a number.
qint64 runningReleaseVersion();

} // namespace kq
