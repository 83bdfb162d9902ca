// SPDX-License-Identifier: MIT
// The commands a parked game obeys at and around its hold.
#include "standin_game.h"

#include <QTimer>

namespace standin {

namespace {
/// The text after the verb and its first word ("prompt on TEXT" -> "TEXT").
QString restAfter(const QString& line, int words)
{
    // Each pass drops the text up to the first blank. With words 2, "prompt on Pick one" becomes
    // "on Pick one" and then "Pick one". A line with too few blanks gives an empty string.
    QString rest = line.trimmed();
    for (int i = 0; i < words; ++i) {
        const qsizetype blank = rest.indexOf(QLatin1Char(' '));
        rest = blank < 0 ? QString() : rest.mid(blank + 1).trimmed();
    }
    return rest;
}

/// A run that leaves the hold and, when scripted, is ended by the player after a while.
void leaveHoldFor(StandinGame& game, const QString& state, int playerEndsAfterMs)
{
    // Setting the state is what takes the game out of the hold. A negative time means the player
    // never ends the run.
    game.status().set(QStringLiteral("state"), state);
    if (playerEndsAfterMs >= 0) {
        // The game is the timer's context object, so the callback is dropped if the game is
        // destroyed first.
        QTimer::singleShot(playerEndsAfterMs, &game, [&game, state] {
            // The state is checked again so that a park, or a different run started in the
            // meantime, is not undone by an older timer.
            if (game.status().state() == state) {
                game.log().write(QStringLiteral("the player leaves %1 in the game").arg(state));
                game.reachHold();
            }
        });
    }
}
} // namespace

void registerHoldCommands(StandinGame& game)
{
    const Config& config = game.config();
    game.registerCommand(QStringLiteral("quit"), [&game](const kq::GameCommand&, const QString&) {
        game.quit(game.config().exitCode);
    });
    // Park and hold both stop any play first, then return to the hold after the configured park
    // time.
    auto backToHold = [&game](const kq::GameCommand&, const QString&) {
        game.stopPlay();
        game.returnToHold(game.config().parkMs);
    };
    game.registerCommand(QStringLiteral("park"), backToHold);
    game.registerCommand(QStringLiteral("hold"), backToHold);
    // config is captured by reference. It is the game's own config, so it lives as long as the
    // game and its timers.
    game.registerCommand(QStringLiteral("practice"),
                         [&game, &config](const kq::GameCommand&, const QString&) {
                             leaveHoldFor(game, QStringLiteral("practice"), config.practiceMs);
                         });
    game.registerCommand(
        QStringLiteral("customize"), [&game, &config](const kq::GameCommand& c, const QString&) {
            game.log().write(QStringLiteral("look editor output: %1").arg(c.value(QStringLiteral("out"))));
            leaveHoldFor(game, QStringLiteral("customize"), config.customizeMs);
        });
    game.registerCommand(QStringLiteral("prompt"),
                         [&game, &config](const kq::GameCommand& c, const QString& line) {
                             // The mode is the value of the first parameter. No parameters gives
                             // an empty mode, which counts as showing the prompt.
                             const QString mode = c.params.isEmpty() ? QString() : c.params.first().second;
                             if (mode == QLatin1String("off")) {
                                 game.log().write(QStringLiteral("prompt hidden"));
                                 game.status().remove(QStringLiteral("prompt"));
                                 return;
                             }
                             // A new question: the answer to an earlier one is gone.
                             game.status().remove(QStringLiteral("prompt"));
                             game.log().write(QStringLiteral("prompt shown: %1").arg(restAfter(line, 2)));
                             if (!config.promptAnswer.isEmpty()) {
                                 // The scripted answer appears 50 ms later, as if a player had
                                 // answered. An empty promptAnswer leaves the question unanswered.
                                 QTimer::singleShot(50, &game, [&game, &config] {
                                     game.status().set(QStringLiteral("prompt"), config.promptAnswer);
                                 });
                             }
                         });
    game.registerCommand(QStringLiteral("pad"), [&game](const kq::GameCommand& c, const QString&) {
        // Any mode other than "off", including none at all, is logged as listened to. Nothing else
        // changes.
        const QString mode = c.params.isEmpty() ? QString() : c.params.first().second;
        game.log().write(mode == QLatin1String("off") ? QStringLiteral("pad ignored")
                                                      : QStringLiteral("pad listened to"));
    });
}

} // namespace standin
