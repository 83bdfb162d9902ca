// SPDX-License-Identifier: MIT
// One table from message type to handler. Every type of the direction is known from the start;
// a type without a handler is still parsed (and dropped), so a feature that is not wired yet
// costs nothing and a message never reaches code that expects another shape. Unknown types and
// the empty object (a line that did not parse) are ignored.
//
//   MessageDispatcher incoming;                   // what the server sends
//   incoming.on<msg::Welcome>([&](const msg::Welcome& w) { ... });
//   incoming.dispatch(object);
//
// The reference server uses ServerMessageDispatcher for what launchers send.
#pragma once

#include "messages_common.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <functional>

namespace kq::msg {

enum class DispatchResult {
    Ignored, ///< no "t", or a type this direction does not have
    Parsed,  ///< a known type without a handler: parsed and dropped
    Handled, ///< the type's handler ran
};

template <Direction D> class BasicDispatcher
{
    static_assert(D == Direction::ToClient || D == Direction::ToServer);

public:
    BasicDispatcher();

    /// Sets (or replaces) the handler of Record's type; an empty function unsets it.
    template <MessageRecord Record> void on(std::function<void(const Record&)> handler)
    {
        static_assert(travels(Record::kDirection, D),
                      "this record does not travel in the dispatcher's direction");
        Entry& entry = m_entries[QLatin1String(Record::kType)];
        if (!handler) {
            entry.handler = nullptr;
            return;
        }
        entry.handler = [h = std::move(handler)](const QJsonObject& o) { h(Record::parse(o)); };
    }

    template <MessageRecord Record> bool hasHandler() const
    {
        const auto it = m_entries.constFind(QLatin1String(Record::kType));
        return it != m_entries.constEnd() && bool(it->handler);
    }

    /// Parses the message by its "t" and hands the record to the type's handler.
    DispatchResult dispatch(const QJsonObject& message) const;

    bool knows(const QString& type) const { return m_entries.contains(type); }

private:
    struct Entry
    {
        std::function<void(const QJsonObject&)> parseOnly;
        std::function<void(const QJsonObject&)> handler;
    };
    QHash<QString, Entry> m_entries;
};

/// The launcher's dispatcher: messages from the server.
using MessageDispatcher = BasicDispatcher<Direction::ToClient>;
/// The server's dispatcher: messages from a launcher.
using ServerMessageDispatcher = BasicDispatcher<Direction::ToServer>;

extern template class BasicDispatcher<Direction::ToClient>;
extern template class BasicDispatcher<Direction::ToServer>;

} // namespace kq::msg
