// SPDX-License-Identifier: MIT
#include "search_rules.h"

#include "net/lobby/messages_match.h"

#include <algorithm>

namespace kq {

// True only when every flag lines up: a lobby that is a queue lobby, either a path being opened or
// a casual queue lobby, and neither an offer on screen nor a match running.
// CancelFacts::wasSettingUp carries this value as it stood before a call-off.
bool queueMatchSettingUp(const PlayState& s)
{
    return s.inLobby && s.lobbyQueue && (s.connecting || s.casualQueueLobby) && !s.offerPending && !s.inMatch;
}

bool offerAnswerable(const PlayState& s)
{
    // An offer that is absent or already accepted needs no answer.
    if (!s.offerPending || s.offerAccepted)
        return false;
    // With no declined id, a pending offer is answerable. Otherwise it is answerable only for a
    // match other than the declined one, compared by the current match's "match_id" string, so an
    // offer for the declined match stays closed.
    return s.declinedMatchId.isEmpty() ||
           s.declinedMatchId != s.currentMatch.value(QLatin1String("match_id")).toString();
}

// The checks run in priority order and the first that holds wins. A missing link beats everything,
// a running or starting search makes the button a cancel, and a queue lobby being set up makes it
// a leave; only then can practice or a plain queue follow.
SearchStep searchStep(const PlayState& s, const SearchFacts& facts, bool ranked)
{
    if (!facts.linkUp)
        return SearchStep::NotConnected;
    // A search the player started but the server has not confirmed yet stops the same way.
    if (s.searching || s.searchStarting)
        return SearchStep::CancelSearch;
    if (queueMatchSettingUp(s))
        return SearchStep::LeaveLobby;
    // Practice first needs one-process mode with no game in front of the player. A ranked search
    // also needs an account, a casual one never does, so ranked without an account falls through
    // to Queue.
    if (facts.oneProcessMode && !facts.gameRunning && (!ranked || facts.hasAccount))
        return SearchStep::PracticeFirst;
    return SearchStep::Queue;
}

qint64 offerRemainingMs(qint64 windowMs, qint64 elapsedMs)
{
    // Elapsed time below 0 counts as 0 and the result is clamped at 0. Example: window 10000 and
    // elapsed 3500 give 6500; elapsed 12000 gives 0; elapsed -200 gives the whole 10000.
    return std::max<qint64>(0, windowMs - std::max<qint64>(0, elapsedMs));
}

int offerPercent(qint64 windowMs, qint64 elapsedMs)
{
    // The divisor is at least 1, so a zero or negative window cannot divide by zero; such a window
    // also leaves nothing remaining, so the bar reads 0. Example: window 10000, elapsed 3500 gives
    // 6500 × 100 / 10000 = 65.
    const qint64 window = windowMs < 2 ? 1 : windowMs;
    return static_cast<int>(offerRemainingMs(windowMs, elapsedMs) * 100 / window);
}

int offerSecondsLeft(qint64 windowMs, qint64 elapsedMs)
{
    // Integer division rounds down: 6500 ms left shows 6, 999 ms shows 0.
    return static_cast<int>(offerRemainingMs(windowMs, elapsedMs) / 1000);
}

CancelOutcome cancelOutcome(const PlayState& s, const msg::Cancel& cancel, const CancelFacts& facts)
{
    CancelOutcome out;
    const QString& reason = cancel.reason;
    const bool queueLobby = s.inLobby && s.lobbyQueue;
    // The player's own leaving keeps the last match error as status. Later steps replace it only
    // outside a queue lobby: for a ping call-off (not this reason), or with the generic line if
    // the error is empty.
    if (reason == QLatin1String("left") && cancel.you)
        out.matchStatus = s.lastMatchError;

    // A declined or timed-out offer always leaves the lobby and returns the player, whoever caused
    // it. Only the opponent's refusal keeps the search running.
    if (reason == QLatin1String("declined") || reason == QLatin1String("timeout")) {
        out.leaveLobby = true;
        out.returnToPrevious = true;
        if (!cancel.you) {
            out.searchNotice = QStringLiteral("The opponent did not accept – searching again.");
            out.searching = true;
        } else if (reason == QLatin1String("declined")) {
            out.searchNotice = QStringLiteral("You declined the match.");
        } else {
            out.searchNotice = QStringLiteral("You did not accept the match in time.");
        }
        return out;
    }
    // A failed duel connection leaves the player in place, with no leave and no return, and
    // reports the count. For example, tries 1 and maxTries 3 give "(1 of 3 tries failed)".
    if (reason == QLatin1String("no_connection")) {
        out.duelStartFailed = true;
        out.matchStatus = QStringLiteral("No connection to the opponent – press Ready to try again (%1 of %2 tries failed).")
                              .arg(cancel.tries)
                              .arg(cancel.maxTries);
        return out;
    }

    // An opponent leaving while no match was being set up gets its own notice, naming the port
    // diagnosis when there is one. The queue-lobby branch below keeps it, because it only fills an
    // empty notice.
    if (reason == QLatin1String("left") && !cancel.you && !facts.wasSettingUp && queueLobby) {
        out.searchNotice = facts.portDiagnosis.isEmpty()
                               ? QStringLiteral("The opponent could not connect or left – searching again.")
                               : QStringLiteral("The last match did not start: %1").arg(facts.portDiagnosis);
    }
    // In a queue lobby every remaining reason leaves the lobby. The notice falls back to a ping
    // text, or to a plain line chosen by who caused the call-off.
    if (queueLobby) {
        // The search goes on at the server, unless this player caused the call-off.
        out.leaveLobby = true;
        out.returnToPrevious = true;
        out.searching = !cancel.you;
        if (out.searchNotice.isEmpty()) {
            if (reason == QLatin1String("ping"))
                out.searchNotice = cancel.you
                                       ? QStringLiteral("Ping %1 ms is above the limit – the match did not start.")
                                             .arg(cancel.ping)
                                       : QStringLiteral("Ping %1 ms is above the limit – searching again.")
                                             .arg(cancel.ping);
            else if (cancel.you)
                out.searchNotice = QStringLiteral("The match did not start.");
            else
                out.searchNotice = QStringLiteral("The opponent could not connect or left – searching again.");
        }
        return out;
    }
    // Outside a queue lobby the player stays put and only the status line changes.
    if (reason == QLatin1String("ping"))
        out.matchStatus = QStringLiteral("Ping %1 ms is above the limit – the match did not start.").arg(cancel.ping);
    else if (reason == QLatin1String("left") && !cancel.you)
        out.matchStatus = QStringLiteral("The opponent left – the match did not start.");
    else if (out.matchStatus.isEmpty())
        out.matchStatus = QStringLiteral("The match did not start.");
    return out;
}

namespace {
/// Control characters (line breaks included) become blanks; the game reads one line.
QString withoutControls(QString text)
{
    // The loop iterates by reference over the copy taken by value, so the caller's string is
    // untouched. Each matching character is replaced one for one, keeping the length.
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return text;
}
} // namespace

QString opponentWarning(bool wifi, bool linuxGame)
{
    // The combined case is tested first; otherwise both flags would yield only the Wi-Fi text.
    if (wifi && linuxGame)
        return QStringLiteral("Opponent on Wi-Fi and Linux - the match might lag");
    if (wifi)
        return QStringLiteral("Opponent on Wi-Fi - the match might lag");
    if (linuxGame)
        return QStringLiteral("Opponent on Linux - the match might lag");
    return {};
}

QString opponentWarningBanner(bool wifi, bool linuxGame)
{
    // The cases and their order are the same as in opponentWarning, with capitalised texts.
    if (wifi && linuxGame)
        return QStringLiteral("OPPONENT IS ON WI-FI AND LINUX – THE MATCH MIGHT LAG");
    if (wifi)
        return QStringLiteral("OPPONENT IS ON WI-FI – THE MATCH MIGHT LAG");
    if (linuxGame)
        return QStringLiteral("OPPONENT IS ON LINUX – THE MATCH MIGHT LAG");
    return {};
}

QString offerPromptText(const PromptFacts& f)
{
    QString text;
    // A ranked offer shows only the ping; the opponent's name appears only in casual offers.
    if (f.ranked) {
        text = QStringLiteral("Ping %1 ms").arg(f.pingMs);
    } else {
        // The name is cleaned before '|' is removed, so a line break inside it becomes a blank
        // instead of joining two words. Dropping '|' keeps the name from imitating the warning
        // separator added below.
        QString name = withoutControls(f.opponentName);
        name.remove(QLatin1Char('|'));
        text = QStringLiteral("vs %1  ·  %2 ms").arg(name).arg(f.pingMs);
    }
    const QString warning = opponentWarning(f.opponentWifi, f.opponentLinux);
    if (!warning.isEmpty())
        text += QStringLiteral(" | ") + warning;
    // Every '^' is dropped before the voice line is appended, so the only '^' left is its
    // separator.
    text.remove(QLatin1Char('^'));
    if (f.opponentVoice) {
        text += QStringLiteral(" ^ ");
        text += f.ownVoiceOn ? QStringLiteral("Opponent has voice chat on - you will hear each other")
                             : QStringLiteral("Opponent has voice chat on - turn on yours: START + SELECT, Voice chat");
    }
    // A second pass catches controls in the other parts, and simplified() collapses runs of
    // blanks. For example, the name "Ann\nBob" at 40 ms gives "vs Ann Bob · 40 ms".
    return withoutControls(text).simplified();
}

QJsonObject opponentOf(const PlayState& s)
{
    // Role 1 reads "p2"; every other role, 0 included, reads "p1". A missing side gives an empty
    // object.
    return s.currentMatch.value(s.myRole == 1 ? QLatin1String("p2") : QLatin1String("p1")).toObject();
}

} // namespace kq
