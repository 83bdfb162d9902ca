// SPDX-License-Identifier: MIT
#include "catalogue_fuzz_body.h"

#include "net/lobby/catalogue.h"
#include "net/lobby/catalogue_match_filter.h"
#include "net/lobby/catalogue_types.h"
#include "net/lobby/dispatcher.h"
#include "net/lobby/server_errors.h"

#include <QJsonDocument>

namespace kq::fuzz {

namespace {

using namespace kq::msg;

/// Set by a handler whose record did not survive its own round trip.
bool g_inconsistent = false;

// Registers a handler for every record type of direction D; each handler parses its record's own
// JSON again and raises g_inconsistent when the result is not equal.
template <Direction D> BasicDispatcher<D> checkingDispatcher()
{
    BasicDispatcher<D> dispatcher;
    RecordsFor<D>::type::forEach([&]<class R>() {
        dispatcher.template on<R>([](const R& record) {
            if (!(R::parse(record.toJson()) == record))
                g_inconsistent = true;
        });
    });
    return dispatcher;
}

// Returns true when the message has no canonical form; otherwise its compact JSON text, parsed and
// made canonical again, must give the same object.
bool canonicalIsStable(Direction direction, const QJsonObject& message)
{
    const auto first = canonicalMessage(direction, message);
    if (!first)
        return true;
    // What goes over the wire is the compact text: reading that back must change nothing.
    const QByteArray wire = QJsonDocument(*first).toJson(QJsonDocument::Compact);
    const auto again = canonicalMessage(direction, QJsonDocument::fromJson(wire).object());
    return again && *again == *first;
}

} // namespace

bool feedCatalogueLine(QByteArrayView line)
{
    // Both dispatchers are built on the first call and reused for every later input.
    static const MessageDispatcher launcher = checkingDispatcher<Direction::ToClient>();
    static const ServerMessageDispatcher server = checkingDispatcher<Direction::ToServer>();

    // A line that is not valid JSON, or not an object, gives the empty object, which still goes
    // through every check.
    const QJsonObject message = QJsonDocument::fromJson(line.toByteArray()).object();
    // The flag is global and outlives each call, so it is cleared before this input's dispatch.
    g_inconsistent = false;
    launcher.dispatch(message);
    server.dispatch(message);
    bool ok = !g_inconsistent;

    // Each later check runs only while all earlier ones have passed.
    ok = ok && everyRecordRoundTrips(message);
    ok = ok && canonicalIsStable(Direction::ToClient, message);
    ok = ok && canonicalIsStable(Direction::ToServer, message);

    // The decisions taken on a received message must hold for any content.
    const ServerError error = ServerError::parse(message);
    // The decisions' results are discarded; they are only called for each mix of login state and
    // pending change.
    for (bool loggedIn : {false, true})
        for (PendingAccountChange pending : {PendingAccountChange::None, PendingAccountChange::Password})
            (void)presentServerError(error, {loggedIn, pending});
    // The message's own match_id fills three of HeldMatches' four slots, so the check can see a
    // matching id.
    const QString id = readId(message, "match_id");
    (void)isForHeldMatch(message, HeldMatches{id, id, QString(), id});
    (void)isQuietInTrace(typeOf(message));
    return ok;
}

bool feedCatalogueInput(const std::uint8_t* data, std::size_t size)
{
    // The whole buffer becomes one line; size is cast to Qt's signed size type.
    return feedCatalogueLine(QByteArrayView(data, static_cast<qsizetype>(size)));
}

} // namespace kq::fuzz
