// SPDX-License-Identifier: MIT
#include "standin_game.h"

#include "command_feed.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

namespace standin {

// Members are built in declaration order, so m_config is filled before the log, status and faults
// read from it.
StandinGame::StandinGame(Config config, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_log(m_config.logFile), m_status(m_config.statusFile),
      m_faults(m_config)
{
    // Every change of what the launcher reads is in the log, so a run can be followed after it.
    m_status.setObserver([this](const QString& key, const QString& value) {
        // Only these four keys are logged; lag and slow lines change too often to be worth it.
        if (key == QLatin1String("state") || key == QLatin1String("winner") ||
            key == QLatin1String("round") || key == QLatin1String("disconnected"))
            m_log.write(value.isEmpty() ? QStringLiteral("status: %1 cleared").arg(key)
                                        : QStringLiteral("status: %1 %2").arg(key, value));
    });
}

StandinGame::~StandinGame() = default;

void StandinGame::registerCommand(const QString& verb, Handler handler)
{
    m_handlers.insert(verb, std::move(handler));
}

// Collects pid, working directory, arguments and the environment variables with the three prefixes
// into one JSON file.
void StandinGame::recordLaunch() const
{
    QJsonObject launch;
    launch.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    launch.insert(QStringLiteral("cwd"), QDir::currentPath());
    launch.insert(QStringLiteral("arguments"), QJsonArray::fromStringList(m_config.arguments));
    QJsonObject env;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& name : system.keys()) {
        if (name.startsWith(QLatin1String("KQ_")) || name.startsWith(QLatin1String("TORVAK_")) ||
            name.startsWith(QLatin1String("VRT_")))
            env.insert(name, system.value(name));
    }
    launch.insert(QStringLiteral("environment"), env);
    QSaveFile file(QDir(m_config.ownDir()).filePath(QStringLiteral("standin_launch.json")));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a reader
    // never sees half a record; if the open fails nothing is written.
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(launch).toJson());
        file.commit();
    }
}

void StandinGame::logCommand(const QString& line) const
{
    // The command file is replaced by each new command; this log keeps every one of them.
    QFile file(QDir(m_config.ownDir()).filePath(QStringLiteral("cmd_log.txt")));
    // Failing to open the log only loses the record; the command is still handled.
    if (!file.open(QIODevice::Append))
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    file.write(QStringLiteral("[%1] %2\n").arg(stamp, line).toUtf8());
}

void StandinGame::start()
{
    m_log.write(QStringLiteral("torvak stand-in starting, pid %1").arg(QCoreApplication::applicationPid()));
    recordLaunch();
    // The start fault point comes before the first status line, so a scripted crash here leaves
    // the launcher with no state at all.
    m_faults.at(QStringLiteral("start"));
    m_status.set(QStringLiteral("state"), QStringLiteral("loading"));

    // Commands are read only when a command file is named; without one the game just loads.
    if (!m_config.commandFile.isEmpty()) {
        m_commands = std::make_unique<CommandFeed>(m_config.commandFile, m_config.commandPollMs,
                                                   [this](const QString& line) { onCommand(line); });
    }
    if (!m_config.searchFile.isEmpty()) {
        m_searchFlag =
            std::make_unique<SearchFlagWatch>(m_config.searchFile, m_config.commandPollMs, [this](bool on) {
                m_log.write(on ? QStringLiteral("searching sign: on")
                               : QStringLiteral("searching sign: off"));
            });
    }

    // The default -1 disables the timer; 0 exits at the first turn of the event loop.
    if (m_config.exitAfterMs >= 0) {
        QTimer::singleShot(m_config.exitAfterMs, this, [this] {
            m_log.write(QStringLiteral("ends by itself"));
            quit(m_config.exitCode);
        });
    }
    // A negative load time is taken as 0.
    QTimer::singleShot(std::max(0, m_config.loadMs), this, [this] {
        if (!m_config.adapter.isEmpty())
            m_log.writeAdapter(m_config.adapter);
        m_log.write(QStringLiteral("loaded"));
        // Without the hold flag the game shows its menu and never reaches the hold, so it takes no
        // hold-only commands.
        if (!m_config.hold) {
            m_status.set(QStringLiteral("state"), QStringLiteral("menu"));
            return;
        }
        // A start stall leaves the state at "loading" for good.
        if (m_config.stall == QLatin1String("start")) {
            m_log.write(QStringLiteral("stalls before the hold"));
            return;
        }
        reachHold();
    });
}

void StandinGame::reachHold()
{
    // Bumping the generation voids any pending returnToHold timer, so a direct arrival cannot be
    // followed by a second late one.
    ++m_holdGeneration;
    // A crash "at the hold" comes before the hold is reported: the launcher never sees it.
    m_faults.at(QStringLiteral("hold"));
    // Clears what a previous match left in the status in the same call that reports "ready".
    m_status.set({{QStringLiteral("winner"), QString()},
                  {QStringLiteral("round"), QString()},
                  {QStringLiteral("lag"), QString()},
                  {QStringLiteral("slow"), QString()},
                  {QStringLiteral("disconnected"), QString()},
                  {QStringLiteral("state"), QStringLiteral("ready")}});
    m_log.write(QStringLiteral("at the hold"));
    if (m_config.stall == QLatin1String("freeze")) {
        m_log.write(QStringLiteral("freezes at the hold"));
        // Sleeping in the event-loop thread blocks every timer, command and quit, so the process
        // looks hung.
        for (;;)
            QThread::sleep(3600);
    }
    // Each arrival at the hold starts its own exit timer, timed from that arrival.
    if (m_config.exitAtHoldMs >= 0) {
        QTimer::singleShot(m_config.exitAtHoldMs, this, [this] {
            m_log.write(QStringLiteral("ends by itself"));
            quit(m_config.exitCode);
        });
    }
}

void StandinGame::returnToHold(int delayMs)
{
    // Example: returnToHold(100) twice, 50 ms apart, gives generations 1 and 2; the first timer
    // finds 1 ≠ 2 and does nothing, the second reaches the hold.
    const int generation = ++m_holdGeneration;
    m_status.set(QStringLiteral("state"), QStringLiteral("loading"));
    QTimer::singleShot(std::max(0, delayMs), this, [this, generation] {
        if (generation == m_holdGeneration)
            reachHold();
    });
}

void StandinGame::stopPlay()
{
    // Hooks run in the order they were added.
    for (const auto& hook : m_stopHooks)
        hook();
}

void StandinGame::quit(int code)
{
    // Stop hooks run first so a running match can send its goodbye; QCoreApplication::exit then
    // ends the event loop once control returns to it.
    stopPlay();
    m_log.write(QStringLiteral("exits with code %1").arg(code));
    QCoreApplication::exit(code);
}

void StandinGame::onCommand(const QString& line)
{
    const kq::GameCommand command = kq::GameCommand::parse(line);
    // The command is written to both logs before the command fault point, so a crash on it still
    // leaves it recorded.
    logCommand(line);
    m_log.write(QStringLiteral("command: %1").arg(line));
    m_faults.at(QStringLiteral("command"), command.verb);
    // Ignored verbs are dropped before the handler lookup, so even a registered handler is not
    // run.
    if (ignores(command.verb)) {
        m_log.write(QStringLiteral("ignores the command %1").arg(command.verb));
        return;
    }
    const auto handler = m_handlers.constFind(command.verb);
    // An unregistered verb is only logged; nothing else changes.
    if (handler == m_handlers.cend()) {
        m_log.write(QStringLiteral("unknown command: %1").arg(command.verb));
        return;
    }
    (*handler)(command, line);
}

} // namespace standin
