// SPDX-License-Identifier: MIT
// The stand-in game's core: its start, its hold, and a table of commands. Each kind of play
// (the hold commands now; match play, watching, practice, offline and the look editor later)
// registers its own commands and drives the status through this core.
#pragma once

#include "faults.h"
#include "game/game_command.h"
#include "standin_config.h"
#include "standin_log.h"
#include "status_file.h"

#include <QHash>
#include <QObject>
#include <functional>
#include <memory>

namespace standin {

class CommandFeed;
class SearchFlagWatch;

class StandinGame : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const kq::GameCommand& command, const QString& line)>;

    explicit StandinGame(Config config, QObject* parent = nullptr);
    ~StandinGame() override;

    /// Logs the start, records the launch, and begins loading toward the hold.
    void start();

    void registerCommand(const QString& verb, Handler handler);
    /// The game stands at its hold and takes commands ("state ready").
    void reachHold();
    /// Back to the hold after the configured time, reporting "loading" until then.
    void returnToHold(int delayMs);
    bool atHold() const { return m_status.state() == QLatin1String("ready"); }
    /// Ends the game with a code.
    void quit(int code);
    bool ignores(const QString& verb) const { return m_config.ignored.contains(verb); }

    const Config& config() const { return m_config; }
    StatusFile& status() { return m_status; }
    const GameLog& log() const { return m_log; }

private:
    void onCommand(const QString& line);
    void recordLaunch() const;

    Config m_config;
    GameLog m_log;
    StatusFile m_status;
    Faults m_faults;
    QHash<QString, Handler> m_handlers;
    std::unique_ptr<CommandFeed> m_commands;
    std::unique_ptr<SearchFlagWatch> m_searchFlag;
    int m_holdGeneration = 0; ///< a newer hold request makes older delayed ones void
};

/// quit, park, hold, practice, customize, prompt, pad, start, rematch.
void registerHoldCommands(StandinGame& game);

} // namespace standin
