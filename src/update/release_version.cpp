// SPDX-License-Identifier: MIT
#include "release_version.h"

#include "core/version.h"

#include <QStringList>
#include <limits>

namespace kq {

namespace {

/// A run of decimal digits only (no sign, no spaces), within range.
bool decimal(const QString& text, qint64 max, qint64& value)
{
    // At most 18 digits, so the value stays below 10^18 and building it up cannot overflow a
    // qint64.
    if (text.isEmpty() || text.size() > 18)
        return false;
    value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    return value <= max;
}

} // namespace

bool isTestTag(const QString& tag)
{
    return tag.contains(QLatin1String("-test"));
}

qint64 releaseVersion(const QString& tag)
{
    const qsizetype cut = tag.indexOf(QLatin1String("-test"));
    QString base = cut < 0 ? tag : tag.left(cut);
    if (base.startsWith(QLatin1Char('v')))
        base.remove(0, 1);

    // The base value times 10^4 plus the test number must fit in 64 bits.
    constexpr qint64 maxBase = std::numeric_limits<qint64>::max() / 10000 - 9999;
    const QStringList parts = base.split(QLatin1Char('.'));
    qint64 numbers[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size() && i < 3; ++i) {
        if (!decimal(parts[i], maxBase, numbers[i]))
            return 0;
    }
    // Checked before the multiplication, so a huge major number cannot overflow.
    if (numbers[0] > (maxBase - numbers[1] * 1000 - numbers[2]) / 1000000)
        return 0;
    const qint64 baseValue = numbers[0] * 1000000 + numbers[1] * 1000 + numbers[2];
    if (baseValue == 0 || baseValue > maxBase)
        return 0;

    qint64 testNumber = 9999;
    if (cut >= 0) {
        // Skips the five characters of "-test" and one optional dot, so "-test9" and "-test.9"
        // both give 9, and nothing after it gives 0.
        QString rest = tag.mid(cut + 5);
        if (rest.startsWith(QLatin1Char('.')))
            rest.remove(0, 1);
        if (!decimal(rest, 9998, testNumber))
            return 0;
    }
    // For example v3.4.1 gives 3004001 × 10^4 + 9999 = 30040019999, and 3.4.0-test9 gives
    // 30040000009, below the 30040009999 of 3.4.0.
    return baseValue * 10000 + testNumber;
}

qint64 runningReleaseVersion()
{
    static const qint64 running = releaseVersion(QLatin1String(kLauncherVersion));
    return running;
}

} // namespace kq
