// SPDX-License-Identifier: MIT
// One table from message type to the code that reads it. Every type of the direction is known
// from the start; a type without subscribers is still parsed (and dropped), so a feature that is
// not wired yet costs nothing and a message never reaches code that expects another shape.
// Unknown types and the empty object (a line that did not parse) are ignored.
//
// Several features may read one type: on<T>() adds a subscriber after those already there, and
// dispatch() parses the message once and hands the same record to every subscriber in the order
// they subscribed. The owner of the table subscribes first, so its own handling runs before the
// features'. A subscriber may subscribe and unsubscribe while it runs: one added then sees the
// next message, one removed is not called again, not even for the message under way.
//
//   MessageDispatcher incoming;                   // what the server sends
//   incoming.on<msg::Welcome>([&](const msg::Welcome& w) { ... });
//   incoming.on<msg::Start>(this, [this](const msg::Start& s) { ... }); // ends with this
//   incoming.dispatch(object);
//
// The reference server uses ServerMessageDispatcher for what launchers send.
#pragma once

#include "catalogue_types.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace kq::msg {

enum class DispatchResult {
    Ignored, ///< no "t", or a type this direction does not have
    Parsed,  ///< a known type without subscribers: parsed and dropped
    Handled, ///< the type's subscribers ran
};

/// Names one subscriber of a dispatcher; 0 names none.
using Subscription = quint64;

template <Direction D> class BasicDispatcher
{
    static_assert(D == Direction::ToClient || D == Direction::ToServer);

public:
    BasicDispatcher();

    /// Adds a subscriber to Record's type, after the ones already there. An empty function adds
    /// nothing and gives 0.
    template <MessageRecord Record> Subscription on(std::function<void(const Record&)> handler)
    {
        return subscribe<Record>(nullptr, std::move(handler));
    }
    /// The same, for a subscriber that ends when the context object is destroyed.
    template <MessageRecord Record>
    Subscription on(const QObject* context, std::function<void(const Record&)> handler)
    {
        return subscribe<Record>(context, std::move(handler));
    }
    /// Removes a subscriber; an unknown or spent one is ignored.
    void off(Subscription subscription);

    template <MessageRecord Record> bool hasHandler() const
    {
        const auto it = m_entries.constFind(QLatin1String(Record::kType));
        return it != m_entries.constEnd() && !it->subscribers.empty();
    }

    /// Parses the message by its "t" and hands the record to the type's subscribers.
    DispatchResult dispatch(const QJsonObject& message) const;

    bool knows(const QString& type) const { return m_entries.contains(type); }
    /// The types with at least one subscriber, in catalogue order.
    QStringList handledTypes() const;

private:
    struct Subscriber
    {
        Subscription id = 0;
        bool bound = false; ///< tied to a context object
        QPointer<const QObject> context;
        std::function<void(const void* record)> call;
    };
    struct Entry
    {
        /// Parses the message into the type's record and hands that to deliver.
        void (*parse)(const QJsonObject& message, const std::function<void(const void*)>& deliver) = nullptr;
        std::vector<Subscriber> subscribers;
    };

    template <MessageRecord Record>
    Subscription subscribe(const QObject* context, std::function<void(const Record&)> handler)
    {
        // The table's entry for a type parses into the record listed for this direction, so a
        // subscriber can only ever be handed the record it asked for.
        static_assert(RecordsFor<D>::type::template contains<Record>,
                      "this record does not travel in the dispatcher's direction");
        if (!handler)
            return 0;
        Subscriber s;
        s.id = ++m_lastId;
        s.bound = context != nullptr;
        s.context = context;
        s.call = [h = std::move(handler)](const void* record) { h(*static_cast<const Record*>(record)); };
        m_entries[QLatin1String(Record::kType)].subscribers.push_back(std::move(s));
        return m_lastId;
    }
    bool isSubscribed(const QString& type, Subscription id) const;

    QHash<QString, Entry> m_entries;
    Subscription m_lastId = 0;
};

/// The launcher's dispatcher: messages from the server.
using MessageDispatcher = BasicDispatcher<Direction::ToClient>;
/// The server's dispatcher: messages from a launcher.
using ServerMessageDispatcher = BasicDispatcher<Direction::ToServer>;

extern template class BasicDispatcher<Direction::ToClient>;
extern template class BasicDispatcher<Direction::ToServer>;

} // namespace kq::msg
