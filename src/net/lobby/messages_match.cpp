// SPDX-License-Identifier: MIT
#include "messages_match.h"

namespace kq::msg {

namespace {

// Bound for frame and lag measurements, which may be negative, and for the rating change of Rated.
constexpr int kMeasure = 1000000; ///< frame and lag measurements

QJsonObject withMatch(const char* type, const QString& matchId)
{
    // Starts every message tied to a match; "match_id" is always written, even when empty.
    QJsonObject o = typed(type);
    put(o, "match_id", matchId);
    return o;
}

int readPing(const QJsonObject& o)
{
    // Round trip time in milliseconds, clamped to 0..60000; missing or not a number gives 0.
    return readInt(o, "ping", 0, 0, limits::kPingMs);
}

int readMeasure(const QJsonObject& o, const char* key)
{
    // A signed measurement within -1000000..1000000, 0 when missing.
    return readInt(o, key, 0, -kMeasure, kMeasure);
}

/// "p3" is only compared: small scalars are kept, anything else counts as absent.
QJsonValue readComparable(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Only a bool, number, null or short text survives; arrays, objects and texts over 64 UTF-16
    // units become Undefined.
    if (v.isBool() || v.isDouble() || v.isNull())
        return v;
    // A long text is dropped whole, not cut.
    if (v.isString() && v.toString().size() <= limits::kShort)
        return v;
    // Undefined is the marker toJson checks to leave "p3" out.
    return QJsonValue(QJsonValue::Undefined);
}

} // namespace

MatchPlayer MatchPlayer::fromJson(const QJsonObject& o)
{
    MatchPlayer p;
    p.name = readName(o, "name");
    p.fighter = readFighter(o, "char");
    p.costume = readCostume(o, "costume");
    // The look text comes through readLook, whose cap is kLook (80 bytes written as 160
    // hexadecimal digits).
    p.custom = readLook(o, "custom");
    p.rank = readRank(o, "rank", 0);
    p.tag = readTag(o, "tag");
    p.p3 = readComparable(o, "p3");
    return p;
}

QJsonObject MatchPlayer::toJson() const
{
    QJsonObject o{{QStringLiteral("name"), name},       {QStringLiteral("char"), fighter},
                  {QStringLiteral("costume"), costume}, {QStringLiteral("custom"), custom},
                  {QStringLiteral("rank"), rank},       {QStringLiteral("tag"), tag}};
    // "p3" goes out only when it was read; a null "p3" is kept and written as null, so a round
    // trip keeps absent and null apart.
    if (!p3.isUndefined())
        put(o, "p3", p3);
    return o;
}

MatchRecord MatchRecord::fromJson(const QJsonObject& o)
{
    MatchRecord m;
    m.matchId = readId(o, "match_id");
    m.role = readRole(o);
    m.p1 = MatchPlayer::fromJson(readObject(o, "p1"));
    m.p2 = MatchPlayer::fromJson(readObject(o, "p2"));
    m.queue = readBool(o, "queue");
    m.group = readBool(o, "group");
    m.mode = readId(o, "mode", limits::kShort);
    // "team_size" falls back to 3 and stays within 1..8, unlike the lobby's fallback of 0.
    m.teamSize = readInt(o, "team_size", 3, 1, 8);
    // The seed is clamped to 2^53 either way so the JSON double that carries it holds it exactly;
    // 2^60 from the server becomes 2^53.
    m.seed = readInt64(o, "seed", 0, -limits::kSeedMax, limits::kSeedMax);
    m.stage = readStage(o, "stage");
    m.health = readId(o, "health", limits::kShort);
    // "promo" stays empty when missing, so toJson leaves it out instead of sending 0.
    m.promo = readOptionalInt(o, "promo", -limits::kCount, limits::kCount);
    m.ranked = readBool(o, "ranked");
    m.tourney = readId(o, "tourney");
    m.spec = readBool(o, "spec");
    m.stateWarning = readBool(o, "state_warning");
    m.token = readToken(o, "token");
    // A port missing or outside 1..65535 gives 7701.
    m.udpPort = readPort(o, "udp_port", 7701);
    m.relay = readBool(o, "relay");
    m.relayNow = readBool(o, "relay_now");
    m.relaySkip = readBool(o, "relay_skip");
    return m;
}

QJsonObject MatchRecord::toJson() const
{
    QJsonObject o;
    put(o, "match_id", matchId);
    put(o, "role", role);
    put(o, "p1", p1.toJson());
    put(o, "p2", p2.toJson());
    put(o, "queue", queue);
    put(o, "group", group);
    put(o, "mode", mode);
    put(o, "team_size", teamSize);
    put(o, "seed", seed);
    put(o, "stage", stage);
    put(o, "health", health);
    if (promo)
        put(o, "promo", *promo);
    put(o, "ranked", ranked);
    put(o, "tourney", tourney);
    put(o, "spec", spec);
    put(o, "state_warning", stateWarning);
    put(o, "token", token);
    put(o, "udp_port", udpPort);
    put(o, "relay", relay);
    put(o, "relay_now", relayNow);
    put(o, "relay_skip", relaySkip);
    return o;
}

Quick Quick::parse(const QJsonObject& o)
{
    Quick q;
    q.ranked = readBool(o, "ranked");
    // "wifi" and "voice" are set only when the field is a JSON bool; otherwise they stay empty,
    // which keeps "not said" apart from false.
    if (o.value(QStringLiteral("wifi")).isBool())
        q.wifi = readBool(o, "wifi");
    if (o.value(QStringLiteral("voice")).isBool())
        q.voice = readBool(o, "voice");
    return q;
}

QJsonObject Quick::toJson() const
{
    QJsonObject o = typed(kType);
    // "ranked" is sent only when true; parse reads a missing "ranked" as false, so both forms mean
    // the same.
    if (ranked)
        put(o, "ranked", true);
    if (wifi)
        put(o, "wifi", *wifi);
    if (voice)
        put(o, "voice", *voice);
    return o;
}

QJsonObject Queued::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "ranked", ranked);
    return o;
}

QJsonObject Start::toJson() const
{
    // A start carries the match record's fields at the top level; "t" is added afterwards because
    // the record's own object has none.
    QJsonObject o = match.toJson();
    put(o, "t", QLatin1String(kType));
    return o;
}

Ready Ready::parse(const QJsonObject& o)
{
    Ready r;
    r.localIp = readIpv4(o, "local_ip");
    // Port 0 stands for no local port: readPort gives this fallback for anything outside 1..65535.
    // An address that is not IPv4 text leaves localIp empty.
    r.localPort = readPort(o, "local_port", 0);
    r.state = readLine(o, "state", limits::kLine);
    r.randomStage = readBool(o, "random_stage");
    r.rematch = readBool(o, "rematch");
    return r;
}

QJsonObject Ready::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "local_ip", localIp);
    put(o, "local_port", localPort);
    put(o, "state", state);
    put(o, "random_stage", randomStage);
    put(o, "rematch", rematch);
    return o;
}

Confirm Confirm::parse(const QJsonObject& o)
{
    Confirm c;
    c.matchId = readId(o, "match_id");
    c.ping = readPing(o);
    c.opponentVoice = readBool(o, "opp_voice");
    // The confirmation window in seconds is 15 when missing and is clamped to 0..600.
    c.seconds = readInt(o, "seconds", 15, 0, 600);
    return c;
}

QJsonObject Confirm::toJson() const
{
    QJsonObject o = withMatch(kType, matchId);
    put(o, "ping", ping);
    put(o, "opp_voice", opponentVoice);
    put(o, "seconds", seconds);
    return o;
}

QJsonObject Accept::toJson() const
{
    QJsonObject o = withMatch(kType, matchId);
    put(o, "yes", yes);
    return o;
}

Go Go::parse(const QJsonObject& o)
{
    return {readId(o, "match_id"), readPing(o)};
}

QJsonObject Go::toJson() const
{
    QJsonObject o = withMatch(kType, matchId);
    put(o, "ping", ping);
    return o;
}

Cancel Cancel::parse(const QJsonObject& o)
{
    Cancel c;
    c.matchId = readId(o, "match_id");
    // "reason" must be a safe id, while "away_why" is a display line with control characters
    // dropped; both are capped at 64.
    c.reason = readId(o, "reason", limits::kShort);
    c.you = readBool(o, "you");
    c.awayWhy = readLine(o, "away_why", limits::kShort);
    c.tries = readInt(o, "tries", 0, 0, 1000);
    c.maxTries = readInt(o, "max_tries", 0, 0, 1000);
    c.ping = readPing(o);
    return c;
}

QJsonObject Cancel::toJson() const
{
    QJsonObject o = withMatch(kType, matchId);
    put(o, "reason", reason);
    put(o, "you", you);
    put(o, "away_why", awayWhy);
    put(o, "tries", tries);
    put(o, "max_tries", maxTries);
    put(o, "ping", ping);
    return o;
}

PingReport PingReport::parse(const QJsonObject& o)
{
    // Braced initialization follows the field order matchId, ms, ok.
    return {readId(o, "match_id"), readInt(o, "ms", 0, 0, limits::kPingMs), readBool(o, "ok")};
}

QJsonObject PingReport::toJson() const
{
    QJsonObject o = withMatch(kType, matchId);
    put(o, "ms", ms);
    put(o, "ok", ok);
    return o;
}

MatchResult MatchResult::parse(const QJsonObject& o)
{
    MatchResult r;
    r.matchId = readId(o, "match_id");
    // "winner" is clamped to 0..2 and is 0 when missing.
    r.winner = readInt(o, "winner", 0, 0, 2);
    r.slow = readMeasure(o, "slow");
    r.lag = readMeasure(o, "lag");
    r.behind = readMeasure(o, "behind");
    r.ping = readPing(o);
    return r;
}

QJsonObject MatchResult::toJson() const
{
    QJsonObject o = withMatch(kType, matchId);
    put(o, "winner", winner);
    put(o, "slow", slow);
    put(o, "lag", lag);
    put(o, "behind", behind);
    put(o, "ping", ping);
    return o;
}

QJsonObject Forfeit::toJson() const
{
    QJsonObject o = withMatch(kType, matchId);
    put(o, "crash", crash);
    return o;
}

Rated Rated::parse(const QJsonObject& o)
{
    Rated r;
    r.eloDelta = readInt(o, "elo_delta", 0, -kMeasure, kMeasure);
    // The rank change is held to -40..40, the width of the badge scale.
    r.rankDelta = readInt(o, "rank_delta", 0, -limits::kRankMax, limits::kRankMax);
    r.elo = readInt(o, "elo", 0, 0, limits::kCount);
    // Rank falls back to -1, no badge, unlike the 0 that lobby players get.
    r.rank = readRank(o, "rank", -1);
    // "set" is absent unless the field is an array of at least two numbers, and toJson writes it
    // back only then.
    r.set = readOptionalPair(o, "set", 0, 1000);
    r.quit = readInt(o, "quit", 0, 0, 2);
    r.left = readInt(o, "left", 0, 0, 2);
    return r;
}

QJsonObject Rated::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "elo_delta", eloDelta);
    put(o, "rank_delta", rankDelta);
    put(o, "elo", elo);
    put(o, "rank", rank);
    if (set)
        put(o, "set", pairToJson(*set));
    put(o, "quit", quit);
    put(o, "left", left);
    return o;
}

SetScore SetScore::parse(const QJsonObject& o)
{
    // "target" is 2 when missing; "next_seconds" is capped at 10000000.
    return {readPair(o, "wins", 0, 1000), readInt(o, "target", 2, 0, 1000),
            readInt(o, "next_seconds", 0, 0, limits::kSeconds)};
}

QJsonObject SetScore::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "wins", pairToJson(wins));
    put(o, "target", target);
    put(o, "next_seconds", nextSeconds);
    return o;
}

SetOver SetOver::parse(const QJsonObject& o)
{
    return {readId(o, "why", limits::kShort), readName(o, "winner"), readName(o, "loser"),
            readBool(o, "tourney")};
}

QJsonObject SetOver::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "why", why);
    put(o, "winner", winner);
    put(o, "loser", loser);
    put(o, "tourney", tourney);
    return o;
}

LagWarn LagWarn::parse(const QJsonObject& o)
{
    // At most 16 names are kept of "who".
    return {readNames(o, "who", 2 * 8), readPing(o), readMeasure(o, "expected10"),
            readMeasure(o, "behind10")};
}

QJsonObject LagWarn::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "who", namesToJson(who));
    put(o, "ping", ping);
    put(o, "expected10", expected10);
    put(o, "behind10", behind10);
    return o;
}

SlowEnd SlowEnd::parse(const QJsonObject& o)
{
    SlowEnd s;
    s.who = readNames(o, "who", 2 * 8);
    const QJsonArray pct = readArray(o, "pct");
    for (const QJsonValue& v : pct) {
        // Percentages pair with "who" by index: the loop stops at the first non-number or once pct
        // is as long as who, so pct never outgrows who. With who ["a","b"] and pct [150, "x", 30],
        // pct becomes [100].
        if (s.pct.size() >= s.who.size() || !v.isDouble())
            break;
        // Clamping comes first and the cast then truncates, so 99.9 becomes 99 and -5 becomes 0.
        s.pct.append(static_cast<int>(std::clamp(v.toDouble(), 0.0, 100.0)));
    }
    s.why = readLine(o, "why", limits::kShort);
    s.ping = readPing(o);
    s.expected10 = readMeasure(o, "expected10");
    s.behind10 = readMeasure(o, "behind10");
    return s;
}

QJsonObject SlowEnd::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "who", namesToJson(who));
    // Percentages go out as whole numbers, in the same order as "who".
    QJsonArray pctArray;
    for (int p : pct)
        pctArray.append(p);
    put(o, "pct", pctArray);
    put(o, "why", why);
    put(o, "ping", ping);
    put(o, "expected10", expected10);
    put(o, "behind10", behind10);
    return o;
}

Leave Leave::parse(const QJsonObject& o)
{
    Leave l;
    l.lobby = readId(o, "lobby");
    // A forfeit belongs to a lobby set; without the lobby there is nothing to forfeit.
    l.forfeit = !l.lobby.isEmpty() && readBool(o, "forfeit");
    return l;
}

QJsonObject Leave::toJson() const
{
    QJsonObject o = typed(kType);
    // Mirrors parse: without a lobby neither field is sent, and parse would drop a forfeit anyway.
    if (!lobby.isEmpty()) {
        put(o, "lobby", lobby);
        put(o, "forfeit", forfeit);
    }
    return o;
}

} // namespace kq::msg
