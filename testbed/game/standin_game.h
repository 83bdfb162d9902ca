// SPDX-License-Identifier: MIT
// The stand-in game's core: its start, its hold, and a table of commands. Each kind of play
// (the hold commands, online match play) registers its own commands and drives the status
// through this core; every command received is also kept in "cmd_log.txt" of the run folder.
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
#include <vector>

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
    /// Ends the game with a code, after the stop hooks (a match says goodbye to its opponent).
    void quit(int code);
    /// Called before the game goes back to its hold or quits: ends whatever runs in it.
    void addStopHook(std::function<void()> hook) { m_stopHooks.push_back(std::move(hook)); }
    void stopPlay();
    /// Dies of the scripted signal now.
    [[noreturn]] void crash() const { m_faults.crash(); }
    bool ignores(const QString& verb) const { return m_config.ignored.contains(verb); }

    const Config& config() const { return m_config; }
    StatusFile& status() { return m_status; }
    const GameLog& log() const { return m_log; }

private:
    void onCommand(const QString& line);
    void recordLaunch() const;
    void logCommand(const QString& line) const;

    Config m_config;
    GameLog m_log;
    StatusFile m_status;
    Faults m_faults;
    QHash<QString, Handler> m_handlers;
    std::vector<std::function<void()>> m_stopHooks;
    std::unique_ptr<CommandFeed> m_commands;
    std::unique_ptr<SearchFlagWatch> m_searchFlag;
    int m_holdGeneration = 0; ///< a newer hold request makes older delayed ones void
};

/// quit, park, hold, practice, customize, prompt, pad.
void registerHoldCommands(StandinGame& game);

} // namespace standin
