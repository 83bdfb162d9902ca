// SPDX-License-Identifier: MIT
// The launcher's lobby wiring: the lobbies page with its filter and create choices kept in the
// settings, and its list refreshed whenever the page comes into view.
#include "launcher.h"

#include "game/game_host.h"
#include "net/lobby/lobby_link.h"
#include "play/play_session.h"
#include "ui/lobby_list_page.h"
#include "ui/main_frame.h"

#include <QPointer>

namespace kq {

LobbyFilter Launcher::lobbyFilter() const
{
    LobbyFilter f;
    f.hideFull = m_settings.onlyOpenLobbies;
    f.allRegions = m_settings.lobbyAllRegions;
    f.showPrivate = m_settings.showPrivateLobbies; // read at start only
    f.region = m_settings.region;
    return f;
}

LobbyCreateChoice Launcher::storedLobbyChoice() const
{
    LobbyCreateChoice c;
    const QString mode = m_store.value(QStringLiteral("lobby/mode"), QStringLiteral("versus")).toString();
    c.mode = mode == QLatin1String("team") ? mode : QStringLiteral("versus");
    c.teamSize = qBound(2, m_store.value(QStringLiteral("lobby/team_size"), 3).toInt(), 8);
    const QString health = m_store.value(QStringLiteral("lobby/health"), QStringLiteral("plus1")).toString();
    c.health = health == QLatin1String("classic") ? health : QStringLiteral("plus1");
    return c;
}

void Launcher::storeLobbyChoice(const LobbyCreateChoice& choice)
{
    m_lobbyChoice = choice;
    m_store.setValue(QStringLiteral("lobby/mode"), choice.mode);
    m_store.setValue(QStringLiteral("lobby/team_size"), choice.teamSize);
    m_store.setValue(QStringLiteral("lobby/health"), choice.health);
}

QWidget* Launcher::buildLobbyListPage()
{
    // The stored choices are read once; the card keeps them from here on.
    m_lobbyChoice = storedLobbyChoice();
    LobbyListSetup setup;
    setup.facts = [this] {
        LobbyListFacts f;
        f.state = m_play->state();
        f.filter = lobbyFilter();
        f.choice = m_lobbyChoice;
        f.connected = m_link->loggedIn();
        f.gameReady = !m_game->hasProcess() || m_game->parkedReady();
        f.gamePreparing = m_game->hasProcess() && !m_game->parkedReady();
        return f;
    };
    setup.refresh = [this] { m_play->refreshLobbyList(m_settings.showPrivateLobbies); };
    setup.setFilter = [this](const LobbyFilter& filter) {
        m_settings.onlyOpenLobbies = filter.hideFull;
        m_settings.lobbyAllRegions = filter.allRegions;
        m_store.setValue(QStringLiteral("only_open_lobbies"), filter.hideFull);
        m_store.setValue(QStringLiteral("lobby_all_regions"), filter.allRegions);
        refreshStatus();
    };
    setup.choose = [this](const LobbyCreateChoice& choice) {
        storeLobbyChoice(choice);
        refreshStatus();
    };
    setup.create = [this](const LobbyCreateChoice& choice) {
        storeLobbyChoice(choice);
        m_play->createLobby(choice);
    };
    setup.join = [this](const QString& id, bool isPrivate, const QString& code) {
        m_play->joinLobby(id, isPrivate, code);
    };
    setup.joinByCode = [this](const QString& code) { m_play->joinByCode(code); };
    setup.fighterName = [](int index) { return fighterLabel(index); };
    const SearchPage page = kq::buildLobbyListPage(setup);
    // The list is asked for whenever the page comes into view (the limiter keeps it to one
    // request every 2 s).
    auto shown = std::make_shared<bool>(false);
    QPointer<QWidget> widget(page.page);
    auto refresh = [this, page, shown, widget] {
        const QWidget* w = widget.data();
        const bool visible = w && w->isVisible();
        if (visible && !*shown)
            m_play->refreshLobbyList(m_settings.showPrivateLobbies);
        *shown = visible;
        // An unseen list costs nothing: it is brought up to date when it comes into view.
        if (visible)
            page.refresh();
    };
    if (m_frame)
        m_frame->addRefresher(refresh, page.page);
    page.refresh();
    return page.page;
}

} // namespace kq
