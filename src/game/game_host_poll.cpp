// SPDX-License-Identifier: MIT
// The parked game's status poll, its hold handling and the handling of its end.
#include "core/logs.h"
#include "game_command.h"
#include "game_host.h"
#include "game_log.h"

#include <utility>

namespace kq {

// Polls a parked game process and reacts to what it reports. pollParkedGame runs on every poll
// tick: it looks for the graphics adapter in the game's log and reads and parses the status file.
// It then hands the status to exactly one consumer: the replay watch, an in-game practice or
// customize run, the running match, or the first arrival at the hold. onParkedGameAtHold chooses
// what starts once the game stands at its hold, and onParkedGameFinished clears the process state
// and chooses between a relaunch, a rematch and giving up. These methods share m_parkedReady,
// m_parkSentAt, m_promptOn, m_inGameRun, m_gameKillReason and m_restartCount, and each reads or
// resets the others' values. readAdapter stops searching once an adapter is known, and it moves
// m_logScanOffset past complete lines so that each part of the log is scanned only once.
void GameHost::readAdapter()
{
    if (!m_adapterInUse.isEmpty() || m_gameLogPath.isEmpty())
        return;
    const QByteArray text = readLogFrom(m_gameLogPath, m_logScanOffset);
    // adapterFromLog accepts only a line that ends in a newline, so a line the game is still
    // writing fails here and is found on a later poll.
    if (const auto adapter = adapterFromLog(text)) {
        m_adapterInUse = *adapter;
        trace(QStringLiteral("game: adapter in use: %1").arg(m_adapterInUse));
        emit statusChanged();
        return;
    }
    // Complete lines without the adapter are not read again: a long log is walked once
    // instead of its first piece being read over and over.
    const qsizetype lastLine = text.lastIndexOf('\n');
    // Example: a read of 100 bytes whose last newline is at index 79 moves the offset by 80, and
    // the 20 trailing bytes are read again on the next poll.
    if (lastLine >= 0)
        m_logScanOffset += lastLine + 1;
    else if (text.size() >= kLogReadLimit)
        m_logScanOffset += text.size(); // one line longer than a whole read is no adapter line
}

void GameHost::updateSearchFlag()
{
    // The flag is wanted only during an in-game practice run with no offer pending.
    const bool wanted =
        m_inGameRun == InGameRun::Practice && !match().offerPending() && match().searchSignWanted();
    // The file is written only when the wanted value changes.
    if (wanted == m_searchFlagWritten || m_searchFilePath.isEmpty())
        return;
    // The written value is recorded only after the write succeeds, so a failed write is tried
    // again on the next poll.
    if (writeSearchFlagFile(m_searchFilePath, wanted))
        m_searchFlagWritten = wanted;
}

// A prompt answer counts only after a status without a prompt line has armed it. An accept leaves
// m_promptOn set, while a decline clears it, so later statuses are ignored until it is set again.
void GameHost::handlePrompt(const GameStatus& status)
{
    if (!m_promptOn)
        return;
    // An answer left in the file from an earlier offer must not answer this one.
    if (!status.hasPrompt)
        m_promptArmed = true;
    if (!m_promptArmed || !match().offerPending())
        return;
    if (status.prompt == QLatin1String("accept")) {
        // The game repeats its answer on every poll, and this check makes a repeated accept do
        // nothing.
        if (!match().offerAccepted())
            match().acceptOffer();
    } else if (status.prompt == QLatin1String("decline") && !match().offerAccepted()) {
        m_promptOn = false;
        match().declineOffer();
    }
}

// The run ends only when the state leaves "ready" and then returns to it, so a status written
// before the run began cannot end it. endPoll tells pollParkedGame to stop processing this status.
void GameHost::handleInGameRun(const GameStatus& status, bool& endPoll)
{
    if (m_inGameRun == InGameRun::None)
        return;
    if (status.state != QLatin1String("ready")) {
        m_inGameRunLeftHold = true;
        return;
    }
    if (!m_inGameRunLeftHold)
        return;
    // The kind is saved before endInGameRun, so the branch below does not depend on what that call
    // leaves in m_inGameRun.
    const InGameRun kind = m_inGameRun;
    endInGameRun();
    endPoll = true;
    // Customize goes back through the normal hold handling. Practice leaves the search instead and
    // does not call onParkedGameAtHold.
    if (kind == InGameRun::Customize) {
        customize().endedInGame();
        trace(QStringLiteral("customize in the online game: back at the hold"));
        onParkedGameAtHold();
        window().takeFocusBack();
        return;
    }
    practice().endedInGame();
    trace(QStringLiteral("practice closed in the game: to the launcher, the game stays parked"));
    match().leaveSearch();
    window().takeFocusBack();
}

// The order matters here: the adapter check and the window hiding run even while a kill is
// pending. After that, each status is consumed by the first of watch, in-game run, match or hold
// handling that claims it.
void GameHost::pollParkedGame()
{
    if (!m_process)
        return;
    readAdapter();
    if (!match().matchRuns() && !watch().running() && !m_setup.switches.showGame &&
        m_inGameRun == InGameRun::None)
        window().keepParkedGameHidden();
    // While a kill is pending, no status is read, and onParkedGameFinished does the rest.
    if (!m_gameKillReason.isEmpty())
        return;

    QString refusal;
    const std::optional<QByteArray> content = readStatusFile(m_statusFilePath, &refusal);
    // The refusal is compared with the previous one so that a lasting problem is traced once, and
    // a return to normal clears it without a trace.
    if (refusal != m_statusRefusal) {
        // Said once per change, not at every poll.
        m_statusRefusal = refusal;
        if (!refusal.isEmpty())
            trace(QStringLiteral("game: the status file is not read: %1").arg(refusal));
    }
    // Without a status file, nothing below runs, and that includes the park timeout check.
    if (!content)
        return;
    updateSearchFlag();
    // The prompt is switched off as soon as no offer is pending, but the game is told so only
    // during an in-game practice run.
    if (m_promptOn && !match().offerPending()) {
        m_promptOn = false;
        if (m_inGameRun == InGameRun::Practice)
            writeGameCommand(QStringLiteral("prompt off"));
    }
    const GameStatus status = parseGameStatus(*content);
    m_lastStatus = status;
    // The hashes are refreshed only outside a match, so during a match they keep the last values
    // seen before it.
    if (!match().matchRuns()) {
        m_stateHash = status.stateHash;
        m_heapHash = status.heapHash;
    }

    // While a watch runs, it takes every status, and neither prompts nor the match see it.
    if (watch().running()) {
        watch().onStatus(status);
        return;
    }
    handlePrompt(status);
    bool endPoll = false;
    handleInGameRun(status, endPoll);
    if (endPoll)
        return;
    if (match().matchRuns()) {
        match().onStatus(status);
        return;
    }
    // m_parkedReady makes this run once per park; onParkedGameFinished resets it.
    if (status.state == QLatin1String("ready") && !m_parkedReady) {
        onParkedGameAtHold();
        return;
    }
    // The timeout applies only while m_parkSentAt is set; the hold handler and the finish handler
    // clear it.
    if (m_parkSentAt && now() - *m_parkSentAt > m_setup.timing.parkLimitMs) {
        m_parkSentAt.reset();
        endGame(QStringLiteral("park took over 30 s"));
    }
}

void GameHost::onParkedGameAtHold()
{
    m_parkSentAt.reset();
    m_parkedReady = true;
    trace(QStringLiteral("game: parked game at its hold"));
    if (const auto age = practice().takeReturnPressAge())
        trace(QStringLiteral("timing: back from the practice, the game stands %1 ms after the press")
                  .arg(*age));
    // Reaching the hold resets the counter, so the restart limit counts only ends in a row that
    // never reached the hold.
    m_restartCount = 0;

    // The automatic practice starts only the first time, because m_autoPracticeDone stays set.
    if (m_setup.switches.autoPractice && !m_autoPracticeDone) {
        m_autoPracticeDone = true;
        practice().startWithCasualSearch();
    }
    // Each return below skips the match and watch hold handling at the end of the method.
    if (practice().wantedAtHold() && !startWaitsForHold() && !match().matchRuns()) {
        practice().startAtHold();
        return;
    }
    if (watch().requested() && !match().parkForNextMatch() && !startWaitsForHold()) {
        watch().startWatch();
        return;
    }
    if (match().parkForNextMatch()) {
        match().clearParkForNextMatch();
        if (match().goPendingWhileConnecting())
            match().startOnlineMatch();
    } else {
        // startSent stops the waiting start from being sent a second time below.
        bool startSent = false;
        if (practice().backAfterMatch()) {
            if (startWaitsForHold()) {
                sendWaitingStart();
                startSent = true;
            } else if (!match().matchRuns() && !match().rematchRestart() && !watch().running() &&
                       !match().inLobby()) {
                trace(QStringLiteral("back into the practice after the match"));
                practice().startAfterMatch();
                emit statusChanged();
                return;
            }
        }
        if (!startSent) {
            if (startWaitsForHold())
                sendWaitingStart();
            else if (match().rematchRestart())
                match().readyForNextGame();
        }
        watch().atHoldAutomation();
        match().atHold();
        if (watch().takeReplayAfterMatch())
            watch().playNewestReplay();
    }
    emit statusChanged();
}

// A failed start is routed through the normal end handling with both exit codes set to 1, so it
// counts toward the restart limit like any other end.
void GameHost::onFailedToStart(const QString& error)
{
    runLog(QStringLiteral("the game program could not be started: %1").arg(error));
    trace(QStringLiteral("game: the game program could not be started: %1").arg(error));
    GameExit exit;
    exit.systemCode = 1u;
    exit.frameworkCode = 1u;
    onParkedGameFinished(exit);
}

void GameHost::onParkedGameFinished(const GameExit& exit)
{
    QProcess* process = m_process;
    // Once m_process is cleared below, a repeated call returns here and does nothing.
    if (!process)
        return;
    if (m_inGameRun == InGameRun::Practice)
        practice().gameEnded();
    else if (m_inGameRun == InGameRun::Customize)
        customize().gameEnded();
    endInGameRun();

    // A set kill reason means the launcher ended the process itself. The reason is copied and
    // cleared before the signals fire, so the next game starts without it.
    const bool killed = !m_gameKillReason.isEmpty();
    const bool crash = countsAsCrash(exit.code(), killed);
    // The restart limit depends on whether this end counts as a crash.
    const int limit = restartLimit(crash);
    const MatchEndFacts facts = match().endFacts();
    if (!killed) {
        runLog(QStringLiteral("the game process ended by itself, exit code %1%2")
                   .arg(exit.text(), facts.inMatch ? QStringLiteral(" - IN A MATCH") : QString()));
    } else {
        runLog(QStringLiteral("the game process ended (killed by the launcher: %1)").arg(m_gameKillReason));
    }
    const QString killReason = m_gameKillReason;
    m_gameKillReason.clear();
    trace(QStringLiteral("game finished: code %1 status %2 inMatch %3 started %4 failed %5 oppGone %6 "
                         "disconnected %7 hadResult %8")
              .arg(QStringLiteral("0x%1").arg(exit.code(), 8, 16, QLatin1Char('0')))
              .arg(exit.crashStatus ? 1 : 0)
              .arg(int(facts.inMatch))
              .arg(int(facts.started))
              .arg(int(facts.startFailed))
              .arg(int(facts.opponentGone))
              .arg(int(facts.disconnected))
              .arg(int(facts.hadResult)));
    trace(QStringLiteral("game: the game process ended, exit code %1%2")
              .arg(exit.text(), crash ? QStringLiteral(" (a crash)") : QString()));

    match().gameEnded(exit);
    if (forfeitOwed(facts))
        match().sendForfeit(crash);

    // The process is disconnected before deleteLater, so it can no longer signal this host while
    // it waits to be deleted.
    process->disconnect(this);
    process->deleteLater();
    m_process = nullptr;
    m_parkedReady = false;
    m_parkSentAt.reset();
    m_promptOn = false;
    m_statusPollTimer.stop();
    match().clearGameMarks();
    watch().clearMarks();
    emit gameFinished(exit, crash, killReason);
    emit statusChanged();
    // std::exchange empties the waiter list before any waiter runs, so a waiter that registers a
    // new one adds it to the fresh list.
    for (const auto& then : std::exchange(m_stopWaiters, {}))
        then();

    if (gate(m_hooks.gate.quitting))
        return;
    // m_stayDown is one-shot: it suppresses this relaunch and any restart request, then clears
    // itself.
    if (m_stayDown) {
        m_stayDown = false;
        m_gameRestartRequested = false;
        emit statusChanged();
        return;
    }
    // An end during a match always relaunches and does not touch the restart counter.
    if (facts.inMatch) {
        if (facts.rematchRestart) {
            match().prepareRematchRestart();
        } else {
            match().leaveWithCard(matchEndCard(facts, exit, m_setup.instance));
        }
        prelaunch();
    } else if (m_gameRestartRequested) {
        m_gameRestartRequested = false;
        prelaunch();
    } else {
        ++m_restartCount;
        // Example: with a limit of 3, the first and second ends relaunch ("1 of 2", "2 of 2"), and
        // the third gives up.
        if (m_restartCount < limit) {
            trace(QStringLiteral("game: starting the parked game again (%1 of %2)")
                      .arg(m_restartCount)
                      .arg(limit - 1));
            prelaunch();
        } else {
            // Stopping the poll timer and setting m_gameFailed leaves the game down until
            // something outside this method starts it.
            m_gameFailed = true;
            m_statusPollTimer.stop();
            trace(QStringLiteral("game: gave up starting the parked game after %1 ends in a row")
                      .arg(m_restartCount));
            runLog(
                QStringLiteral("the game failed to start: it ended %1 times in a row").arg(m_restartCount));
            if (startWaitsForHold())
                giveUpStartWait(QStringLiteral("The game failed to start"));
        }
    }
    emit statusChanged();
}

} // namespace kq
