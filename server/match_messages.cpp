// SPDX-License-Identifier: MIT
// The matchmaking messages of a launcher: the search, its cancel, the ping report, the answer to
// the offer and leaving. The matchmaker decides; these only check that the player is logged in.
#include "client_connection.h"
#include "lobby_server.h"
#include "matchmaker.h"
#include "session_handlers.h"

namespace kq::server {

namespace {
bool loggedIn(ClientConnection* c)
{
    if (c->session().loggedIn())
        return true;
    c->sendError(QStringLiteral("login first"));
    return false;
}
} // namespace

void SessionHandlers::registerMatchHandlers()
{
    handleWith(&SessionHandlers::onQuick);
    handleWith(&SessionHandlers::onQuickCancel);
    handleWith(&SessionHandlers::onAccept);
    handleWith(&SessionHandlers::onPingReport);
    handleWith(&SessionHandlers::onLeave);
}

void SessionHandlers::onQuick(ClientConnection* c, const msg::Quick& m)
{
    if (loggedIn(c))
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
    // Leaving a lobby other than the queue's is not served yet: nothing to answer.
    if (loggedIn(c))
        m_server.matchmaker().leave(c);
}

} // namespace kq::server
