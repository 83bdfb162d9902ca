// SPDX-License-Identifier: MIT
#include "set_rules.h"

#include <QRegularExpression>

namespace kq {

namespace {

QString signedNumber(int n)
{
    // Zero counts as non-negative: 12 gives "+12", 0 gives "+0", and -5 gives "-5" with
    // QString::number's own sign.
    return n >= 0 ? QStringLiteral("+%1").arg(n) : QString::number(n);
}

QString tenths(int value10)
{
    // The value is held in tenths and printed with one decimal: 37 gives "3.7", 120 gives "12.0",
    // -5 gives "-0.5".
    return QString::number(value10 / 10.0, 'f', 1);
}

QString lagDetail(int ping, int expected10, int behind10)
{
    // Example: ping 80, expected10 48 and behind10 120 give "Ping 80 ms should mean about 4.8
    // frames behind, it was 12.0."
    return QStringLiteral("Ping %1 ms should mean about %2 frames behind, it was %3.")
        .arg(ping)
        .arg(tenths(expected10), tenths(behind10));
}

} // namespace

bool continuesSession(const QJsonObject& previous, const QJsonObject& next)
{
    // A missing stage reads as -1, so two records that both lack it count as the same stage.
    if (previous.value(QLatin1String("stage")).toInt(-1) != next.value(QLatin1String("stage")).toInt(-1))
        return false;
    // A spectator stream on either record always starts a new session.
    if (previous.value(QLatin1String("spec")).toBool() || next.value(QLatin1String("spec")).toBool())
        return false;
    // Both sides are compared key by key. A key missing on both sides compares equal, while a key
    // missing on one side only ends the session.
    for (const char* side : {"p1", "p2"}) {
        const QJsonObject a = previous.value(QLatin1String(side)).toObject();
        const QJsonObject b = next.value(QLatin1String(side)).toObject();
        for (const char* key : {"name", "char", "costume", "custom", "tag", "p3"}) {
            if (a.value(QLatin1String(key)) != b.value(QLatin1String(key)))
                return false;
        }
    }
    return true;
}

QString setScoreLine(const msg::SetScore& set, int myRole)
{
    // Role 2 takes the second win count as its own; any other role, 0 included, takes the first.
    // Example: wins {1, 2}, role 2 and target 3 give "Set 2 – 1  ·  first to 3".
    const int own = myRole == 2 ? set.wins[1] : set.wins[0];
    const int other = myRole == 2 ? set.wins[0] : set.wins[1];
    // A casual set has no target (0): its score alone.
    if (set.target <= 0)
        return QStringLiteral("Set %1 – %2").arg(own).arg(other);
    return QStringLiteral("Set %1 – %2  ·  first to %3").arg(own).arg(other).arg(set.target);
}

QString ratingLineOf(const msg::Rated& r, int myRole)
{
    // Example: eloDelta -14 and elo 1486 give "MMR -14 (1486)".
    const QString line = QStringLiteral("MMR %1 (%2)").arg(signedNumber(r.eloDelta)).arg(r.elo);
    QString prefix;
    // Only one prefix is chosen, in this priority: quitting the match outranks leaving the set.
    // The set score shows only when neither applies and a score is present.
    if (r.quit == 1)
        prefix = QStringLiteral("You left the match: double loss");
    else if (r.quit == 2)
        prefix = QStringLiteral("The opponent left: you win");
    else if (r.left == 1)
        prefix = QStringLiteral("You left the set: loss");
    else if (r.left == 2)
        prefix = QStringLiteral("The opponent left the set: you win");
    else if (r.set) {
        const int own = myRole == 2 ? (*r.set)[1] : (*r.set)[0];
        const int other = myRole == 2 ? (*r.set)[0] : (*r.set)[1];
        prefix = QStringLiteral("Set %1 – %2").arg(own).arg(other);
    }
    // Without a prefix the rating line stands alone; with one, the prefix comes first.
    return prefix.isEmpty() ? line : prefix + QStringLiteral("   ·   ") + line;
}

QString lagWarningText(const msg::LagWarn& w, const QString& ownName)
{
    const QString detail = lagDetail(w.ping, w.expected10, w.behind10);
    // The own name anywhere in the list picks the first-person text, even when others are named
    // too.
    if (w.who.contains(ownName))
        return QStringLiteral("Your game lagged behind your opponent's (slow PC or connection). %1 You can leave "
                              "now without penalty.")
            .arg(detail);
    return QStringLiteral("%1's game lagged behind yours. %2 You can leave now without penalty.")
        .arg(w.who.join(QStringLiteral(", ")), detail);
}

QString slowEndText(const msg::SlowEnd& e, const QString& ownName)
{
    const bool mine = e.who.contains(ownName);
    if (e.why == QLatin1String("lag")) {
        // A negative ping leaves the detail out. Otherwise the detail gets a leading blank so it
        // sits after the sentence's full stop.
        const QString detail =
            e.ping >= 0 ? QStringLiteral(" ") + lagDetail(e.ping, e.expected10, e.behind10) : QString();
        if (mine)
            return QStringLiteral("Your game lagged behind your opponent's for most of the fight (slow PC or "
                                  "connection) - the match was hard to play for both.%1 Lower the resolution, close "
                                  "other programs, use a cable. No rematch.")
                .arg(detail);
        return QStringLiteral("%1's game lagged behind yours for most of the fight.%2 No rematch.")
            .arg(e.who.join(QStringLiteral(", ")), detail);
    }
    // Any reason other than "lag" is treated as a frame-rate end. The percentages run in step with
    // the names, so the own one sits at the own name's index, with 0 when the list is shorter.
    const qsizetype ownIndex = e.who.indexOf(ownName);
    if (mine) {
        const int pct = ownIndex < e.pct.size() ? e.pct.at(ownIndex) : 0;
        return QStringLiteral("Your game ran below 60 FPS in %1 % of the fight - it lags for your opponent. Lower "
                              "the resolution or close other programs. No rematch.")
            .arg(pct);
    }
    // For another player the last percentage is shown, or 0 when there are none.
    const int pct = e.pct.isEmpty() ? 0 : e.pct.constLast();
    return QStringLiteral("%1's game ran below 60 FPS in %2 % of the fight - no rematch.")
        .arg(e.who.join(QStringLiteral(", ")))
        .arg(pct);
}

QString setOverText(const msg::SetOver& over, const QString& ownName)
{
    // An empty winner never counts as a win, even when the own name is empty too.
    const bool won = !over.winner.isEmpty() && over.winner == ownName;
    // In a tournament the text depends only on the reason and the outcome; an unknown reason gives
    // the plain duel result.
    if (over.tourney) {
        const QString why = over.why;
        if (why == QLatin1String("no_show"))
            return won ? QStringLiteral("Your opponent did not show up – you go on.")
                       : QStringLiteral("You did not show up in time – duel lost.");
        if (why == QLatin1String("left"))
            return won ? QStringLiteral("Your opponent left the duel – you go on.")
                       : QStringLiteral("You left the duel – duel lost.");
        if (why == QLatin1String("next_timeout"))
            return won ? QStringLiteral("Next game was not pressed in time – you go on.")
                       : QStringLiteral("Next game not pressed in time – duel lost.");
        if (why == QLatin1String("no_connection"))
            return won ? QStringLiteral("The game could not connect to your opponent 3 times – you go on as the "
                                        "higher seed.")
                       : QStringLiteral("The game could not connect to your opponent 3 times – the higher seed "
                                        "goes on.");
        return won ? QStringLiteral("Duel won – you go on in the bracket.") : QStringLiteral("Duel lost.");
    }
    if (over.why == QLatin1String("next_timeout")) {
        // An empty loser means neither side pressed, so no one loses the set.
        if (over.loser.isEmpty())
            return QStringLiteral("Nobody pressed Next game in %1 s – the set ended without MMR change.").arg(30);
        if (over.loser == ownName)
            return QStringLiteral("You did not press Next game in %1 s – set lost.").arg(30);
        return QStringLiteral("%1 did not press Next game in %2 s – you win the set.").arg(over.loser).arg(30);
    }
    return {};
}

QString matchStatusText(const QString& state, bool started, bool stateWarning)
{
    // Until the match has started, the given state is replaced by the loading text.
    QString text = started ? state : QStringLiteral("Match found – loading…");
    if (stateWarning)
        text.prepend(QStringLiteral("⚠ Different game state – a desync is possible  ·  "));
    return text;
}

QString winnerText(int winner, const QJsonObject& match)
{
    if (winner == 0)
        return QStringLiteral("Draw");
    // Winner 1 picks "p1" and any other non-zero value picks "p2". A missing name prints "Winner:
    // " with nothing after it.
    const QJsonObject player = match.value(winner == 1 ? QLatin1String("p1") : QLatin1String("p2")).toObject();
    return QStringLiteral("Winner: %1").arg(player.value(QLatin1String("name")).toString());
}

QString startFailureText(const QString& errorReason)
{
    // The prefix test is case-sensitive; a matching error is replaced entirely by a plainer
    // sentence.
    if (errorReason.startsWith(QLatin1String("no connection to the opponent")))
        return QStringLiteral("No connection to the opponent's game (their firewall or router blocks it).");
    // The pattern matches four dot-separated groups of one to three digits with an optional
    // ":port", and it is built once. Removing a match leaves double blanks, which simplified()
    // collapses.
    static const QRegularExpression address(QStringLiteral("\\d{1,3}(\\.\\d{1,3}){3}(:\\d+)?"));
    QString text = errorReason;
    text.remove(address);
    return text.simplified();
}

} // namespace kq
