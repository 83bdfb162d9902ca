// SPDX-License-Identifier: MIT
// The matchmaking messages of a launcher: the search, its cancel, the ping report, the answer to
// the offer and leaving; then the set's: "ready" for the next game, "playing", "result",
// "forfeit" and "opp_gone". The matchmaker decides; these only check that the player is logged in.
#include "client_connection.h"
#include "lobby_board.h"
#include "lobby_server.h"
#include "matchmaker.h"
#include "session_handlers.h"

namespace kq::server {

namespace {
// A session that is not logged in gets the "login first" error. The handlers below then return
// without reaching the matchmaker or the lobby board.
bool loggedIn(ClientConnection* c)
{
    if (c->session().loggedIn())
        return true;
    c->sendError(QStringLiteral("login first"));
    return false;
}
} // namespace

// The lobby board's messages (list, create, join, stage, health) are registered here next to the
// matchmaking ones.
void SessionHandlers::registerMatchHandlers()
{
    handleWith(&SessionHandlers::onQuick);
    handleWith(&SessionHandlers::onQuickCancel);
    handleWith(&SessionHandlers::onAccept);
    handleWith(&SessionHandlers::onPingReport);
    handleWith(&SessionHandlers::onLeave);
    handleWith(&SessionHandlers::onReady);
    handleWith(&SessionHandlers::onPlaying);
    handleWith(&SessionHandlers::onResult);
    handleWith(&SessionHandlers::onForfeit);
    handleWith(&SessionHandlers::onOppGone);
    handleWith(&SessionHandlers::onList);
    handleWith(&SessionHandlers::onCreate);
    handleWith(&SessionHandlers::onJoin);
    handleWith(&SessionHandlers::onStage);
    handleWith(&SessionHandlers::onHealth);
}

void SessionHandlers::onQuick(ClientConnection* c, const msg::Quick& m)
{
    if (!loggedIn(c))
        return;
    // Leaving first keeps a player from being in a lobby and in the search at once.
    m_server.lobbies().leave(c); // a search takes the player out of a lobby
    m_server.matchmaker().quick(c, m);
}

void SessionHandlers::onQuickCancel(ClientConnection* c, const msg::QuickCancel&)
{
    if (loggedIn(c))
        m_server.matchmaker().quickCancel(c);
}

void SessionHandlers::onAccept(ClientConnection* c, const msg::Accept& m)
{
    if (loggedIn(c))
        m_server.matchmaker().accept(c, m);
}

void SessionHandlers::onPingReport(ClientConnection* c, const msg::PingReport& m)
{
    if (loggedIn(c))
        m_server.matchmaker().pingReport(c, m);
}

void SessionHandlers::onLeave(ClientConnection* c, const msg::Leave&)
{
    // The lobby board gets the leave first. Only when it returns false does the matchmaker handle
    // it, so one message never acts on both.
    if (loggedIn(c) && !m_server.lobbies().leave(c))
        m_server.matchmaker().leave(c);
}

void SessionHandlers::onReady(ClientConnection* c, const msg::Ready& m)
{
    // Same order as leave: a "ready" the lobby board takes, shown by its returning true, never
    // reaches the matchmaker.
    if (loggedIn(c) && !m_server.lobbies().ready(c, m))
        m_server.matchmaker().ready(c, m);
}

void SessionHandlers::onPlaying(ClientConnection* c, const msg::Playing& m)
{
    if (loggedIn(c))
        m_server.matchmaker().playing(c, m);
}

void SessionHandlers::onResult(ClientConnection* c, const msg::MatchResult& m)
{
    if (loggedIn(c))
        m_server.matchmaker().result(c, m);
}

void SessionHandlers::onForfeit(ClientConnection* c, const msg::Forfeit& m)
{
    if (loggedIn(c))
        m_server.matchmaker().forfeit(c, m);
}

void SessionHandlers::onOppGone(ClientConnection* c, const msg::OppGone& m)
{
    if (loggedIn(c))
        m_server.matchmaker().oppGone(c, m);
}

// The lobby messages below need only a login. The lobby board decides the rest.
void SessionHandlers::onList(ClientConnection* c, const msg::LobbyListQuery& m)
{
    if (loggedIn(c))
        m_server.lobbies().list(c, m);
}

void SessionHandlers::onCreate(ClientConnection* c, const msg::CreateLobby& m)
{
    if (loggedIn(c))
        m_server.lobbies().create(c, m);
}

void SessionHandlers::onJoin(ClientConnection* c, const msg::JoinLobby& m)
{
    if (loggedIn(c))
        m_server.lobbies().join(c, m);
}

void SessionHandlers::onStage(ClientConnection* c, const msg::StageChoice& m)
{
    if (loggedIn(c))
        m_server.lobbies().stage(c, m);
}

void SessionHandlers::onHealth(ClientConnection* c, const msg::HealthChoice& m)
{
    if (loggedIn(c))
        m_server.lobbies().health(c, m);
}

} // namespace kq::server
