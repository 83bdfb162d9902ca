// SPDX-License-Identifier: MIT
// Watching matches: the match to watch, the spectator stream of frame records and voice
// packets (sent by the players, relayed by the server to the watchers), the watcher count and
// the end of a watch.
#pragma once

#include "messages_match.h"

namespace kq::msg {

/// "watch": the match record of a match to watch.
struct Watch
{
    static constexpr const char* kType = "watch";
    static constexpr Direction kDirection = Direction::ToClient;

    MatchRecord match;

    static Watch parse(const QJsonObject& o) { return {MatchRecord::fromJson(o)}; }
    QJsonObject toJson() const;
    bool operator==(const Watch&) const = default;
};

/// "spec": frame records in Base64, both from a player to the server and on to the watchers.
struct SpecData
{
    static constexpr const char* kType = "spec";
    static constexpr Direction kDirection = Direction::Both;

    QString matchId;
    int from = 0; ///< index of the first frame record in data
    QString data;

    static SpecData parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const SpecData&) const = default;
};

/// "vspec": one voice packet in Base64 for the watchers.
struct VoiceSpec
{
    static constexpr const char* kType = "vspec";
    static constexpr Direction kDirection = Direction::Both;

    QString matchId;
    QString data;

    static VoiceSpec parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const VoiceSpec&) const = default;
};

struct SpecViewers
{
    static constexpr const char* kType = "spec_viewers";
    static constexpr Direction kDirection = Direction::ToClient;

    QString matchId;
    int n = 0;

    static SpecViewers parse(const QJsonObject& o) { return {readId(o, "match_id"), readCount(o, "n")}; }
    QJsonObject toJson() const;
    bool operator==(const SpecViewers&) const = default;
};

using WatchEnd = MatchIdMessage<"watch_end", Direction::ToClient>;

} // namespace kq::msg
