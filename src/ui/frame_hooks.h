// SPDX-License-Identifier: MIT
// What the window frame reads from the rest of the launcher and the callbacks it makes. The
// launcher fills these in; every entry may stay empty until its part exists.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QAbstractButton;

namespace kq {

/// The session as the frame shows it (link, account and play state).
struct FrameSession
{
    bool welcomed = false;
    bool loggedIn = false;
    bool guest = false;
    int onlineCount = 0;
    QString name;
    int tag = 0;
    int mmr = 0;
    int rank = -1;
    QString rankDescription;
    bool preparingGame = false; ///< the game is being prepared in the background
    /// The parked game's own line when it cannot be prepared ("Build the game first …", "The
    /// game failed to start", "Updating the game…"); empty otherwise.
    QString gameStatus;
    bool reconnecting = false;  ///< the last attempt to reach the server failed; a retry is due
    bool savedSession = false;  ///< a session token is stored (the launcher signs in by itself)
    QString savedName;
    int inviteCount = 0;

    bool playActive = false;         ///< a match, lobby, tournament duel or search is active
    bool inLobbyOrSession = false;   ///< in a lobby or match session, or holding a lobby code
    bool lobbySearchAllowed = false; ///< searching from the lobby is allowed and running
    bool tourneyDuelNamed = false;   ///< the lobby state names a tournament duel, no match running
    bool navigationLocked = false;   ///< a session forbids leaving the page
    bool matchOrSearchActive = false;
    bool watchingDuel = false; ///< watching a tournament duel
    bool bracketShown = false; ///< the tournament page shows its bracket
};

/// What the quick menu shows.
struct QuickMenuFacts
{
    QString playerName;
    bool searching = false;
    bool practiceRunning = false;
    bool maySearchFromPractice = false; ///< logged in, not in a lobby, match, offer or queue
    bool lastSearchRanked = false;
    bool guest = false;
    bool matchRunning = false;
    bool offlineGameRunning = false;
    bool offerPending = false;
    bool inMatchOrQueue = false;
    bool opponentVoiceConnected = false;
    bool opponentMutedByYou = false;
    bool opponentVoiceAnnounced = false;
};

/// The quick menu's game commands.
struct QuickMenuHooks
{
    std::function<QuickMenuFacts()> facts;
    std::function<void()> stopSearch;           ///< {"t":"quick_cancel"}
    std::function<void(bool ranked)> search;    ///< {"t":"quick","ranked":...}
    std::function<void()> backFromPractice;     ///< hold the practice game, back to the launcher
    std::function<void()> endOffline;           ///< end offline versus
    std::function<void(int page)> showOverGame; ///< bring the launcher over the game, show a page
    std::function<void()> showButtonMapping;
    std::function<void(int percent)> musicVolume;
    std::function<void(int percent)> effectsVolume;
    std::function<void(bool on)> voiceChat;
    std::function<void(bool on)> gamePad; ///< "pad on" / "pad off" to the parked game
};

struct FrameHooks
{
    std::function<FrameSession()> session;
    std::function<void(int page)> modeSelected; ///< side effects of choosing a mode (board, tournament)
    std::function<void()> applyControls;        ///< changed game settings take effect
    std::function<void()> stopWatchingDuel;
    std::function<void(int page)> pageShown; ///< after a page is shown (poll box, lobby list ...)
    std::function<void()> openInvites;       ///< the bell: the invitations on the profile page
    std::function<void(int count)> invitesChanged;
    std::function<void()> refreshBoard;                        ///< "--page board"
    std::function<void(const QStringList& arguments)> restart; ///< start a new launcher, detached
    std::function<void()> closeWindow;
    std::function<void(const QString& name)> lobbyTestState; ///< test states of the lobby room
    QuickMenuHooks quick;

    // Start-up switches that press other parts' buttons.
    std::function<QAbstractButton*()> practiceStartButton;
    std::function<bool()> practiceRunActive;
    std::function<QAbstractButton*()> customizeButton;
    std::function<bool()> customizeRunning;
    std::function<bool()> practiceStageReady; ///< no practice run, the game built and ready
    std::function<void(int stage)> startPracticeAtStage;
    std::function<void(const QString& demo)> showDemo;
};

} // namespace kq
