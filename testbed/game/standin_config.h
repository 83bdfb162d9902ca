// SPDX-License-Identifier: MIT
// What the stand-in game was told at its start: the launcher's options and environment, and
// the KQ_STANDIN_* script that makes it crash, stall or take its time.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace standin {

struct Config
{
    // Options of the launch contract.
    QString gameDataRoot, userDataRoot, cacheRoot, logFile;
    bool fullscreen = false;
    QString inputBackend, joystickConfig;
    QStringList arguments;

    // Environment of the launch contract.
    bool net = false;
    bool hold = false;
    bool offline = false;
    bool practice = false;
    QString statusFile, commandFile, searchFile, dumpDir;

    // Script.
    int loadMs = 200;       ///< KQ_STANDIN_LOAD_MS: loading time before the hold
    int parkMs = 100;       ///< KQ_STANDIN_PARK_MS: from "park" or "hold" back to the hold
    int commandPollMs = 20; ///< KQ_STANDIN_CMD_POLL_MS
    int exitCode = 0;       ///< KQ_STANDIN_EXIT_CODE: code of a quit or a scripted exit
    int exitAtHoldMs = -1;  ///< KQ_STANDIN_EXIT_AT_HOLD_MS: exit by itself that long after the hold
    int exitAfterMs = -1;   ///< KQ_STANDIN_EXIT_AFTER_MS: exit by itself that long after the start
    QString crashAt;        ///< KQ_STANDIN_CRASH: "start", "hold", "command" or "command:VERB"
    QString crashSignal = QStringLiteral("SEGV"); ///< KQ_STANDIN_CRASH_SIGNAL
    int crashTimes = -1; ///< KQ_STANDIN_CRASH_TIMES: only the first N starts in the run folder
    QString stall;       ///< KQ_STANDIN_STALL: "start" (never at the hold) or "freeze"
    QStringList ignored; ///< KQ_STANDIN_IGNORE: commands not obeyed ("park,hold,quit")
    QString adapter = QStringLiteral("Stand-in Adapter"); ///< KQ_STANDIN_ADAPTER ("" writes none)
    int practiceMs = -1;  ///< KQ_STANDIN_PRACTICE_MS: the player leaves practice after that long
    int customizeMs = -1; ///< KQ_STANDIN_CUSTOMIZE_MS: the same for the look editor
    QString promptAnswer; ///< KQ_STANDIN_PROMPT_ANSWER: "accept" or "decline"

    // Online match script (both games of a match agree on the values of the player 1 side).
    int roundMs = -1;       ///< KQ_STANDIN_ROUND_MS: length of a round (else "time=", else 4000)
    int frameMs = 16;       ///< KQ_STANDIN_FRAME_MS: one frame every that many milliseconds
    QString winner;         ///< KQ_STANDIN_WINNER: "1", "2" or "0" (draw) wins every round
    QString drop;           ///< KQ_STANDIN_DROP: "exit", "crash" or "silent" at the drop frame
    int dropAtFrame = 30;   ///< KQ_STANDIN_DROP_AT_FRAME: fight frame of the drop
    int desyncAtFrame = -1; ///< KQ_STANDIN_DESYNC_AT_FRAME: this side's checksums differ from there
    QString startFail;      ///< KQ_STANDIN_START_FAIL: "loading", "exit" or "error"
    QString startError = QStringLiteral("no connection to the opponent"); ///< KQ_STANDIN_START_ERROR
    int connectMs = 8000;     ///< KQ_STANDIN_CONNECT_MS: no opponent heard that long: the start fails
    int peerTimeoutMs = 3000; ///< KQ_STANDIN_PEER_TIMEOUT_MS: a silent opponent is gone after that
    int resultMs = 3000;      ///< KQ_STANDIN_RESULT_MS: from the result screen to the menu
    /// KQ_STANDIN_WINNERS: the forced winner of each game of a match in turn ("1,2,1"); after
    /// the list, KQ_STANDIN_WINNER (or the seed) decides.
    QStringList winners;

    // Watch script (a replay or a watched match, "start watch=").
    /// KQ_STANDIN_WATCH: "ignore" (the watch start is never taken) or "quit" (the viewer ends
    /// the replay after KQ_STANDIN_WATCH_QUIT_MS).
    QString watch;
    int watchQuitMs = 300;
    int watchFramesPerTick = 20; ///< KQ_STANDIN_WATCH_SPEED: frames played per frame tick

    static Config from(const QStringList& arguments, const QProcessEnvironment& environment);
    /// The folder for the stand-in's own files: the dump folder, else the status file's.
    QString ownDir() const;
};

} // namespace standin
