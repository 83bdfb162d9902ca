// SPDX-License-Identifier: MIT
// Social messages: friends and friend requests, invites to a lobby, player search, blocks,
// match history and the leaderboard. Where the launcher's request and the server's answer
// share a type name, the request record is the "...Query".
#pragma once

#include "messages_common.h"

namespace kq::msg {

/// A player as the server names him in lists: integer id and in-game name.
struct PlayerRef
{
    int id = 0;
    QString name;

    static PlayerRef fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const PlayerRef&) const = default;
};

struct FriendLobby
{
    QString id;
    bool isPublic = false;
    bool operator==(const FriendLobby&) const = default;
};

struct FriendRecord
{
    int id = 0;
    QString name;
    QString status;                   ///< "offline", "menu", "search", "lobby" or "match"
    std::optional<FriendLobby> lobby; ///< only while the friend is in a lobby

    static FriendRecord fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const FriendRecord&) const = default;
};

using FriendsQuery = EmptyMessage<"friends", Direction::ToServer>;

/// The whole friend state; replaces what the launcher holds.
struct Friends
{
    static constexpr const char* kType = "friends";
    static constexpr Direction kDirection = Direction::ToClient;

    QList<FriendRecord> list;
    QList<PlayerRef> incoming; ///< requests to this player
    QList<PlayerRef> outgoing; ///< requests this player sent

    static Friends parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const Friends&) const = default;
};

/// One friend's record changed; replaces the record with the same id.
struct FriendStatus
{
    static constexpr const char* kType = "friend_status";
    static constexpr Direction kDirection = Direction::ToClient;

    FriendRecord record;

    static FriendStatus parse(const QJsonObject& o) { return {FriendRecord::fromJson(o)}; }
    QJsonObject toJson() const;
    bool operator==(const FriendStatus&) const = default;
};

struct FriendRequest
{
    static constexpr const char* kType = "friend_request";
    static constexpr Direction kDirection = Direction::ToClient;

    QString name;

    static FriendRequest parse(const QJsonObject& o) { return {readName(o, "name")}; }
    QJsonObject toJson() const;
    bool operator==(const FriendRequest&) const = default;
};

/// Asks a player by name, or the last opponent when lastOpponent is set.
struct FriendAdd
{
    static constexpr const char* kType = "friend_add";
    static constexpr Direction kDirection = Direction::ToServer;

    QString name;
    bool lastOpponent = false; ///< "last_opp"

    static FriendAdd parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const FriendAdd&) const = default;
};

using FriendAccept = PlayerIdMessage<"friend_accept">;
using FriendDecline = PlayerIdMessage<"friend_decline">;
using FriendRemove = PlayerIdMessage<"friend_remove">;
using FriendInvite = PlayerIdMessage<"friend_invite">;

/// A friend invites this player into a lobby.
struct Invite
{
    static constexpr const char* kType = "invite";
    static constexpr Direction kDirection = Direction::ToClient;

    QString name;
    int id = 0;
    QString lobby; ///< lobby id
    QString code;  ///< lobby code
    qint64 at = 0; ///< set by the launcher when it stores the invite (its own receive time)

    static Invite parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const Invite&) const = default;
};

using InviteSent = EmptyMessage<"invite_sent", Direction::ToClient>;

struct PlayerSearchQuery
{
    static constexpr const char* kType = "player_search";
    static constexpr Direction kDirection = Direction::ToServer;

    QString q;

    static PlayerSearchQuery parse(const QJsonObject& o) { return {readName(o, "q")}; }
    QJsonObject toJson() const;
    bool operator==(const PlayerSearchQuery&) const = default;
};

struct FoundPlayer
{
    QString name;
    int rank = 0;
    QString rankName;
    bool isFriend = false;

    static FoundPlayer fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const FoundPlayer&) const = default;
};

struct PlayerSearchResults
{
    static constexpr const char* kType = "player_search";
    static constexpr Direction kDirection = Direction::ToClient;

    QString q;
    QList<FoundPlayer> players;

    static PlayerSearchResults parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const PlayerSearchResults&) const = default;
};

/// Blocks the last opponent.
using Block = EmptyMessage<"block", Direction::ToServer>;

struct Blocked
{
    static constexpr const char* kType = "blocked";
    static constexpr Direction kDirection = Direction::ToClient;

    QString name;

    static Blocked parse(const QJsonObject& o) { return {readName(o, "name")}; }
    QJsonObject toJson() const;
    bool operator==(const Blocked&) const = default;
};

using Unblock = PlayerIdMessage<"unblock">;
using BlocksQuery = EmptyMessage<"blocks", Direction::ToServer>;

struct BlockedPlayer
{
    int id = 0;
    QString name;
    qint64 time = 0; ///< when blocked

    static BlockedPlayer fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const BlockedPlayer&) const = default;
};

struct BlockList
{
    static constexpr const char* kType = "blocks";
    static constexpr Direction kDirection = Direction::ToClient;

    QList<BlockedPlayer> list;

    static BlockList parse(const QJsonObject& o) { return {readRecords<BlockedPlayer>(o, "list")}; }
    QJsonObject toJson() const;
    bool operator==(const BlockList&) const = default;
};

struct HistoryQuery
{
    static constexpr const char* kType = "history";
    static constexpr Direction kDirection = Direction::ToServer;

    QString name;

    static HistoryQuery parse(const QJsonObject& o) { return {readName(o, "name")}; }
    QJsonObject toJson() const;
    bool operator==(const HistoryQuery&) const = default;
};

/// One played match, as the server's history and the local history keep it.
struct HistoryEntry
{
    qint64 time = 0;  ///< "t"
    QString opponent; ///< "opp"
    int mine = 0;     ///< "me": own fighter
    int theirs = 0;   ///< "them": the opponent's fighter
    QString result;   ///< "W", "D" or "L"; anything else is dropped
    bool ranked = false;

    static HistoryEntry fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const HistoryEntry&) const = default;
};

struct History
{
    static constexpr const char* kType = "history";
    static constexpr Direction kDirection = Direction::ToClient;

    QString name;
    QList<HistoryEntry> matches;

    static History parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const History&) const = default;
};

struct LeaderboardQuery
{
    static constexpr const char* kType = "leaderboard";
    static constexpr Direction kDirection = Direction::ToServer;

    QString region; ///< a region or "ALL"

    static LeaderboardQuery parse(const QJsonObject& o) { return {readRegion(o, "region")}; }
    QJsonObject toJson() const;
    bool operator==(const LeaderboardQuery&) const = default;
};

struct LeaderboardRow
{
    int pos = 0;
    int tag = 0;
    QString name;
    QString region;
    int fighter = 0; ///< "char": main fighter
    int rank = -1;   ///< -1 none
    QString rankName;
    int elo = 0;
    int wins = 0;
    int games = 0;

    static LeaderboardRow fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const LeaderboardRow&) const = default;
};

struct Leaderboard
{
    static constexpr const char* kType = "leaderboard";
    static constexpr Direction kDirection = Direction::ToClient;

    QString region;
    QList<LeaderboardRow> top;
    int you = 0;        ///< the player's position, 0 none
    qint64 updated = 0; ///< when the board was computed
    int players = 0;    ///< players in the region
    int total = 0;      ///< players in all regions

    static Leaderboard parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const Leaderboard&) const = default;
};

} // namespace kq::msg
