// SPDX-License-Identifier: MIT
// Lobbies: the lobby list, creating and joining, the lobby object the server keeps the room
// in, the host's choices, group lobby line and watching, and leaving.
#pragma once

#include "messages_common.h"

namespace kq::msg {

/// A player in a lobby: at the table ("host", "guest"), in the line or watching.
struct LobbyPlayer
{
    QString name;
    int tag = 0;
    int rank = 0;
    QString rankName;
    int elo = 0;
    int fighter = 0; ///< "char"
    QString region;
    bool ready = false;

    static LobbyPlayer fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const LobbyPlayer&) const = default;
};

/// The lobby object: an element of "lobbies" and the "lobby" of the message "lobby".
struct LobbyRecord
{
    QString id;
    QString code;
    bool isPublic = false;                  ///< "public"
    bool isPrivate = false;                 ///< "private", in the list
    QString state = QStringLiteral("open"); ///< "open", "full" or "playing"
    bool ranked = false;
    bool group = false;
    int count = 0;
    IntPair pairWins{0, 0};
    int max = 8;
    QString mode; ///< "versus" or "team"
    int teamSize = 0;
    QString health;                  ///< "plus1" or "classic"
    int ft = 0;                      ///< first-to of the set, 0 unlimited
    std::optional<LobbyPlayer> host; ///< absent (or nameless): nobody
    std::optional<LobbyPlayer> guest;
    QString first; ///< the name shown first
    QString owner; ///< creator of a group lobby
    QList<LobbyPlayer> line;
    QList<LobbyPlayer> watching;
    QStringList leaving;
    bool queue = false;
    QString tourney;
    double now = 0;     ///< server clock, seconds since the epoch
    double readyBy = 0; ///< Ready deadline of a tournament duel
    int stage = -1;     ///< -1 random

    static LobbyRecord fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const LobbyRecord&) const = default;
};

struct LobbyListQuery
{
    static constexpr const char* kType = "list";
    static constexpr Direction kDirection = Direction::ToServer;

    bool includePrivate = false; ///< "private"

    static LobbyListQuery parse(const QJsonObject& o) { return {readBool(o, "private")}; }
    QJsonObject toJson() const;
    bool operator==(const LobbyListQuery&) const = default;
};

struct Lobbies
{
    static constexpr const char* kType = "lobbies";
    static constexpr Direction kDirection = Direction::ToClient;
    static constexpr int kMaxLobbies = 500;

    QList<LobbyRecord> lobbies;

    static Lobbies parse(const QJsonObject& o)
    {
        return {readRecords<LobbyRecord>(o, "lobbies", kMaxLobbies)};
    }
    QJsonObject toJson() const;
    bool operator==(const Lobbies&) const = default;
};

/// "create": a versus or team lobby ("public", "ranked", "mode", "team_size") or a group lobby
/// ("group", "ft", "max", "public"); the fields of the other kind are not sent.
struct CreateLobby
{
    static constexpr const char* kType = "create";
    static constexpr Direction kDirection = Direction::ToServer;

    bool group = false;
    bool isPublic = false;
    bool ranked = false;
    QString mode;
    int teamSize = 0;
    int ft = 0;
    int max = 8;

    static CreateLobby parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const CreateLobby&) const = default;
};

/// "join": a listed lobby by "id" (with "code" when private), or "code" alone.
struct JoinLobby
{
    static constexpr const char* kType = "join";
    static constexpr Direction kDirection = Direction::ToServer;

    QString id;
    QString code;

    /// Joining by code alone; codes travel upper-cased.
    static JoinLobby byCode(const QString& code) { return {QString(), code.trimmed().toUpper()}; }
    static JoinLobby parse(const QJsonObject& o) { return {readId(o, "id"), readId(o, "code")}; }
    QJsonObject toJson() const;
    bool operator==(const JoinLobby&) const = default;
};

/// "lobby": the room changed (or was entered).
struct LobbyUpdate
{
    static constexpr const char* kType = "lobby";
    static constexpr Direction kDirection = Direction::ToClient;

    LobbyRecord lobby;
    std::optional<int> you; ///< 1 host, 2 guest, 0 not at the table; absent: unchanged
    bool quick = false;     ///< a casual matchmaking lobby: ready at once
    QString tourney;

    static LobbyUpdate parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const LobbyUpdate&) const = default;
};

/// "left": this player is out of the lobby.
struct LeftLobby
{
    static constexpr const char* kType = "left";
    static constexpr Direction kDirection = Direction::ToClient;

    QString reason; ///< "host_left" ...

    static LeftLobby parse(const QJsonObject& o) { return {readId(o, "reason", limits::kShort)}; }
    QJsonObject toJson() const;
    bool operator==(const LeftLobby&) const = default;
};

/// "stage": the host's stage for the next game.
struct StageChoice
{
    static constexpr const char* kType = "stage";
    static constexpr Direction kDirection = Direction::ToServer;

    int stage = -1;

    static StageChoice parse(const QJsonObject& o) { return {readStage(o, "stage")}; }
    QJsonObject toJson() const;
    bool operator==(const StageChoice&) const = default;
};

/// "health": the host's life bar choice.
struct HealthChoice
{
    static constexpr const char* kType = "health";
    static constexpr Direction kDirection = Direction::ToServer;

    QString health;

    static HealthChoice parse(const QJsonObject& o) { return {readId(o, "health", limits::kShort)}; }
    QJsonObject toJson() const;
    bool operator==(const HealthChoice&) const = default;
};

struct WatchOnly
{
    static constexpr const char* kType = "watch_only";
    static constexpr Direction kDirection = Direction::ToServer;

    bool on = false;

    static WatchOnly parse(const QJsonObject& o) { return {readBool(o, "on")}; }
    QJsonObject toJson() const;
    bool operator==(const WatchOnly&) const = default;
};

/// Lets the next player in the line play.
using Pass = EmptyMessage<"pass", Direction::ToServer>;
/// Steps out of the line.
using Skip = EmptyMessage<"skip", Direction::ToServer>;

struct GroupSet
{
    static constexpr const char* kType = "group_set";
    static constexpr Direction kDirection = Direction::ToClient;

    IntPair score{0, 0};
    QString winner;
    QString loser;

    static GroupSet parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const GroupSet&) const = default;
};

} // namespace kq::msg
