// SPDX-License-Identifier: MIT
// The shapes that many lobby messages share: no fields at all, only the match, only a player id.
// Every message record has the same face:
//   kType       the text of "t"
//   kDirection  which way it travels
//   parse(obj)  reads a received object (wrong-typed fields count as absent)
//   toJson()    the object to send, "t" included
//   operator==  field-wise, so a record survives toJson() -> parse() unchanged
#pragma once

#include "messages_fields.h"

#include <concepts>

namespace kq::msg {

template <class R>
concept MessageRecord = requires(const R& r, const QJsonObject& o)
{
    {
        R::kType
        } -> std::convertible_to<const char*>;
    {
        R::kDirection
        } -> std::convertible_to<Direction>;
    {
        R::parse(o)
        } -> std::same_as<R>;
    {
        r.toJson()
        } -> std::same_as<QJsonObject>;
};

/// Player ids are non-negative integers; 0 names nobody.
inline int readPlayerId(const QJsonObject& o, const char* key = "id")
{
    return readInt(o, key, 0, 0, 2147483647);
}

/// A player slot: 1 or 2; anything else reads as 0 (no slot), not as the nearest slot.
inline int readRole(const QJsonObject& o, const char* key = "role")
{
    const int role = readInt(o, key, 0, 0, 3);
    return role <= 2 ? role : 0;
}

template <TypeName T, Direction D> struct EmptyMessage
{
    static constexpr const char* kType = T.value;
    static constexpr Direction kDirection = D;

    static EmptyMessage parse(const QJsonObject&) { return {}; }
    QJsonObject toJson() const { return typed(kType); }
    bool operator==(const EmptyMessage&) const = default;
};

/// Messages whose only field is "match_id".
template <TypeName T, Direction D> struct MatchIdMessage
{
    static constexpr const char* kType = T.value;
    static constexpr Direction kDirection = D;

    QString matchId;

    static MatchIdMessage parse(const QJsonObject& o) { return {readId(o, "match_id")}; }
    QJsonObject toJson() const
    {
        QJsonObject o = typed(kType);
        put(o, "match_id", matchId);
        return o;
    }
    bool operator==(const MatchIdMessage&) const = default;
};

/// Social actions on another player, named by the player's integer "id".
template <TypeName T> struct PlayerIdMessage
{
    static constexpr const char* kType = T.value;
    static constexpr Direction kDirection = Direction::ToServer;

    int id = 0;

    static PlayerIdMessage parse(const QJsonObject& o) { return {readPlayerId(o)}; }
    QJsonObject toJson() const
    {
        QJsonObject o = typed(kType);
        put(o, "id", id);
        return o;
    }
    bool operator==(const PlayerIdMessage&) const = default;
};

} // namespace kq::msg
