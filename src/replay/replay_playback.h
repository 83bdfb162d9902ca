// SPDX-License-Identifier: MIT
// Plays a saved replay in the parked game: the frames and hashes go into the run folder
// ("replay_in.bin" and its ".hash"), the game gets a watch start with the replay's match
// parameters, and the status poll follows the playback until the game is back at its hold,
// the viewer ends it, or the game never takes the start.
#pragma once

#include "game/game_hooks.h"
#include "replay_store.h"

#include <QObject>
#include <functional>

namespace kq {

struct PlaybackHooks
{
    QString root;     ///< installation root
    int instance = 1; ///< names the run folder "runs/online_%1"
    /// A match runs or is set up, a search or lobby is on, a separate practice runs, or a
    /// "park" is awaited.
    std::function<bool()> busy;
    std::function<bool()> matchRuns;
    std::function<bool()> parkedReady;
    std::function<QString()> buildHash;
    std::function<void(const QString& command)> writeCommand;
    /// The game leaves its hold for the watch (the host awaits the next hold report).
    std::function<void()> leaveHold;
    /// Ends the parked game with a reason and starts it again.
    std::function<void(const QString& reason)> restartGame;
    /// Leaves the running match (the newest replay plays at the next hold).
    std::function<void()> leaveMatch;
    std::function<void()> stopWatchVoice;
    std::function<void(bool shown)> showGame;
    std::function<void()> takeFocusBack;
    std::function<void()> refreshStatus;
    std::function<qint64()> nowMs; ///< unset: a steady clock
    bool autoReplay = false;       ///< "--auto-replay"
};

class ReplayPlayback : public QObject, public WatchHooks
{
    Q_OBJECT
public:
    static constexpr int kResendMs = 3000;
    static constexpr int kMaxSends = 10;
    static constexpr qint64 kGiveUpMs = 30000;

    explicit ReplayPlayback(QObject* parent = nullptr);
    void setHooks(PlaybackHooks hooks);

    /// The "Play" button of the replay list; false when it did not start (the message says why).
    bool playReplay(const QString& path);
    /// "Watch the replay" after a match: leaves the match first when one runs.
    void watchLatestReplay();

    bool watching() const { return m_watching; }
    bool replayPlaying() const { return m_replayPlaying; }
    bool replayDiffers() const { return m_replayDiffers; }
    bool watchTaken() const { return m_watchTaken; }
    int watchSends() const { return m_watchSends; }
    /// The replays page's message line.
    QString message() const { return m_message; }
    bool messageIsError() const { return m_messageError; }
    /// The controls text shown when a replay starts.
    static QString controlsText();

    // ---- the parked game's hooks ------------------------------------------------------------
    bool running() const override { return m_watching; }
    void onStatus(const GameStatus& status) override;
    void clearMarks() override;
    void atHoldAutomation() override;
    bool takeReplayAfterMatch() override;
    void playNewestReplay() override;

signals:
    void messageChanged();

private:
    void setMessage(const QString& text, bool error);
    void stopWatching(const QString& reason);
    qint64 now() const;

    PlaybackHooks m_hooks;
    ReplayStore m_store;
    bool m_watching = false;
    bool m_replayPlaying = false;
    bool m_replayDiffers = false;
    bool m_watchTaken = false;
    bool m_watchShown = false;
    int m_watchSends = 0;
    qint64 m_watchStartedMs = 0;
    QString m_watchCommand;
    bool m_replayAfterMatch = false;
    bool m_autoReplayDone = false;
    QString m_message;
    bool m_messageError = false;
};

} // namespace kq
