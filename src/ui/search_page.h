// SPDX-License-Identifier: MIT
// The ranked and casual search pages: the player's search choices, the search button with its
// state line, and the match offer with its countdown, in both interface styles. The page only
// reads the play state it is handed and calls back; what a choice stores and what the buttons
// do belong to the launcher and the play session.
#pragma once

#include "play/play_state.h"

#include <QString>
#include <QVariant>
#include <functional>

class QWidget;

namespace kq {

enum class SearchChoice { Character, Costume, Side, Region, MaxPing, Strict };

/// The values the choices show.
struct SearchChoiceValues
{
    int fighter = 16;
    int costume = 0;
    int side = 0;
    QString region;
    int maxPing = 150;
    bool strict = false;
};

/// Everything one refresh of the page shows.
struct SearchPageFacts
{
    PlayState state;
    qint64 searchElapsedMs = -1; ///< the confirmed search's running time, -1 while none runs
    SearchChoiceValues values;
    bool loggedIn = false;
    int mmr = 0;
    int rank = -1;
};

struct SearchPageSetup
{
    bool ranked = false;
    /// One-process mode is off: the page offers "Practice && search" as a button of its own.
    bool practiceButton = false;
    std::function<SearchPageFacts()> facts;
    std::function<void()> search;
    std::function<void()> practiceAndSearch;
    std::function<void(SearchChoice choice, const QVariant& value)> choose;
};

struct SearchPage
{
    QWidget* page = nullptr;
    /// Brings the page in line with the facts (the frame calls it on every status refresh).
    std::function<void()> refresh;
};

SearchPage buildSearchPage(const SearchPageSetup& setup);

/// The fighter's name in the choices (the game's roster order).
QString fighterLabel(int index);
/// The region codes in the order the choice offers them.
const QStringList& regionCodes();

/// The state line and hint of a search page for a state (empty texts hide their labels).
struct SearchStatusText
{
    QString status;
    QString hint;
    QString button;
    QString elapsed;
};
SearchStatusText searchStatusText(const PlayState& state, bool ranked, qint64 searchElapsedMs);

/// The offer's texts for a state and the time since it arrived.
struct OfferText
{
    QString title;     ///< "RANKED MATCH FOUND" / "MATCH FOUND"
    QString opponent;  ///< "vs <name>"
    QString countdown; ///< "%1 s to accept"
    int percent = 0;
    QString ping;        ///< console line
    QString classicLine; ///< the classic interface's single line
    QString warning;     ///< the connection warning, capitals
    QString voice;       ///< the opponent's voice line
    bool answerable = false;
};
OfferText offerText(const PlayState& state, qint64 elapsedMs, bool ownVoiceOn);

} // namespace kq
