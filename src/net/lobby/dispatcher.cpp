// SPDX-License-Identifier: MIT
#include "dispatcher.h"

#include <algorithm>

namespace kq::msg {

// Registers one entry per record of the direction's list. The parse wrapper builds the record on
// its own stack and hands deliver a type-erased pointer to it. That pointer is valid only during
// the deliver call, so subscribers must not keep it.
template <Direction D> BasicDispatcher<D>::BasicDispatcher()
{
    RecordsFor<D>::type::forEach([this]<class R>() {
        // A type listed twice in one direction would hand one record's subscribers another's.
        Q_ASSERT(!m_entries.contains(QLatin1String(R::kType)));
        Entry entry;
        // Parsing an unread message keeps every type on the same validated path.
        entry.parse = [](const QJsonObject& message, const std::function<void(const void*)>& deliver) {
            const R record = R::parse(message);
            deliver(&record);
        };
        m_entries.insert(QLatin1String(R::kType), std::move(entry));
    });
}

// Subscription 0 is treated as no subscription. The search covers every type and stops at the
// first subscriber with that id.
template <Direction D> void BasicDispatcher<D>::off(Subscription subscription)
{
    if (subscription == 0)
        return;
    for (Entry& entry : m_entries) {
        for (auto it = entry.subscribers.begin(); it != entry.subscribers.end(); ++it) {
            if (it->id == subscription) {
                entry.subscribers.erase(it);
                return;
            }
        }
    }
}

// An unknown type yields false.
template <Direction D> bool BasicDispatcher<D>::isSubscribed(const QString& type, Subscription id) const
{
    const auto it = m_entries.constFind(type);
    if (it == m_entries.constEnd())
        return false;
    return std::any_of(it->subscribers.begin(), it->subscribers.end(),
                       [id](const Subscriber& s) { return s.id == id; });
}

// An empty or unknown type gives Ignored. Otherwise the message is always parsed: Handled means at
// least one subscriber ran, and Parsed means none did.
template <Direction D> DispatchResult BasicDispatcher<D>::dispatch(const QJsonObject& message) const
{
    const QString type = typeOf(message);
    if (type.isEmpty())
        return DispatchResult::Ignored;
    const auto it = m_entries.constFind(type);
    if (it == m_entries.constEnd())
        return DispatchResult::Ignored;
    if (it->subscribers.empty()) {
        // Parsing still runs with nobody listening, so every known type goes through its record's
        // validation.
        it->parse(message, [](const void*) {});
        return DispatchResult::Parsed;
    }
    // A copy: subscribers may come and go while the record is handed round.
    const std::vector<Subscriber> subscribers = it->subscribers;
    bool ran = false;
    it->parse(message, [&](const void* record) {
        for (const Subscriber& s : subscribers) {
            // Skips bound subscribers whose context is null. It also skips any subscriber that an
            // earlier one in this round removed, since the copy still lists it but the live list
            // does not.
            if ((s.bound && !s.context) || !isSubscribed(type, s.id))
                continue;
            ran = true;
            s.call(record);
        }
    });
    // When every subscriber was skipped, the result is Parsed, as if none had subscribed.
    return ran ? DispatchResult::Handled : DispatchResult::Parsed;
}

// Lists the types in record-list order, but only those with at least one subscriber.
template <Direction D> QStringList BasicDispatcher<D>::handledTypes() const
{
    QStringList types;
    RecordsFor<D>::type::forEach([&]<class R>() {
        const auto it = m_entries.constFind(QLatin1String(R::kType));
        if (it != m_entries.constEnd() && !it->subscribers.empty())
            types.append(QLatin1String(R::kType));
    });
    return types;
}

// Instantiates the template for the two directions here, since its member bodies live only in this
// file; other directions, such as Both, cannot be used.
template class BasicDispatcher<Direction::ToClient>;
template class BasicDispatcher<Direction::ToServer>;

} // namespace kq::msg
