// SPDX-License-Identifier: MIT
// The stand-in game's entry.
#include "fight_distance_script.h"
#include "match_play.h"
#include "standin_config.h"
#include "standin_game.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const standin::Config config =
        standin::Config::from(QCoreApplication::arguments(), QProcessEnvironment::systemEnvironment());
    // Both command sets are registered on the game before start is called.
    standin::StandinGame game(config);
    standin::registerHoldCommands(game);
    standin::registerMatchCommands(game);
    game.start();
    // The returned pointer is held until exec returns, so the block and its timers live for the
    // whole run. It is null when no script is set.
    const auto fightDistance = standin::startFightDistanceScript(game.log());
    return QCoreApplication::exec();
}
