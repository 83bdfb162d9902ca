// SPDX-License-Identifier: MIT
// The lobbies page: the list of lobbies with its filter and refresh, the create card with its
// choices, and joining by code or through the private lobby's code dialog, in both interface
// styles. The page only reads the facts it is handed and calls back.
#pragma once

#include "play/lobby_rules.h"
#include "search_page.h"

#include <functional>

namespace kq {

struct LobbyListFacts
{
    PlayState state;
    LobbyFilter filter;
    LobbyCreateChoice choice;
    bool connected = false;
    bool gameReady = true;
    bool gamePreparing = false;
};

struct LobbyListSetup
{
    std::function<LobbyListFacts()> facts;
    std::function<void()> refresh;
    std::function<void(const LobbyFilter& filter)> setFilter;
    std::function<void(const LobbyCreateChoice& choice)> choose; ///< a create choice changed
    std::function<void(const LobbyCreateChoice& choice)> create;
    /// A listed lobby; the code is what the player typed in the dialog (private lobbies).
    std::function<void(const QString& id, bool isPrivate, const QString& code)> join;
    std::function<void(const QString& code)> joinByCode;
    /// Fighter names by index (game data).
    std::function<QString(int)> fighterName;
};

SearchPage buildLobbyListPage(const LobbyListSetup& setup);

/// Asks for a private lobby's code in a sheet over the window ("Private lobby", "%1's lobby is
/// private. Enter its code:"); `entered` gets the trimmed, upper-cased code when confirmed.
void askLobbyCode(QWidget* window, const QString& hostName, std::function<void(const QString& code)> entered);

} // namespace kq
