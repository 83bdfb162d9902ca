// SPDX-License-Identifier: MIT
#include "messages_social.h"

namespace kq::msg {

namespace {

// Adds the "t" key to the given fields and returns them. FriendStatus uses it so the record's own
// keys and the type tag sit side by side in one flat object.
QJsonObject withType(const char* type, QJsonObject fields)
{
    fields.insert(QStringLiteral("t"), QLatin1String(type));
    return fields;
}

// Starts from typed(type) and adds "name". Three senders use it unchanged, and History::toJson
// adds "matches" on top of it.
QJsonObject nameOnly(const char* type, const QString& name)
{
    QJsonObject o = typed(type);
    put(o, "name", name);
    return o;
}

} // namespace

// toJson writes the same two values back under "id" and "name", so a round trip keeps both.
PlayerRef PlayerRef::fromJson(const QJsonObject& o)
{
    return {readPlayerId(o), readName(o, "name")};
}

QJsonObject PlayerRef::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
}

FriendRecord FriendRecord::fromJson(const QJsonObject& o)
{
    FriendRecord f;
    f.id = readPlayerId(o);
    f.name = readName(o, "name");
    // Status is read as a short identifier capped at limits::kShort.
    f.status = readId(o, "status", limits::kShort);
    // Only a JSON object counts as a lobby. A missing, null or scalar "lobby" leaves the optional
    // empty, which matches FriendRecord's rule that a lobby exists only while the friend is in
    // one.
    if (o.value(QStringLiteral("lobby")).isObject()) {
        const QJsonObject lobby = readObject(o, "lobby");
        f.lobby = FriendLobby{readId(lobby, "id"), readBool(lobby, "public")};
    }
    return f;
}

QJsonObject FriendRecord::toJson() const
{
    QJsonObject o{
        {QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("status"), status}};
    // The key is written only when a lobby is set, so an empty optional stays absent after a round
    // trip instead of turning into an empty object.
    if (lobby)
        put(o, "lobby",
            QJsonObject{{QStringLiteral("id"), lobby->id}, {QStringLiteral("public"), lobby->isPublic}});
    return o;
}

Friends Friends::parse(const QJsonObject& o)
{
    // Brace initialisation follows member order (list, incoming, outgoing), so reordering the
    // struct members would swap these lists.
    return {readRecords<FriendRecord>(o, "list"), readRecords<PlayerRef>(o, "incoming"),
            readRecords<PlayerRef>(o, "outgoing")};
}

QJsonObject Friends::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "list", recordsToJson(list));
    put(o, "incoming", recordsToJson(incoming));
    put(o, "outgoing", recordsToJson(outgoing));
    return o;
}

QJsonObject FriendStatus::toJson() const
{
    // The record's keys go at the top level beside "t", which is why FriendStatus::parse reads the
    // record from the whole message object.
    return withType(kType, record.toJson());
}

QJsonObject FriendRequest::toJson() const
{
    return nameOnly(kType, name);
}

FriendAdd FriendAdd::parse(const QJsonObject& o)
{
    // Asking the last opponent names nobody.
    const bool last = readBool(o, "last_opp");
    // With "last_opp" set, any "name" in the message is dropped. A message carrying both therefore
    // parses the same way toJson would have written it.
    return {last ? QString() : readName(o, "name"), last};
}

QJsonObject FriendAdd::toJson() const
{
    QJsonObject o = typed(kType);
    // Exactly one of the two keys is sent. A name set together with lastOpponent is not written.
    if (lastOpponent)
        put(o, "last_opp", true);
    else
        put(o, "name", name);
    return o;
}

Invite Invite::parse(const QJsonObject& o)
{
    Invite i;
    i.name = readName(o, "name");
    i.id = readPlayerId(o);
    i.lobby = readId(o, "lobby");
    i.code = readId(o, "code");
    i.at = readTime(o, "at");
    return i;
}

QJsonObject Invite::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "name", name);
    put(o, "id", id);
    put(o, "lobby", lobby);
    put(o, "code", code);
    // A zero receive time is left out of the message rather than written as 0.
    if (at != 0)
        put(o, "at", at);
    return o;
}

QJsonObject PlayerSearchQuery::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "q", q);
    return o;
}

FoundPlayer FoundPlayer::fromJson(const QJsonObject& o)
{
    // Rank defaults to 0 here, unlike LeaderboardRow's -1. The rank name is cut to one line of at
    // most limits::kName.
    return {readName(o, "name"), readRank(o, "rank", 0), readLine(o, "rank_name", limits::kName),
            readBool(o, "friend")};
}

QJsonObject FoundPlayer::toJson() const
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("rank"), rank},
            {QStringLiteral("rank_name"), rankName},
            {QStringLiteral("friend"), isFriend}};
}

PlayerSearchResults PlayerSearchResults::parse(const QJsonObject& o)
{
    return {readName(o, "q"), readRecords<FoundPlayer>(o, "players")};
}

QJsonObject PlayerSearchResults::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "q", q);
    put(o, "players", recordsToJson(players));
    return o;
}

QJsonObject Blocked::toJson() const
{
    return nameOnly(kType, name);
}

BlockedPlayer BlockedPlayer::fromJson(const QJsonObject& o)
{
    // The block time is read with readTime from the "time" key and written back under that key.
    return {readPlayerId(o), readName(o, "name"), readTime(o, "time")};
}

QJsonObject BlockedPlayer::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("time"), time}};
}

QJsonObject BlockList::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "list", recordsToJson(list));
    return o;
}

QJsonObject HistoryQuery::toJson() const
{
    return nameOnly(kType, name);
}

HistoryEntry HistoryEntry::fromJson(const QJsonObject& o)
{
    HistoryEntry h;
    h.time = readTime(o, "t");
    h.opponent = readName(o, "opp");
    h.mine = readFighter(o, "me");
    h.theirs = readFighter(o, "them");
    const QString res = readLine(o, "res", limits::kShort);
    // Only an exact "W", "D" or "L" is kept. For example, "w" or "Win" becomes an empty result.
    h.result = res == u"W" || res == u"D" || res == u"L" ? res : QString();
    h.ranked = readBool(o, "ranked");
    return h;
}

QJsonObject HistoryEntry::toJson() const
{
    return {{QStringLiteral("t"), time},     {QStringLiteral("opp"), opponent},
            {QStringLiteral("me"), mine},    {QStringLiteral("them"), theirs},
            {QStringLiteral("res"), result}, {QStringLiteral("ranked"), ranked}};
}

History History::parse(const QJsonObject& o)
{
    return {readName(o, "name"), readRecords<HistoryEntry>(o, "matches")};
}

QJsonObject History::toJson() const
{
    // The "name" from nameOnly doubles as the player whose matches these are.
    QJsonObject o = nameOnly(kType, name);
    put(o, "matches", recordsToJson(matches));
    return o;
}

QJsonObject LeaderboardQuery::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "region", region);
    return o;
}

LeaderboardRow LeaderboardRow::fromJson(const QJsonObject& o)
{
    LeaderboardRow r;
    r.pos = readCount(o, "pos");
    r.tag = readTag(o, "tag");
    r.name = readName(o, "name");
    r.region = readRegion(o, "region");
    r.fighter = readFighter(o, "char");
    // -1 is the default, meaning no rank, matching the member's initialiser.
    r.rank = readRank(o, "rank", -1);
    r.rankName = readLine(o, "rank_name", limits::kName);
    r.elo = readCount(o, "elo");
    r.wins = readCount(o, "wins");
    r.games = readCount(o, "games");
    return r;
}

QJsonObject LeaderboardRow::toJson() const
{
    return {{QStringLiteral("pos"), pos},
            {QStringLiteral("tag"), tag},
            {QStringLiteral("name"), name},
            {QStringLiteral("region"), region},
            {QStringLiteral("char"), fighter},
            {QStringLiteral("rank"), rank},
            {QStringLiteral("rank_name"), rankName},
            {QStringLiteral("elo"), elo},
            {QStringLiteral("wins"), wins},
            {QStringLiteral("games"), games}};
}

Leaderboard Leaderboard::parse(const QJsonObject& o)
{
    Leaderboard b;
    b.region = readRegion(o, "region");
    b.top = readRecords<LeaderboardRow>(o, "top");
    // A position of 0 means the player is not on the board.
    b.you = readCount(o, "you");
    b.updated = readTime(o, "updated");
    b.players = readCount(o, "players");
    b.total = readCount(o, "total");
    return b;
}

QJsonObject Leaderboard::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "region", region);
    put(o, "top", recordsToJson(top));
    put(o, "you", you);
    put(o, "updated", updated);
    put(o, "players", players);
    put(o, "total", total);
    return o;
}

} // namespace kq::msg
