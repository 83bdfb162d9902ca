// SPDX-License-Identifier: MIT
#include "game_exit.h"

#include "core/exit_code.h"

namespace kq {

// Defers to exitCodeText with both codes, so the text can show the system's code when it is known
// and the framework's code otherwise.
QString GameExit::text() const
{
    return exitCodeText(systemCode, frameworkCode);
}

// The framework's value is cast to unsigned, so a negative code wraps, e.g. -1 becomes 0xFFFFFFFF.
// The system code is derived separately from the same report.
GameExit GameExit::fromProcess(bool crashed, int exitCodeOrSignal)
{
    GameExit exit;
    exit.crashStatus = crashed;
    exit.frameworkCode = static_cast<std::uint32_t>(exitCodeOrSignal);
    exit.systemCode = systemExitCode(crashed, exitCodeOrSignal);
    return exit;
}

bool countsAsCrash(std::uint32_t code, bool killedByLauncher)
{
    // A launcher kill wins over any code, so even 0xC0000001 is not a crash when the launcher
    // ended the game.
    if (killedByLauncher)
        return false;
    return code >= 0xC0000000u || code == 0x80000003u || code == 3u;
}

bool forfeitOwed(const MatchEndFacts& f)
{
    // Each fact must agree: a match reported as playing that ended with a disconnect, a result or
    // a failed start owes no forfeit.
    return f.inMatch && f.playingReported && !f.hadResult && !f.disconnected && !f.startFailed;
}

MatchEndCard matchEndCard(const MatchEndFacts& f, const GameExit& exit, int instance)
{
    // Checked in order: a gone opponent wins over a failed start, a failed start wins over the
    // exit code, and a zero code yields an empty, non-error card.
    if (f.opponentGone)
        return {QStringLiteral("OPPONENT DISCONNECTED"),
                QStringLiteral("The opponent left the match or lost the connection."), true};
    if (f.startFailed && !f.failReason.isEmpty())
        return {QStringLiteral("MATCH DID NOT START"), f.failReason, true};
    if (f.startFailed)
        return {QStringLiteral("MATCH DID NOT START"),
                QStringLiteral("The game did not get into the match, log: runs\\online_%1\\torvak.log")
                    .arg(instance),
                true};
    if (exit.code() != 0)
        return {QStringLiteral("GAME ENDED"),
                QStringLiteral("Code %1, log: runs\\online_%2\\torvak.log").arg(exit.text()).arg(instance),
                true};
    return {QStringLiteral("GAME ENDED"), QString(), false};
}

} // namespace kq
