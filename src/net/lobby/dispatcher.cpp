// SPDX-License-Identifier: MIT
#include "dispatcher.h"

#include "catalogue_types.h"

namespace kq::msg {

template <Direction D> BasicDispatcher<D>::BasicDispatcher()
{
    RecordsFor<D>::type::forEach([this]<class R>() {
        // Parsing an unhandled message keeps every type on the same validated path.
        m_entries.insert(QLatin1String(R::kType),
                         Entry{[](const QJsonObject& o) { (void)R::parse(o); }, nullptr});
    });
}

template <Direction D> DispatchResult BasicDispatcher<D>::dispatch(const QJsonObject& message) const
{
    const QString type = typeOf(message);
    if (type.isEmpty())
        return DispatchResult::Ignored;
    const auto it = m_entries.constFind(type);
    if (it == m_entries.constEnd())
        return DispatchResult::Ignored;
    if (!it->handler) {
        it->parseOnly(message);
        return DispatchResult::Parsed;
    }
    // A copy: the handler may replace its own entry (or others) while it runs.
    const auto handler = it->handler;
    handler(message);
    return DispatchResult::Handled;
}

template class BasicDispatcher<Direction::ToClient>;
template class BasicDispatcher<Direction::ToServer>;

} // namespace kq::msg
