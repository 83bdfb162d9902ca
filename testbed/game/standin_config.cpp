// SPDX-License-Identifier: MIT
#include "standin_config.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace standin {

namespace {
// An unset or non-integer variable yields the fallback; callers pass the member's current default,
// so an unset variable keeps it.
int intOf(const QProcessEnvironment& env, const char* name, int fallback)
{
    bool ok = false;
    const int value = env.value(QLatin1String(name)).toInt(&ok);
    return ok ? value : fallback;
}

// Returns everything after the prefix, or an empty string when the argument does not start with
// it.
QString optionValue(const QString& argument, const char* option)
{
    const QLatin1String prefix(option);
    return argument.startsWith(prefix) ? argument.mid(prefix.size()) : QString();
}
} // namespace

Config Config::from(const QStringList& arguments, const QProcessEnvironment& env)
{
    Config c;
    // Drops the program path at index 0; the rest is kept whole for the launch record.
    c.arguments = arguments.mid(1);
    // Unknown arguments are skipped, and a repeated option ends with its last value.
    for (const QString& a : c.arguments) {
        if (a.startsWith(QLatin1String("--game_data_root=")))
            c.gameDataRoot = optionValue(a, "--game_data_root=");
        else if (a.startsWith(QLatin1String("--user_data_root=")))
            c.userDataRoot = optionValue(a, "--user_data_root=");
        else if (a.startsWith(QLatin1String("--cache_root=")))
            c.cacheRoot = optionValue(a, "--cache_root=");
        else if (a.startsWith(QLatin1String("--log_file=")))
            c.logFile = optionValue(a, "--log_file=");
        else if (a.startsWith(QLatin1String("--fullscreen=")))
            c.fullscreen = optionValue(a, "--fullscreen=") == QLatin1String("true");
        else if (a.startsWith(QLatin1String("--input_backend=")))
            c.inputBackend = optionValue(a, "--input_backend=");
        else if (a.startsWith(QLatin1String("--mmjoystick_config=")))
            c.joystickConfig = optionValue(a, "--mmjoystick_config=");
    }
    // These flags test presence only, so a variable set to an empty value still turns its flag on.
    c.net = env.contains(QStringLiteral("KQ_NET"));
    c.hold = env.contains(QStringLiteral("KQ_NET_HOLD"));
    c.offline = env.contains(QStringLiteral("KQ_OFFLINE"));
    c.practice = env.contains(QStringLiteral("KQ_PRACTICE"));
    c.statusFile = env.value(QStringLiteral("KQ_NET_STATUS"));
    c.commandFile = env.value(QStringLiteral("KQ_NET_CMD"));
    c.searchFile = env.value(QStringLiteral("KQ_SEARCH_FILE"));
    c.dumpDir = env.value(QStringLiteral("KQ_NET_DUMP_DIR"));

    c.loadMs = intOf(env, "KQ_STANDIN_LOAD_MS", c.loadMs);
    c.parkMs = intOf(env, "KQ_STANDIN_PARK_MS", c.parkMs);
    // Clamped to at least 1 ms so a zero or negative value cannot make a busy poll; for example
    // KQ_STANDIN_CMD_POLL_MS=0 gives 1.
    c.commandPollMs = std::max(1, intOf(env, "KQ_STANDIN_CMD_POLL_MS", c.commandPollMs));
    c.exitCode = intOf(env, "KQ_STANDIN_EXIT_CODE", c.exitCode);
    c.exitAtHoldMs = intOf(env, "KQ_STANDIN_EXIT_AT_HOLD_MS", c.exitAtHoldMs);
    c.exitAfterMs = intOf(env, "KQ_STANDIN_EXIT_AFTER_MS", c.exitAfterMs);
    c.crashAt = env.value(QStringLiteral("KQ_STANDIN_CRASH"));
    // Upper-cased so "segv" and "SEGV" name the same signal.
    c.crashSignal = env.value(QStringLiteral("KQ_STANDIN_CRASH_SIGNAL"), c.crashSignal).toUpper();
    c.crashTimes = intOf(env, "KQ_STANDIN_CRASH_TIMES", c.crashTimes);
    c.stall = env.value(QStringLiteral("KQ_STANDIN_STALL"));
    // Empty parts are dropped ("park,,quit" gives two verbs) but the parts are not trimmed, unlike
    // the winners list below.
    c.ignored = env.value(QStringLiteral("KQ_STANDIN_IGNORE")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Replaced only when the variable exists, so setting it empty gives "" (no adapter line) while
    // leaving it unset keeps the default name.
    if (env.contains(QStringLiteral("KQ_STANDIN_ADAPTER")))
        c.adapter = env.value(QStringLiteral("KQ_STANDIN_ADAPTER"));
    c.practiceMs = intOf(env, "KQ_STANDIN_PRACTICE_MS", c.practiceMs);
    c.customizeMs = intOf(env, "KQ_STANDIN_CUSTOMIZE_MS", c.customizeMs);
    c.promptAnswer = env.value(QStringLiteral("KQ_STANDIN_PROMPT_ANSWER"));

    c.roundMs = intOf(env, "KQ_STANDIN_ROUND_MS", c.roundMs);
    c.frameMs = std::max(1, intOf(env, "KQ_STANDIN_FRAME_MS", c.frameMs));
    c.winner = env.value(QStringLiteral("KQ_STANDIN_WINNER")).trimmed();
    c.drop = env.value(QStringLiteral("KQ_STANDIN_DROP")).trimmed();
    c.dropAtFrame = std::max(1, intOf(env, "KQ_STANDIN_DROP_AT_FRAME", c.dropAtFrame));
    c.desyncAtFrame = intOf(env, "KQ_STANDIN_DESYNC_AT_FRAME", c.desyncAtFrame);
    c.startFail = env.value(QStringLiteral("KQ_STANDIN_START_FAIL")).trimmed();
    // Same rule as the adapter: present but empty gives an empty reason, absent keeps the default.
    if (env.contains(QStringLiteral("KQ_STANDIN_START_ERROR")))
        c.startError = env.value(QStringLiteral("KQ_STANDIN_START_ERROR"));
    c.connectMs = std::max(1, intOf(env, "KQ_STANDIN_CONNECT_MS", c.connectMs));
    c.peerTimeoutMs = std::max(1, intOf(env, "KQ_STANDIN_PEER_TIMEOUT_MS", c.peerTimeoutMs));
    c.resultMs = intOf(env, "KQ_STANDIN_RESULT_MS", c.resultMs);
    c.winners = env.value(QStringLiteral("KQ_STANDIN_WINNERS")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Trimmed so "1, 2" gives "1" and "2".
    for (QString& w : c.winners)
        w = w.trimmed();
    c.watch = env.value(QStringLiteral("KQ_STANDIN_WATCH")).trimmed();
    // A negative quit delay becomes 0, and the watch speed is at least one frame per tick.
    c.watchQuitMs = std::max(0, intOf(env, "KQ_STANDIN_WATCH_QUIT_MS", c.watchQuitMs));
    c.watchFramesPerTick = std::max(1, intOf(env, "KQ_STANDIN_WATCH_SPEED", c.watchFramesPerTick));
    return c;
}

QString Config::ownDir() const
{
    // Order of choice: dump folder, then the status file's folder, then the working directory.
    if (!dumpDir.isEmpty())
        return dumpDir;
    if (!statusFile.isEmpty())
        return QFileInfo(statusFile).absolutePath();
    return QDir::currentPath();
}

} // namespace standin
