// SPDX-License-Identifier: MIT
// The lobby room page with the match card: the two players, the lobby code, the status line, the
// stage choice and the session buttons; in the console style also the match card's blocks for
// the offer, the connection and the running game, and the result with the score box and the
// action column. The page only reads the play state it is handed and calls back.
#pragma once

#include "play/play_state.h"
#include "search_page.h"

#include <functional>

class QWidget;

namespace kq {

struct MatchCardFacts
{
    PlayState state;
    qint64 offerElapsedMs = 0;
    bool ownVoiceOn = false;
    QString playerName;
    QString probeText; ///< the lobby ping probe's result ("measuring ping…", "ping %1 ms" …)
    bool blockArmed = false; ///< the block button waits for its second press
    qint64 wallNowMs = 0;    ///< the local clock for the tournament countdown
    QString rankName;        ///< the name of the rank in rankIndex
};

struct MatchCardSetup
{
    std::function<MatchCardFacts()> facts;
    std::function<void()> accept;
    std::function<void()> decline;
    std::function<void()> voiceOn;
    std::function<void()> leave;
    std::function<void()> next; ///< Next game / Rematch / Back to ranked
    std::function<void()> block; ///< never paired with this opponent again (press twice)
    std::function<void()> ready; ///< the lobby's Ready
    std::function<void()> nextRandomStage; ///< "Next game – random stage"
    std::function<void(int stage)> chooseStage;
    std::function<void()> watchReplay; ///< the newest replay (console)
    /// Fighter names by index (game data).
    std::function<QString(int)> fighterName;
};

/// The lobby room page with the match card; refresh() follows the facts.
SearchPage buildMatchCardPage(const MatchCardSetup& setup);

/// The card's title: the error title, the game's result (WIN, LOSS, DRAW) or the match kind.
QString matchCardTitle(const PlayState& state, bool ranked);
/// The rating line, with the lag notes while no rating is shown.
QString joinedRatingLine(const PlayState& state);
/// The caption of the Next game button.
QString nextGameCaption(const PlayState& state);

/// The status mode's three lines: title (and whether it is an error's), big text and note.
struct StatusModeText
{
    QString title;
    bool error = false;
    QString text;
    QString note;
};
StatusModeText statusModeText(const PlayState& state, const QString& pageTitle);
/// The result mode's title and its colour.
std::pair<QString, QString> resultModeTitle(const PlayState& state);
/// The page title of the lobby room: the lobby card's title, or the match kind of a queue match.
QString lobbyRoomTitle(const PlayState& state);

/// "Me vs Opponent" of the current match (or of the queue lobby before "start").
QString matchPlayersLine(const PlayState& state, const QString& playerName);

} // namespace kq
