// SPDX-License-Identifier: MIT
#include "status_fuzz_body.h"

#include "game/game_status.h"

#include <QByteArray>
#include <QStringList>

namespace kq::fuzz {

namespace {

/// The status in the game's format: one line per key that is present.
QByteArray written(const GameStatus& s)
{
    // The lambda writes "key value" only when the value is non-empty, so an empty field leaves no
    // line at all and must read back as empty.
    QStringList lines;
    const auto text = [&lines](const char* key, const QString& value) {
        if (!value.isEmpty())
            lines << QLatin1String(key) + QLatin1Char(' ') + value;
    };
    text("state", s.state);
    text("round", s.round);
    text("winner", s.winner);
    // slow is written only when it is not -1, so the round trip holds only if a missing slow line
    // parses back as -1.
    if (s.slow != -1)
        lines << QStringLiteral("slow %1").arg(s.slow);
    // The lag line is always written, with three numbers: lag 3, behind 1 and ping 40 give "lag 3
    // 1 40".
    lines << QStringLiteral("lag %1 %2 %3").arg(s.lag).arg(s.behind).arg(s.ping);
    if (s.disconnected)
        lines << QStringLiteral("disconnected");
    text("spectate", s.spectate);
    text("replay", s.replay);
    if (s.hasPrompt)
        lines << (QStringLiteral("prompt ") + s.prompt).trimmed();
    text("statehash", s.stateHash);
    text("heaphash", s.heapHash);
    return lines.join(QLatin1Char('\n')).toUtf8() + '\n';
}

bool same(const GameStatus& a, const GameStatus& b)
{
    return a.state == b.state && a.round == b.round && a.winner == b.winner && a.slow == b.slow &&
           a.lag == b.lag && a.behind == b.behind && a.ping == b.ping && a.disconnected == b.disconnected &&
           a.spectate == b.spectate && a.replay == b.replay && a.prompt == b.prompt &&
           a.hasPrompt == b.hasPrompt && a.stateHash == b.stateHash && a.heapHash == b.heapHash;
}

} // namespace

// Fails when the winner side falls outside 0..2, when having a side disagrees with hasResult(), or
// when the rewritten status parses differently.
bool feedStatusFile(const std::uint8_t* data, std::size_t size)
{
    // The poll never hands over more than this; larger inputs say nothing new.
    if (size > std::size_t(kStatusFileLimit))
        return true;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const GameStatus status = parseGameStatus(bytes);
    const std::optional<int> side = status.winnerSide();
    if (side && (*side < 0 || *side > 2))
        return false;
    if (side.has_value() != status.hasResult())
        return false;
    (void)status.errorReason();
    return same(status, parseGameStatus(written(status)));
}

} // namespace kq::fuzz
