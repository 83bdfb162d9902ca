// SPDX-License-Identifier: MIT
#include "game_status.h"

#include "platform/platform.h"

#include <QFile>
#include <QStringList>

namespace kq {

// Example: "0" gives 0, "1" gives 1, and any other nonempty text such as "draw" gives 2. A blank
// winner gives no value.
std::optional<int> GameStatus::winnerSide() const
{
    const QString value = winner.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    if (value == QLatin1String("0"))
        return 0;
    if (value == QLatin1String("1"))
        return 1;
    return 2;
}

// Example: "error" gives an empty reason, "error timeout" gives "timeout", and "errors" gives no
// value because it lacks the space.
std::optional<QString> GameStatus::errorReason() const
{
    if (state == QLatin1String("error"))
        return QString();
    if (state.startsWith(QLatin1String("error ")))
        return state.mid(6).trimmed();
    return std::nullopt;
}

namespace {
std::optional<int> intOf(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}
} // namespace

// refusal is written only for a non-regular or oversized file. A missing file leaves it unchanged,
// so the caller's empty string stays empty and nothing is traced.
std::optional<QByteArray> readStatusFile(const QString& path, QString* refusal)
{
    using Result = platform::FileRead::Result;
    const platform::FileRead read =
        platform::readWholeSmallFile(QFile::encodeName(path).toStdString(), kStatusFileLimit);
    switch (read.result) {
    case Result::Read:
        return QByteArray(read.data.data(), qsizetype(read.data.size()));
    case Result::NotRegular:
        if (refusal)
            *refusal = QStringLiteral("not a regular file");
        break;
    case Result::TooLarge:
        if (refusal)
            *refusal = QStringLiteral("%1 bytes, over the limit of %2").arg(read.size).arg(kStatusFileLimit);
        break;
    case Result::Missing:
        break;
    }
    return std::nullopt;
}

GameStatus parseGameStatus(const QByteArray& content)
{
    GameStatus status;
    const QString text = QString::fromUtf8(content);
    // The key runs to the first whitespace, and the rest is the trimmed value. Unknown keys are
    // ignored, and a repeated key keeps its last value.
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        qsizetype blank = 0;
        while (blank < line.size() && !line.at(blank).isSpace())
            ++blank;
        const QString key = line.left(blank);
        const QString value = line.mid(blank).trimmed();
        // Only a bare "disconnected" line counts, so "disconnected 0" is ignored.
        if (key == QLatin1String("disconnected")) {
            if (value.isEmpty())
                status.disconnected = true;
        } else if (key == QLatin1String("state")) {
            status.state = value;
        } else if (key == QLatin1String("round")) {
            status.round = value;
        } else if (key == QLatin1String("winner")) {
            status.winner = value;
        } else if (key == QLatin1String("slow")) {
            if (const auto n = intOf(value))
                status.slow = *n;
        } else if (key == QLatin1String("lag")) {
            // Example: "lag 3 2" gives lag 3, behind 2 and ping -1; "lag x" gives lag 0.
            const QStringList parts = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            status.lag = parts.size() > 0 ? intOf(parts[0]).value_or(0) : 0;
            status.behind = parts.size() > 1 ? intOf(parts[1]).value_or(-1) : -1;
            status.ping = parts.size() > 2 ? intOf(parts[2]).value_or(-1) : -1;
        } else if (key == QLatin1String("spectate")) {
            status.spectate = value;
        } else if (key == QLatin1String("replay")) {
            status.replay = value;
        } else if (key == QLatin1String("prompt")) {
            status.prompt = value;
            // hasPrompt is set even when the value is empty, and handlePrompt relies on it to arm
            // only after a status with no prompt line.
            status.hasPrompt = true;
        } else if (key == QLatin1String("statehash")) {
            status.stateHash = value;
        } else if (key == QLatin1String("heaphash")) {
            status.heapHash = value;
        }
    }
    return status;
}

} // namespace kq
