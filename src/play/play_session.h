// SPDX-License-Identifier: MIT
// The play session: search, offer, lobby and match state with the operations that change it.
// It is the one owner of the match-phase flags; the parked game asks it through the match
// hooks, the window reads it through the frame's view, and the play features (search, the match
// session and sets, lobbies, replays, tournaments) extend it here instead of keeping flags of
// their own. No widgets: every decision can be called from a test without a window.
#pragma once

#include "game/game_command.h"
#include "game/game_hooks.h"
#include "lobby_rules.h"
#include "game/start_command.h"
#include "play_state.h"
#include "search_rules.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <utility>

namespace kq {

class LobbyLink;

namespace msg {
struct Cancel;
struct Confirm;
struct Go;
struct LagWarn;
struct LeftLobby;
struct Rated;
struct SetOver;
struct SetScore;
struct SlowEnd;
struct LobbyUpdate;
struct Lobbies;
struct MatchRecord;
struct Queued;
struct ServerError;
struct Start;
} // namespace msg

/// What the play session asks of the rest of the launcher. Every hook may stay empty until its
/// part exists (practice, the direct path, window docking).
struct PlayHooks
{
    /// Milliseconds of a steady clock (tests advance their own).
    std::function<qint64()> nowMs;
    /// The facts of the search decision besides the play state.
    std::function<SearchFacts()> searchFacts;
    /// Starts practice in the parked game with a search once it is up; false when it cannot.
    std::function<bool(bool ranked)> startPracticeWithSearch;
    /// The match sound and the taskbar flash.
    std::function<void()> announceMatch;
    /// Brings the launcher window to the front (not with "KQ_LAUNCHER_NOFOCUS").
    std::function<void()> bringForward;
    /// Shows the match card (the offer, the match being set up).
    std::function<void()> showMatchCard;
    /// Back to the page the player came from.
    std::function<void()> returnToPreviousPage;
    /// Practice runs inside the parked game: the offer is shown there too.
    std::function<bool()> practiceInParkedGame;
    std::function<void(const QString& command)> writeGameCommand;
    /// Hides the running game's windows for the offer; true when something was hidden.
    std::function<bool()> hideGameForOffer;
    std::function<void()> showGameAfterOffer;
    std::function<bool()> ownVoiceOn;
    /// Opens the match's UDP path on "start" and closes it when the match is called off.
    std::function<void(const msg::MatchRecord& match, bool queueLobby)> openMatchPath;
    std::function<void()> closeMatchPath;
    /// Ends any relay of the match with a reason (the relay plugs in here).
    std::function<void(const QString& reason)> endRelay;
    /// The NAT diagnosis when the public port is unknown or differs from the game port, else
    /// empty.
    std::function<QString()> portDiagnosis;
    /// The "ready" of a casual queue lobby: the local address and the game port.
    std::function<QString()> localIp;
    std::function<int()> gamePort;
    /// The game state token of "ready" outside a match: the parked game's state and heap hashes
    /// joined by "/" when known and the look settings allow comparing, else empty.
    std::function<QString()> gameStateToken;
    /// The lobby ping probe stops and forgets its result (no guest, or out of the lobby).
    std::function<void()> resetLobbyProbe;
    /// The player is logged in (lists are asked for only then).
    std::function<bool()> loggedIn;
    /// "KQ_AUTO_ACCEPT": every offer is accepted at once.
    bool autoAccept = false;

    // ---- the match in the parked game -------------------------------------------------------
    /// Where the opponent's game is reached (the match path's result) and the measured ping.
    std::function<std::pair<QString, int>()> peerEndpoint;
    std::function<int()> bestPingMs;
    /// The start command's settings: the "delay" and "keys" settings.
    std::function<int()> delaySetting;
    std::function<int()> keysSetting;
    /// Native path of the spectator output file of this instance's online run folder.
    std::function<QString()> specOutPath;
    /// The replay recording of a match start: given the match parameters, the match object and
    /// the own side, returns the spectator output path (replaces specOutPath when set).
    std::function<QString(const QString& parameters, const QJsonObject& match, int role)> prepareRecording;
    /// The game's result for the current match was reported (0 draw, 1, 2).
    std::function<void(int winner)> resultReported;
    /// Starts the match in the parked game: at once when it stands at its hold, else there.
    std::function<void(const GameCommand& command)> startInGame;
    /// Writes a command to the running game (a resent start, "rematch", "quit").
    std::function<void(const GameCommand& command)> sendGameCommand;
    std::function<bool()> gameRuns;
    std::function<bool()> parkedReady;
    /// The start still waits for the parked game's hold.
    std::function<bool()> startWaitsForHold;
    std::function<void(const QString& reason)> endGame;
    /// Sends the game back to its hold after the match.
    std::function<void()> parkGame;
    /// The first page (after a set) and the own name (lag texts, set results).
    std::function<void()> showFirstPage;
    std::function<QString()> playerName;
    /// "--auto-rematch N", "--auto-leave N" (-1: not given), polls before the automatic
    /// rematch ("KQ_TEST_REMATCH_TICKS", default 80), "KQ_TEST_LEAVE_AFTER" is this instance.
    int autoRematch = -1;
    int autoLeave = -1;
    int rematchPolls = 80;
    bool leaveAfterLastResult = false;
    /// "KQ_LAUNCHER_NO_SESSION_REMATCH": every game of a set starts a new connection.
    bool noSessionRematch = false;
};

class PlaySession : public QObject, public MatchHooks
{
    Q_OBJECT
public:
    explicit PlaySession(QObject* parent = nullptr);

    const PlayState& state() const { return m_state; }

    /// Subscribes to the server messages of the search and the offer, and sends through the
    /// link. Without a link nothing is sent (tests of the state alone).
    void attach(LobbyLink* link, PlayHooks hooks);

    // ---- search and offer ---------------------------------------------------------------------
    /// The search button of the ranked or casual page.
    SearchStep startSearch(bool ranked);
    /// Stops the running search ("quick_cancel").
    void cancelSearch();
    /// Sends the search itself (the queue step of startSearch, and the practice path once the
    /// practice game is up).
    bool sendSearch(bool ranked);
    /// Leaves the lobby the player sits in, the queue lobby included.
    void leaveLobby();
    /// Milliseconds the confirmed search has run; -1 while none runs.
    qint64 searchElapsedMs() const;
    /// Milliseconds since the offer arrived (0 while none is shown).
    qint64 offerElapsedMs() const;
    /// The 500 ms offer and search tick: repaints the countdown and the search time, and drops
    /// an offer the server left unanswered (public for tests with their own clock).
    void tick();
    /// Shows a fixed offer without a server ("KQ_LAUNCHER_DEMO=confirm").
    void showDemoOffer(const QString& playerName, int fighter);

    // ---- lobbies -------------------------------------------------------------------------------
    /// Creates a lobby with the create card's choices; false when nothing could be sent.
    bool createLobby(const LobbyCreateChoice& choice);
    /// Joins a listed lobby (a private one with the code the player typed); false when not sent.
    bool joinLobby(const QString& id, bool isPrivate, const QString& typedCode);
    /// Joins by the code alone.
    bool joinByCode(const QString& typedCode);
    /// Asks for the lobby list, at most once every 2 s; a request inside the limit is sent when
    /// the limit ends.
    void refreshLobbyList(bool includePrivate);
    /// The host's stage for the next game (-1 random).
    void chooseStage(int stage);
    /// "Next game – random stage".
    void nextGameRandomStage();
    void onLobbies(const msg::Lobbies& message);
    /// The lobby room's test states ("found", "result", "resultover", "resultdraw", "connecting",
    /// "failed", "clear"); false for a name it does not know. The caller shows the page.
    bool applyTestState(const QString& name, const QString& playerName);

    void onQueued(const msg::Queued& message);
    void onLobby(const msg::LobbyUpdate& message);
    void onLeft(const msg::LeftLobby& message);
    void onMatchStart(const msg::Start& message);
    void onOffer(const msg::Confirm& message);
    void onOpponentAccepted(const QString& matchId);
    void onGo(const msg::Go& message);
    void onOfferCancelled(const msg::Cancel& message);
    void onServerError(const msg::ServerError& error);

    // ---- the match path's reports -------------------------------------------------------------
    /// The match card's status line ("Punching through…", "Ping %1 ms" …).
    void setMatchStatus(const QString& status);
    /// The opponent's first hello arrived with its flags.
    void onOpponentHeard(bool wifi, bool voice, bool linuxGame);
    /// Ends a match attempt that could not start: a queue search silently searches again,
    /// anything else shows the reason on the match card.
    void matchDidNotStart(const QString& reason);

    // ---- the match session and its set --------------------------------------------------------
    /// Sends "ready" for the next game (or a lobby duel).
    void sendReady();
    /// The Next game / Rematch / Back to ranked button (accepts an offer on screen).
    void continueAfterGame();
    /// The leave button (declines an offer on screen).
    void leaveMatch();
    /// Parks the game and leaves the lobby.
    void parkAndLeave();
    /// "Never paired with them again": the first press arms it for 4 s, a second one blocks the
    /// opponent and ends the match.
    void blockOpponent();
    /// The block button waits for its second press.
    bool blockArmed() const;
    void onSet(const msg::SetScore& message);
    void onRated(const msg::Rated& message);
    void onSetOver(const msg::SetOver& message);
    void onLagWarning(const msg::LagWarn& message);
    void onSlowEnd(const msg::SlowEnd& message);
    /// The game's status while a match runs in it (every poll).
    void onStatus(const GameStatus& status) override;
    void sendForfeit(bool crash) override;
    void gameEnded(const GameExit& exit) override;
    /// The game is back at its hold: a "Search again" pressed after the set searches now.
    void atHold() override;

    /// Whether the window should keep the player on the current page.
    bool navigationLocked() const { return kq::navigationLocked(m_state); }
    /// A match or search is on: the account's settings and style changes wait for it.
    bool matchOrSearchActive() const { return kq::matchOrSearchActive(m_state); }

    /// The server link is gone: searches, offers and lobbies that live on the server end.
    void onServerLost();

    // ---- the parked game's view of the play session ------------------------------------------
    /// While the start waits for the hold, the parked game's own hold handling sends it.
    bool matchRuns() const override
    {
        return m_state.inMatch && !(m_hooks.startWaitsForHold && m_hooks.startWaitsForHold());
    }
    bool searchSignWanted() const override { return m_state.searching; }
    bool offerPending() const override { return m_state.offerPending; }
    bool offerAccepted() const override { return m_state.offerAccepted; }
    void acceptOffer() override;
    void declineOffer() override;
    void leaveSearch() override;
    bool inLobby() const override { return m_state.inLobby; }
    bool parkForNextMatch() const override { return m_state.parkForNextMatch; }
    void clearParkForNextMatch() override;
    bool goPendingWhileConnecting() const override { return m_state.goPending; }
    void startOnlineMatch() override;
    bool rematchRestart() const override { return m_state.rematchRestart; }
    void readyForNextGame() override;
    MatchEndFacts endFacts() const override;
    void clearGameMarks() override;
    void prepareRematchRestart() override;
    void leaveWithCard(const MatchEndCard& card) override;
    /// The match could not start in the game (it never reached its hold).
    void onMatchStartFailed(const QString& text);
    /// The parameter part of the start command for a match object (the replay of a rematch).
    QString matchParametersOf(const QJsonObject& match) const;

signals:
    /// Something the pages, the status line or the quick menu show has changed.
    void changed();

private:
    /// Applies a change and tells the window when anything it shows moved.
    template <typename Change> void update(Change&& change)
    {
        std::forward<Change>(change)(m_state);
        updateTick();
        emit changed();
    }
    qint64 now() const;
    /// Sends one answer to the offer.
    void answerOffer(bool yes);
    /// Ends what the offer set up on this side: the in-game prompt and the hidden game.
    void closeOffer(PlayState& s);
    /// Runs the tick while a search or an offer is on screen, and only then.
    void updateTick();
    bool currentMatchIs(const QString& matchId) const;
    /// "playing" once per match.
    void reportPlaying();
    /// The match branch's steps after a start: failure, start, rematch, opponent gone, result.
    void followMatch(const GameStatus& status);
    void reportResult(const GameStatus& status, int winner);
    /// The automatic rematch, leave and return of unattended runs.
    void automaticActions(const GameStatus& status);
    /// Clears what one game of a set leaves behind when a new set starts or the player leaves.
    static void clearSetState(PlayState& s);
    /// The lobby errors: their text in the lobby notice, and the list again after the two that
    /// say the list is stale. True when the error was a lobby's.
    bool lobbyError(const msg::ServerError& error);
    void sendLobbyList();
    /// A "start" that continues the set in the running game.
    void startSessionRematch(const msg::Start& message);
    /// The match part of the start command's facts (sides, fighters, stage, mode, environment).
    static StartFacts matchFactsOf(const QJsonObject& match);

    PlayState m_state;
    PlayHooks m_hooks;
    LobbyLink* m_link = nullptr;
    QTimer m_tick;
    ListLimiter m_listLimiter;
    QTimer m_listTimer; ///< the deferred list request
    bool m_listPrivate = false;
};

} // namespace kq
