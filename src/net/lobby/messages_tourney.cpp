// SPDX-License-Identifier: MIT
#include "messages_tourney.h"

namespace kq::msg {

namespace {

// Upper bound for places and for player counts read from the server.
constexpr int kMaxPlayers = 100000;
// Cap on how many name-to-tag entries TourneyState::parse keeps.
constexpr int kMaxTags = 4096;

NamePair readNamePair(const QJsonObject& o, const char* key)
{
    // Positions matter (left and right player): a non-text element stays an unknown name.
    NamePair pair;
    const QJsonArray array = readArray(o, key);
    // Only the first two elements are read; extra ones are ignored and missing ones stay empty.
    // For example, ["a", 5] gives {"a", ""}.
    for (int i = 0; i < 2 && i < array.size(); ++i)
        if (array.at(i).isString())
            pair[static_cast<std::size_t>(i)] = oneLine(array.at(i).toString(), limits::kName);
    return pair;
}

QJsonArray namePairToJson(const NamePair& pair)
{
    // Both slots are always written, so an unknown name goes out as "".
    return QJsonArray{pair[0], pair[1]};
}

double readClock(const QJsonObject& o, const char* key)
{
    // A time value defaulting to 0 and clamped to the range 0 to limits::kTimeMax.
    return readNumber(o, key, 0, 0, static_cast<double>(limits::kTimeMax));
}

} // namespace

QString readRpsChoice(const QJsonObject& o, const char* key)
{
    const QString choice = readLine(o, key, limits::kShort);
    // The comparison is exact, so "r" or "rock" yields an empty choice.
    return choice == u"R" || choice == u"P" || choice == u"S" ? choice : QString();
}

QJsonObject TourneyQuery::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "region", region);
    return o;
}

TourneyPlace TourneyPlace::fromJson(const QJsonObject& o)
{
    // Place defaults to 0 and is clamped to 0..kMaxPlayers.
    return {readInt(o, "place", 0, 0, kMaxPlayers), readName(o, "name")};
}

QJsonObject TourneyPlace::toJson() const
{
    return {{QStringLiteral("place"), place}, {QStringLiteral("name"), name}};
}

TourneyDuel TourneyDuel::fromJson(const QJsonObject& o)
{
    TourneyDuel d;
    d.id = readId(o, "id");
    d.round = readId(o, "round", limits::kShort);
    d.players = readNamePair(o, "p");
    d.games = readPair(o, "games", 0, 1000);
    d.winner = readName(o, "winner");
    d.state = readId(o, "state", limits::kShort);
    d.live = readBool(o, "live");
    return d;
}

QJsonObject TourneyDuel::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("round"), round},
            {QStringLiteral("p"), namePairToJson(players)},
            {QStringLiteral("games"), pairToJson(games)},
            {QStringLiteral("winner"), winner},
            {QStringLiteral("state"), state},
            {QStringLiteral("live"), live}};
}

TourneyState TourneyState::parse(const QJsonObject& o)
{
    TourneyState s;
    s.state = readId(o, "state", limits::kShort);
    s.region = readRegion(o, "region");
    s.ownRegion = readRegion(o, "own_region");
    s.now = readClock(o, "now");
    s.signupAt = readClock(o, "signup_at");
    s.checkinAt = readClock(o, "checkin_at");
    s.startAt = readClock(o, "start_at");
    s.players = readInt(o, "players", 0, 0, kMaxPlayers);
    s.checked = readInt(o, "checked", 0, 0, kMaxPlayers);
    // The default of 4 equals the member initialiser, so a missing key and a default-built state
    // agree.
    s.minPlayers = readInt(o, "min_players", 4, 0, kMaxPlayers);

    const QJsonObject you = readObject(o, "you");
    s.you.joined = readBool(you, "joined");
    s.you.checked = readBool(you, "checked");
    s.you.duel = readId(you, "duel");
    s.you.out = readBool(you, "out");
    const QJsonObject next = readObject(you, "next");
    s.you.next.opponent = readName(next, "opponent");
    s.you.next.from = readNamePair(next, "from");
    s.you.next.loserOf = readBool(next, "loser_of");
    s.you.next.live = readBool(next, "live");

    const QJsonObject last = readObject(o, "last");
    s.lastDay = readLine(last, "day", limits::kShort);
    // At most 64 places are read from the previous day's result.
    s.lastTop = readRecords<TourneyPlace>(last, "top", 64);

    // Standings and bracket are both capped at kMaxDuels entries.
    s.standings = readNames(o, "standings", kMaxDuels);
    s.bracket = readRecords<TourneyDuel>(o, "bracket", kMaxDuels);
    s.preview = readBool(o, "preview");
    const QJsonObject tags = readObject(o, "tags");
    // Reading stops once kMaxTags entries are kept. Keys are cut to one line of at most
    // limits::kName. If two keys shorten to the same name, the later one in iteration order
    // replaces the earlier in the map.
    for (auto it = tags.begin(); it != tags.end() && s.tags.size() < kMaxTags; ++it) {
        const QString name = oneLine(it.key(), limits::kName);
        // Empty names and non-number values are skipped rather than stored as tag 0.
        if (name.isEmpty() || !it.value().isDouble())
            continue;
        // Wrapping the value under a fixed key lets readTag apply its usual rules to a number that
        // arrived as a map value.
        QJsonObject probe;
        probe.insert(QStringLiteral("tag"), it.value());
        s.tags.insert(name, readTag(probe, "tag"));
    }
    return s;
}

QJsonObject TourneyState::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "state", state);
    put(o, "region", region);
    put(o, "own_region", ownRegion);
    put(o, "now", now);
    put(o, "signup_at", signupAt);
    put(o, "checkin_at", checkinAt);
    put(o, "start_at", startAt);
    put(o, "players", players);
    put(o, "checked", checked);
    put(o, "min_players", minPlayers);
    const QJsonObject next{{QStringLiteral("opponent"), you.next.opponent},
                           {QStringLiteral("from"), namePairToJson(you.next.from)},
                           {QStringLiteral("loser_of"), you.next.loserOf},
                           {QStringLiteral("live"), you.next.live}};
    put(o, "you",
        QJsonObject{{QStringLiteral("joined"), you.joined},
                    {QStringLiteral("checked"), you.checked},
                    {QStringLiteral("duel"), you.duel},
                    {QStringLiteral("out"), you.out},
                    {QStringLiteral("next"), next}});
    put(o, "last",
        QJsonObject{{QStringLiteral("day"), lastDay}, {QStringLiteral("top"), recordsToJson(lastTop)}});
    put(o, "standings", namesToJson(standings));
    put(o, "bracket", recordsToJson(bracket));
    put(o, "preview", preview);
    // Tags go back out as an object keyed by name, the shape parse expects.
    QJsonObject tagsObject;
    for (auto it = tags.begin(); it != tags.end(); ++it)
        tagsObject.insert(it.key(), it.value());
    put(o, "tags", tagsObject);
    return o;
}

QJsonObject TourneyWatch::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "duel", duel);
    put(o, "region", region);
    return o;
}

RpsPrompt RpsPrompt::parse(const QJsonObject& o)
{
    // Seconds default to 20 and are clamped to 0..600. The tie is filtered like any choice.
    return {readInt(o, "seconds", 20, 0, 600), readRpsChoice(o, "tie")};
}

QJsonObject RpsPrompt::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "seconds", seconds);
    // "tie" is omitted when empty, so a first prompt carries only the seconds.
    if (!tie.isEmpty())
        put(o, "tie", tie);
    return o;
}

RpsChoice RpsChoice::parse(const QJsonObject& o)
{
    return {readRpsChoice(o, "choice")};
}

QJsonObject RpsChoice::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "choice", choice);
    return o;
}

RpsResult RpsResult::parse(const QJsonObject& o)
{
    // Side is clamped to 0..2; 0 is neither left nor right. Both choices pass through
    // readRpsChoice.
    return {readBool(o, "won"), readInt(o, "side", 0, 0, 2), readRpsChoice(o, "you"),
            readRpsChoice(o, "opp")};
}

QJsonObject RpsResult::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "won", won);
    put(o, "side", side);
    put(o, "you", you);
    put(o, "opp", opp);
    return o;
}

} // namespace kq::msg
