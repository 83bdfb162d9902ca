// SPDX-License-Identifier: MIT
#include "messages_lobby.h"

namespace kq::msg {

namespace {

// Longest first-to a lobby may set: "ft" is clamped to 0..99, and 0 means no limit.
constexpr int kMaxFirstTo = 99;
constexpr int kMaxTeam = 8;
constexpr int kMaxGroup = 8;
// Bounds the player count and the line, watching and leaving lists of one lobby; a longer list
// from the server is kept to 64 entries.
constexpr int kLobbyPlayers = 64; ///< line and watchers of one lobby

/// A seat is taken only by a named player; an empty object means nobody.
std::optional<LobbyPlayer> readSeat(const QJsonObject& o, const char* key)
{
    // Only the parsed name decides: a missing or non-object seat, or a player whose name reads as
    // empty, leaves the seat to nobody.
    const LobbyPlayer player = LobbyPlayer::fromJson(readObject(o, key));
    if (player.name.isEmpty())
        return std::nullopt;
    return player;
}

} // namespace

// Every field goes through the shared readers, so a field of the wrong JSON type gives its
// default: rank, elo and fighter fall back to 0 and ready to false.
LobbyPlayer LobbyPlayer::fromJson(const QJsonObject& o)
{
    LobbyPlayer p;
    p.name = readName(o, "name");
    p.tag = readTag(o, "tag");
    // Rank falls back to 0 for a lobby player, while Rated uses -1 for no badge.
    p.rank = readRank(o, "rank", 0);
    p.rankName = readLine(o, "rank_name", limits::kName);
    p.elo = readCount(o, "elo");
    p.fighter = readFighter(o, "char");
    p.region = readRegion(o, "region");
    p.ready = readBool(o, "ready");
    return p;
}

// Writes every field, empty texts included, so the object always has the same keys whatever the
// values.
QJsonObject LobbyPlayer::toJson() const
{
    return {{QStringLiteral("name"), name},     {QStringLiteral("tag"), tag},
            {QStringLiteral("rank"), rank},     {QStringLiteral("rank_name"), rankName},
            {QStringLiteral("elo"), elo},       {QStringLiteral("char"), fighter},
            {QStringLiteral("region"), region}, {QStringLiteral("ready"), ready}};
}

LobbyRecord LobbyRecord::fromJson(const QJsonObject& o)
{
    LobbyRecord l;
    l.id = readId(o, "id");
    l.code = readId(o, "code");
    l.isPublic = readBool(o, "public");
    l.isPrivate = readBool(o, "private");
    // The state is replaced only by a non-empty safe id: "in game" (with a blank) or a number is
    // rejected, and the record keeps its default "open".
    if (const QString state = readId(o, "state", limits::kShort); !state.isEmpty())
        l.state = state;
    l.ranked = readBool(o, "ranked");
    l.group = readBool(o, "group");
    // The player count stays within 0..64, 0 when missing.
    l.count = readInt(o, "count", 0, 0, kLobbyPlayers);
    l.pairWins = readPair(o, "pair_wins", 0, 1000);
    // A max of 20 is clamped to 8 and one of 1 to 2; a missing or non-number max gives 8.
    l.max = readInt(o, "max", 8, 2, kMaxGroup);
    l.mode = readId(o, "mode", limits::kShort);
    l.teamSize = readInt(o, "team_size", 0, 0, kMaxTeam);
    l.health = readId(o, "health", limits::kShort);
    l.ft = readInt(o, "ft", 0, 0, kMaxFirstTo);
    l.host = readSeat(o, "host");
    l.guest = readSeat(o, "guest");
    l.first = readName(o, "first");
    l.owner = readName(o, "owner");
    // Non-object elements of these arrays are skipped, and at most 64 records are kept of each.
    l.line = readRecords<LobbyPlayer>(o, "line", kLobbyPlayers);
    l.watching = readRecords<LobbyPlayer>(o, "watching", kLobbyPlayers);
    l.leaving = readNames(o, "leaving", kLobbyPlayers);
    l.queue = readBool(o, "queue");
    l.tourney = readId(o, "tourney");
    // Server clock values stay doubles, so fractions of a second survive; they are clamped between
    // 0 and the end of year 9999.
    l.now = readNumber(o, "now", 0, 0, static_cast<double>(limits::kTimeMax));
    l.readyBy = readNumber(o, "ready_by", 0, 0, static_cast<double>(limits::kTimeMax));
    // A missing, negative or unknown stage becomes -1, the random stage.
    l.stage = readStage(o, "stage");
    return l;
}

// An empty seat is left out, and fromJson reads a missing seat back as nobody; every other field
// is always written.
QJsonObject LobbyRecord::toJson() const
{
    QJsonObject o;
    put(o, "id", id);
    put(o, "code", code);
    put(o, "public", isPublic);
    put(o, "private", isPrivate);
    put(o, "state", state);
    put(o, "ranked", ranked);
    put(o, "group", group);
    put(o, "count", count);
    put(o, "pair_wins", pairToJson(pairWins));
    put(o, "max", max);
    put(o, "mode", mode);
    put(o, "team_size", teamSize);
    put(o, "health", health);
    put(o, "ft", ft);
    if (host)
        put(o, "host", host->toJson());
    if (guest)
        put(o, "guest", guest->toJson());
    put(o, "first", first);
    put(o, "owner", owner);
    put(o, "line", recordsToJson(line));
    put(o, "watching", recordsToJson(watching));
    put(o, "leaving", namesToJson(leaving));
    put(o, "queue", queue);
    put(o, "tourney", tourney);
    put(o, "now", now);
    put(o, "ready_by", readyBy);
    put(o, "stage", stage);
    return o;
}

QJsonObject LobbyListQuery::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "private", includePrivate);
    return o;
}

QJsonObject Lobbies::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "lobbies", recordsToJson(lobbies));
    return o;
}

// Only the fields of the chosen kind are read; the others keep their defaults, which matches what
// toJson leaves out.
CreateLobby CreateLobby::parse(const QJsonObject& o)
{
    CreateLobby c;
    c.group = readBool(o, "group");
    c.isPublic = readBool(o, "public");
    if (c.group) {
        c.ft = readInt(o, "ft", 0, 0, kMaxFirstTo);
        // A group lobby is clamped to 3..8 players, while LobbyRecord accepts a max down to 2.
        c.max = readInt(o, "max", 8, 3, kMaxGroup);
    } else {
        c.ranked = readBool(o, "ranked");
        c.mode = readId(o, "mode", limits::kShort);
        c.teamSize = readInt(o, "team_size", 0, 0, kMaxTeam);
        // The set length of a versus lobby; absent: the server's default.
        c.ft = readInt(o, "ft", 0, 0, kMaxFirstTo);
    }
    return c;
}

// Mirrors parse: a group lobby sends "group", "ft" and "max", and a versus or team lobby sends
// "ranked", "mode" and "team_size". It sends "ft" only when it is above 0, so the server applies
// its default.
QJsonObject CreateLobby::toJson() const
{
    QJsonObject o = typed(kType);
    if (group) {
        put(o, "group", true);
        put(o, "ft", ft);
        put(o, "max", max);
    } else {
        put(o, "ranked", ranked);
        put(o, "mode", mode);
        put(o, "team_size", teamSize);
        if (ft > 0)
            put(o, "ft", ft);
    }
    // Both kinds send "public".
    put(o, "public", isPublic);
    return o;
}

// JoinLobby::byCode leaves the id empty, so the message then carries "code" alone; "code" is
// written even when empty, as for a public lobby joined by id.
QJsonObject JoinLobby::toJson() const
{
    QJsonObject o = typed(kType);
    if (!id.isEmpty())
        put(o, "id", id);
    put(o, "code", code);
    return o;
}

LobbyUpdate LobbyUpdate::parse(const QJsonObject& o)
{
    LobbyUpdate u;
    u.lobby = LobbyRecord::fromJson(readObject(o, "lobby"));
    u.you = readOptionalInt(o, "you", 0, 3);
    // "you" is read within 0..3 and a 3 is then dropped, so only 0, 1 and 2 reach the record; a
    // dropped or missing value leaves "you" absent, meaning the seat is unchanged.
    if (u.you && *u.you > 2)
        u.you.reset();
    u.quick = readBool(o, "quick");
    u.tourney = readId(o, "tourney");
    return u;
}

QJsonObject LobbyUpdate::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "lobby", lobby.toJson());
    // An absent value stays absent on the wire rather than becoming 0, which would mean not at the
    // table.
    if (you)
        put(o, "you", *you);
    put(o, "quick", quick);
    put(o, "tourney", tourney);
    return o;
}

QJsonObject LeftLobby::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "reason", reason);
    return o;
}

QJsonObject StageChoice::toJson() const
{
    QJsonObject o = typed(kType);
    // -1 is sent as it is and means a random stage.
    put(o, "stage", stage);
    return o;
}

QJsonObject HealthChoice::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "health", health);
    return o;
}

QJsonObject WatchOnly::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "on", on);
    return o;
}

GroupSet GroupSet::parse(const QJsonObject& o)
{
    // Braced initialization follows the field order score, winner, loser; since winner and loser
    // are both QString, reordering the struct fields would swap them without a compile error.
    return {readPair(o, "score", 0, 1000), readName(o, "winner"), readName(o, "loser")};
}

QJsonObject GroupSet::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "score", pairToJson(score));
    put(o, "winner", winner);
    put(o, "loser", loser);
    return o;
}

} // namespace kq::msg
