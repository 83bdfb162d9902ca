// SPDX-License-Identifier: MIT
#include "replay_playback.h"

#include "core/logs.h"
#include "core/steady_clock.h"
#include "replay_file.h"
#include "replay_watch.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace kq {

namespace {
// Writes through QSaveFile, so an existing file at the path stays untouched until commit succeeds.
// Returns false if open fails, if the write is short (the partial data is discarded), or if commit
// fails.
bool replaceFile(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
} // namespace

ReplayPlayback::ReplayPlayback(QObject* parent) : QObject(parent) {}

void ReplayPlayback::setHooks(PlaybackHooks hooks)
{
    m_hooks = std::move(hooks);
    // The store follows the hook root, so setHooks must come before any newest() lookup for that
    // root to be used.
    m_store.root = m_hooks.root;
}

qint64 ReplayPlayback::now() const
{
    // A nowMs hook replaces the steady clock for all resend and give-up timing in onStatus.
    return m_hooks.nowMs ? m_hooks.nowMs() : steadyMs();
}

QString ReplayPlayback::controlsText()
{
    return QStringLiteral(
        "In the game: START / Space pause, LB / R / Left start of the round (again: the round before), RB / F / "
        "Right 3 s on, RT / S twice the speed, paused: d-pad right / . one frame on, Y / T take over your side, X / G "
        "the other side (then BACK retry, START back to the replay), BACK / Esc end.");
}

void ReplayPlayback::setMessage(const QString& text, bool error)
{
    m_message = text;
    m_messageError = error;
    emit messageChanged();
}

// The checks run in this order: busy, parked game ready, file readable and parsable, run files
// writable. Each failure sets an error message and returns before any watch flag changes, so a
// refused start leaves onStatus idle.
bool ReplayPlayback::playReplay(const QString& path)
{
    if (m_watching || (m_hooks.busy && m_hooks.busy())) {
        setMessage(QStringLiteral("A replay can start when you are not in a match, a search, a lobby or practice."), true);
        return false;
    }
    if (!(m_hooks.parkedReady && m_hooks.parkedReady())) {
        setMessage(QStringLiteral("The game is still starting - try again in a moment."), true);
        return false;
    }
    // With instance 1 this gives root + "/runs/online_1/replay_in.bin", the path named in the
    // watch start.
    const QString runDir = m_hooks.root + QStringLiteral("/runs/online_%1").arg(m_hooks.instance);
    const QString replayIn = runDir + QStringLiteral("/replay_in.bin");
    ReplayContent content;
    std::optional<GameCommand> start;
    // The full content is read (second argument true). start stays empty if either the read or
    // replayWatchStart fails, and both cases are reported as a damaged file.
    if (readReplay(path, true, content))
        start = replayWatchStart(content.header, QDir::toNativeSeparators(replayIn));
    if (!start) {
        trace(QStringLiteral("replay: %1 is damaged").arg(QFileInfo(path).fileName()));
        setMessage(QStringLiteral("This replay file is damaged."), true);
        return false;
    }
    // Frames go to replay_in.bin and hashes to replay_in.bin.hash before the start command is
    // written below.
    if (!QDir().mkpath(runDir) || !replaceFile(replayIn, content.frames) ||
        !replaceFile(replayIn + QStringLiteral(".hash"), content.hashes)) {
        setMessage(QStringLiteral("The replay could not be prepared (runs folder not writable)."), true);
        return false;
    }
    const QString build = m_hooks.buildHash ? m_hooks.buildHash() : QString();
    // A differing or missing recorded build only prefixes a warning to the controls text; it is
    // not marked as an error.
    if (content.header.value(QLatin1String("build")).toString() != build) {
        setMessage(QStringLiteral("Recorded with version %1 - it may play differently. %2")
                       .arg(headerText(content.header.value(QLatin1String("version")), 24), controlsText()),
                   false);
    } else {
        setMessage(controlsText(), false);
    }
    m_replayPlaying = true;
    m_replayDiffers = false;
    m_watching = true;
    // With m_watchTaken false, onStatus waits for the game to leave "ready" and resends the start
    // until it does.
    m_watchTaken = false;
    m_watchShown = false;
    if (m_hooks.leaveHold)
        m_hooks.leaveHold();
    // This write counts as send 1, and m_watchStartedMs anchors the resend schedule. The line is
    // kept in m_watchCommand so it can be written again.
    m_watchSends = 1;
    m_watchStartedMs = now();
    m_watchCommand = start->toLine();
    if (m_hooks.writeCommand)
        m_hooks.writeCommand(m_watchCommand);
    trace(QStringLiteral("replay: ") + QFileInfo(path).fileName());
    if (m_hooks.refreshStatus)
        m_hooks.refreshStatus();
    return true;
}

void ReplayPlayback::watchLatestReplay()
{
    // While a match runs, the replay is only requested: the flag is read later through
    // takeReplayAfterMatch, and the match is left.
    if (m_hooks.matchRuns && m_hooks.matchRuns()) {
        m_replayAfterMatch = true;
        if (m_hooks.leaveMatch)
            m_hooks.leaveMatch();
        return;
    }
    playNewestReplay();
}

void ReplayPlayback::playNewestReplay()
{
    // When there is no replay at all, nothing happens and no message is set.
    const QString newest = m_store.newest();
    if (!newest.isEmpty())
        playReplay(newest);
}

bool ReplayPlayback::takeReplayAfterMatch()
{
    // Read-and-clear: a second call without a new request returns false.
    const bool wanted = m_replayAfterMatch;
    m_replayAfterMatch = false;
    return wanted;
}

void ReplayPlayback::atHoldAutomation()
{
    // Runs at most once per object, and only with the auto-replay hook flag set.
    if (!m_hooks.autoReplay || m_autoReplayDone)
        return;
    m_autoReplayDone = true;
    trace(QStringLiteral("auto: replay of the newest file"));
    playNewestReplay();
}

void ReplayPlayback::stopWatching(const QString& reason)
{
    // m_watchTaken is left as it was here; playReplay and clearMarks reset it.
    m_watching = false;
    m_replayPlaying = false;
    m_watchShown = false;
    if (m_hooks.stopWatchVoice)
        m_hooks.stopWatchVoice();
    trace(QStringLiteral("watching stopped: %1").arg(reason));
    if (m_hooks.restartGame)
        m_hooks.restartGame(reason);
}

void ReplayPlayback::clearMarks()
{
    m_watching = false;
    m_replayPlaying = false;
    m_watchTaken = false;
    m_watchShown = false;
}

void ReplayPlayback::onStatus(const GameStatus& status)
{
    if (!m_watching)
        return;
    const QString& state = status.state;
    // Until the start is taken, any non-empty state other than "ready" counts as taken, and the
    // same call goes on to process the status. A "ready" or empty state only drives the resend
    // timing and returns.
    if (!m_watchTaken) {
        if (!state.isEmpty() && state != QLatin1String("ready")) {
            m_watchTaken = true;
        } else {
            const qint64 elapsed = now() - m_watchStartedMs;
            // Send n+1 goes out once elapsed exceeds n × 3000 ms. Send 2 goes after 3 s, send 3
            // after 6 s, and send 10 after 27 s. After that, the watch is given up once 30 s have
            // passed without the game taking it.
            if (m_watchSends < kMaxSends && elapsed > qint64(m_watchSends) * kResendMs) {
                ++m_watchSends;
                if (m_hooks.writeCommand)
                    m_hooks.writeCommand(m_watchCommand);
                trace(QStringLiteral("watch start written again (%1)").arg(m_watchSends));
            } else if (m_watchSends >= kMaxSends && elapsed > kGiveUpMs) {
                stopWatching(QStringLiteral("the game did not take the watch start"));
                if (m_hooks.refreshStatus)
                    m_hooks.refreshStatus();
            }
            return;
        }
    }
    // The replay line counts once the game has taken the start: an older one may still stand
    // in the status file until then.
    if (m_replayPlaying) {
        // The "differs" suffix is traced once and remembered so the end message can report it.
        if (status.replay.endsWith(QLatin1String("differs")) && !m_replayDiffers) {
            trace(QStringLiteral("replay: plays differently from the recording"));
            m_replayDiffers = true;
        }
        // A "quit" line means the viewer ended the replay; stopWatching then restarts the game
        // with that reason.
        if (status.replay.startsWith(QLatin1String("quit"))) {
            m_replayPlaying = false;
            setMessage(QStringLiteral("Replay ended."), false);
            stopWatching(QStringLiteral("replay ended by the viewer"));
            if (m_hooks.takeFocusBack)
                m_hooks.takeFocusBack();
            if (m_hooks.refreshStatus)
                m_hooks.refreshStatus();
            return;
        }
    }
    // "ready" means the game is back at its hold. Watching ends here without a game restart,
    // unlike stopWatching.
    if (state == QLatin1String("ready")) {
        m_watching = false;
        m_watchShown = false;
        if (m_hooks.stopWatchVoice)
            m_hooks.stopWatchVoice();
        if (m_hooks.showGame)
            m_hooks.showGame(false);
        trace(QStringLiteral("watching ended: parked"));
        if (m_replayPlaying) {
            m_replayPlaying = false;
            // The finish message is flagged as an error only when the playback differed from the
            // recording.
            if (m_replayDiffers)
                setMessage(QStringLiteral("Replay finished. It played differently from the recording (made with "
                                          "another game version)."),
                           true);
            else
                setMessage(QStringLiteral("Replay finished."), false);
            if (m_hooks.takeFocusBack)
                m_hooks.takeFocusBack();
        }
        // The host runs its hold handling at its next poll: the game left its hold for the watch.
        if (m_hooks.refreshStatus)
            m_hooks.refreshStatus();
        return;
    }
    // The game is shown unless spectating is "far" or the state is loading, menu or other.
    // showGame is called only when this result changes.
    const bool shown = status.spectate != QLatin1String("far") && state != QLatin1String("loading") &&
                       state != QLatin1String("menu") && state != QLatin1String("other");
    if (shown != m_watchShown) {
        m_watchShown = shown;
        if (m_hooks.showGame)
            m_hooks.showGame(shown);
    }
}

} // namespace kq
