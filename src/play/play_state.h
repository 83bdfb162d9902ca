// SPDX-License-Identifier: MIT
// The play session's state: search, offer, lobby, match and set, in one plain struct with one
// owner (PlaySession). Every part of the launcher that needs to know "is a match on?" reads it
// here; the questions the pages ask are the free functions below, so tests can ask them of a
// state they build by hand.
#pragma once

#include "game/game_exit.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace kq {

struct PlayState
{
    // Search and offer.
    bool searchStarting = false; ///< "quick" sent, "queued" not yet back
    bool searching = false;      ///< queued for a quick match
    bool lastSearchRanked = false;
    bool searchRanked = false;  ///< the search the server confirmed is ranked
    qint64 searchSinceMs = -1;  ///< session clock when the search was confirmed
    bool offerPending = false;  ///< "confirm" shown, not yet answered by "go" or "cancel"
    bool offerAccepted = false; ///< this player accepted the pending offer
    bool opponentAccepted = false; ///< the server reported the opponent's accept
    QString declinedMatchId;       ///< the match this player declined: no further answer for it
    int offerPingMs = 0;           ///< the ping the server quotes for the offer
    qint64 offerWindowMs = 0;      ///< time allowed to accept
    qint64 offerSinceMs = -1;      ///< session clock when the offer arrived
    bool promptOn = false;         ///< the offer is shown inside the game as well
    bool gameHiddenForOffer = false;
    bool casualQueueLobby = false; ///< the queue lobby is a casual one ("quick")
    QString searchNotice;          ///< the search page's line about the last offer or search
    QString lastMatchError;        ///< why the last match did not start; consumed by "cancel"
    QString matchStatus;           ///< the match card's status line
    QString matchTitle;            ///< the match card's title ("MATCH DID NOT START" …)
    bool matchError = false;       ///< the match card shows an error
    bool goReceived = false;       ///< both accepted: the match is being started
    // What the opponent's UDP hello (and the offer) said.
    bool opponentVoice = false;
    bool opponentWifi = false;
    bool opponentLinux = false;

    // Lobby.
    bool inLobby = false;
    QJsonObject currentLobby; ///< the last "lobby" object while in a lobby
    QString lobbyCode;        ///< a private lobby's code the player holds
    bool lobbyQueue = false;  ///< the lobby allows searching from it (its "queue" flag)
    bool tourneyEntry = false; ///< the lobby session is a tournament entry
    bool tourneyDuelNamed = false; ///< the lobby state names a tournament duel
    QJsonArray lobbyList;          ///< the last "lobbies" list
    QString lobbyListTime;         ///< local "HH:mm:ss" of that list
    int lobbyListSerial = 0;       ///< counts the lists received (the page rebuilds rows on a change)
    qint64 serverClockOffsetMs = 0; ///< server clock minus local clock, from the lobby's "now"
    bool randomStageChoice = false; ///< the next "ready" asks for a random stage
    QString lobbyNotice;           ///< the lobby pages' last error text

    // Match and set.
    QJsonObject currentMatch; ///< the "start" record of the running match session
    int myRole = 0;           ///< own side in the match, 1 or 2 (0: none)
    bool connecting = false;  ///< the match path is being opened
    bool goPending = false;   ///< "go" arrived while the path was still being opened
    bool readySent = false;   ///< "ready" sent for the next game of the set
    bool inMatch = false;     ///< the match runs in the game
    bool parkForNextMatch = false; ///< the game was sent to its hold before a new match
    bool rematchRestart = false;   ///< the set goes on in a new game process
    MatchEndCard lastCard;         ///< the card of the last match left, for the match card
    bool sessionRematch = false;   ///< the current "start" continues the set in the running game
    bool nextGameStarting = false; ///< the next game of the set is being set up
    bool rematchPending = false;   ///< this player pressed Next game / Rematch
    bool waitRematch = false;      ///< a "rematch" went to the game; its first fight is awaited
    qint64 rematchSinceMs = -1;    ///< when the "rematch" command was written
    bool setOver = false;          ///< the server ended the set
    bool noRematch = false;        ///< the set ended for lag or frame rate
    bool lagWarned = false;        ///< a lag warning arrived: leaving is free of penalty
    bool resultSeen = false;       ///< the game showed the result of the current game
    bool resultSeenSinceStart = false;
    bool resultReported = false;   ///< "result" was sent for the current game
    qint64 resultSinceMs = -1;     ///< when the result was first seen (automatic actions)
    int lastWinner = -1;           ///< 0 draw, 1 or 2; -1 none yet
    QString winnerName;
    bool matchWasDraw = false;
    bool gameInFront = false;      ///< the fight is on screen
    bool opponentDisconnected = false;
    bool oppGoneSent = false;      ///< "opp_gone" went out for the current match
    QString ratingLine;            ///< the last rating change or set result
    QString lagNotes;              ///< lag warnings of the set, one per line
    QList<int> setScore;           ///< [p1 wins, p2 wins] or empty
    int nextSeconds = 0;           ///< seconds allowed to press Next game
    qint64 nextSinceMs = -1;
    int lastElo = -1;
    int lastEloDelta = 0;
    int rankIndex = -1;
    bool rankUp = false;
    bool opponentLeftLobby = false;
    bool searchAgainAfterMatch = false;
    qint64 blockArmedMs = -1;      ///< the block button was pressed once at this time
    bool lastSetRanked = false;    ///< the kind of search the last set came from
    // The start command in the game: kept for resending while the game has not moved.
    QString startCommand;
    qint64 startSentMs = -1;
    int startSends = 0;
    int autoRematchesLeft = 0;     ///< "--auto-rematch" count still to use
    int autoLeavesLeft = 0;        ///< "--auto-leave" count still to use
    int resultPolls = 0;           ///< polls since the result was seen
    int menuPolls = 0;             ///< polls the game has shown its menu

    // The match in the game: what the game and the server said about the running game; cleared
    // when the game process ends.
    struct GameMarks
    {
        bool started = false; ///< the match had started in the game
        bool startFailed = false;
        QString failReason;
        bool opponentGone = false;    ///< the server reported the opponent gone
        bool disconnected = false;    ///< the game reported "disconnected"
        bool hadResult = false;       ///< the game reported a result
        bool playingReported = false; ///< "playing" was sent to the server
    } game;

    // Voice of the opponent, as the quick menu shows it.
    bool opponentVoiceConnected = false;
    bool opponentMutedByYou = false;
    bool opponentVoiceAnnounced = false;
};

/// The current match's id, empty when none.
inline QString matchIdOf(const PlayState& s)
{
    return s.currentMatch.value(QLatin1String("match_id")).toString();
}

/// A match session exists (a "start" arrived and the session was not left).
inline bool inMatchSession(const PlayState& s)
{
    return !s.currentMatch.isEmpty();
}

/// A search is starting or running, or an offer waits.
inline bool searchOrOfferActive(const PlayState& s)
{
    return s.searchStarting || s.searching || s.offerPending;
}

/// A match, lobby, tournament duel or search is active.
inline bool playActive(const PlayState& s)
{
    return searchOrOfferActive(s) || s.inLobby || inMatchSession(s) || s.inMatch || s.connecting;
}

/// A match is running or starting, or a search or offer is on.
inline bool matchOrSearchActive(const PlayState& s)
{
    return searchOrOfferActive(s) || s.inMatch || s.connecting || inMatchSession(s);
}

/// An online match is being set up or runs: an offer, the path, the match session or the game.
inline bool matchUnderway(const PlayState& s)
{
    return s.offerPending || s.connecting || s.goPending || s.inMatch || inMatchSession(s);
}

/// In a lobby or a match session, or holding a lobby code: pages lead to the lobby room.
inline bool inLobbyOrSession(const PlayState& s)
{
    return s.inLobby || inMatchSession(s) || !s.lobbyCode.isEmpty();
}

/// The lobby allows searching from it and a search is on (no offer, no match).
inline bool lobbySearchAllowed(const PlayState& s)
{
    return s.lobbyQueue && s.searching && !s.offerPending && !s.inMatch;
}

/// The lobby names a tournament duel and no match runs or starts.
inline bool tourneyDuelShown(const PlayState& s)
{
    return s.tourneyDuelNamed && !s.inMatch && !s.connecting && !s.goPending;
}

/// A session forbids leaving the current page: a search starting or active, an offer pending,
/// or a lobby session other than a tournament entry that neither searches nor names a duel.
inline bool navigationLocked(const PlayState& s)
{
    if (searchOrOfferActive(s))
        return true;
    if (s.inLobby)
        return !(s.tourneyEntry && !s.searching && !s.tourneyDuelNamed);
    return false;
}

} // namespace kq
