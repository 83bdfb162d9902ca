// SPDX-License-Identifier: MIT
// The match card of the lobby room page: the two players, the match's status line and, while an
// offer waits, its title, countdown bar, ping line, warnings and the accept and decline buttons.
// The card only reads the play state it is handed and calls back.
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
};

/// The lobby room page with the match card; refresh() follows the facts.
SearchPage buildMatchCardPage(const MatchCardSetup& setup);

/// The card's title: the error title, the game's result (WIN, LOSS, DRAW) or the match kind.
QString matchCardTitle(const PlayState& state, bool ranked);
/// The rating line, with the lag notes while no rating is shown.
QString joinedRatingLine(const PlayState& state);
/// The caption of the Next game button.
QString nextGameCaption(const PlayState& state);

/// "Me vs Opponent" of the current match (or of the queue lobby before "start").
QString matchPlayersLine(const PlayState& state, const QString& playerName);

} // namespace kq
