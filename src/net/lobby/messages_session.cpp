// SPDX-License-Identifier: MIT
#include "messages_session.h"

namespace kq::msg {

// Reads every field from the top level of the message, so "hello" and "profile" share this one
// reader. "side" is read within 0..2, and absent booleans read as false.
ProfileFields ProfileFields::fromJson(const QJsonObject& o)
{
    ProfileFields p;
    p.fighter = readFighter(o, "char");
    p.costume = readCostume(o, "costume");
    p.custom = readLook(o, "custom");
    p.side = readInt(o, "side", 0, 0, 2);
    p.region = readRegion(o, "region");
    p.regionLock = readBool(o, "region_lock");
    p.strict = readBool(o, "strict");
    p.wifi = readBool(o, "wifi");
    p.noWifi = readBool(o, "no_wifi");
    p.voice = readBool(o, "voice");
    return p;
}

// Writes the same keys that fromJson reads. Hello and Profile call it on their typed object before
// or instead of adding their own fields.
void ProfileFields::writeTo(QJsonObject& o) const
{
    put(o, "char", fighter);
    put(o, "costume", costume);
    put(o, "custom", custom);
    put(o, "side", side);
    put(o, "region", region);
    put(o, "region_lock", regionLock);
    put(o, "strict", strict);
    put(o, "wifi", wifi);
    put(o, "no_wifi", noWifi);
    put(o, "voice", voice);
}

Hello Hello::parse(const QJsonObject& o)
{
    Hello h;
    h.profile = ProfileFields::fromJson(o);
    // proto and relay are accepted up to 1000000. build is read as an id, and edition as an id of
    // up to limits::kShort characters.
    h.proto = readInt(o, "proto", 0, 0, 1000000);
    h.privateLobbies = readBool(o, "private_lobbies");
    h.version = readLine(o, "version", limits::kShort);
    h.clientId = readLine(o, "client_id", limits::kIdentity);
    h.machine = readLine(o, "machine", limits::kIdentity);
    h.build = readId(o, "build");
    h.edition = readId(o, "edition", limits::kShort);
    h.tzRegion = readRegion(o, "tz_region");
    h.relay = readInt(o, "relay", 0, 0, 1000000);
    return h;
}

QJsonObject Hello::toJson() const
{
    QJsonObject o = typed(kType);
    // The profile keys and the greeting's own keys share one flat object, which is the shape
    // Hello::parse reads back.
    profile.writeTo(o);
    put(o, "proto", proto);
    put(o, "private_lobbies", privateLobbies);
    put(o, "version", version);
    put(o, "client_id", clientId);
    put(o, "machine", machine);
    put(o, "build", build);
    put(o, "edition", edition);
    put(o, "tz_region", tzRegion);
    put(o, "relay", relay);
    return o;
}

QJsonObject Profile::toJson() const
{
    QJsonObject o = typed(kType);
    profile.writeTo(o);
    return o;
}

QJsonObject Welcome::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "mail", mail);
    return o;
}

QJsonObject Auth::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "session", session);
    return o;
}

QJsonObject Guest::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "name", name);
    return o;
}

// Keeps an entry only when its key is the canonical decimal form of an index in
// 0..limits::kFighterMax and its value is a JSON number. Example: from {"7": 1, "07": 2, "x": 0,
// "3": "1"} only "7" survives, because "07" is not canonical, "x" is not a number and "3" holds a
// string.
QJsonObject sanitizedCostumes(const QJsonObject& costumes)
{
    QJsonObject out;
    for (auto it = costumes.begin(); it != costumes.end(); ++it) {
        bool ok = false;
        const int fighter = it.key().toInt(&ok);
        // Only the canonical spelling of an index counts ("7", not "07" or " 7").
        if (!ok || fighter < 0 || fighter > limits::kFighterMax || QString::number(fighter) != it.key())
            continue;
        if (!it.value().isDouble())
            continue;
        // readCostume reads a named field of an object. The value is therefore wrapped in a
        // one-key object under "c", so that each costume passes the same rule as a top-level
        // "costume".
        QJsonObject probe;
        probe.insert(QStringLiteral("c"), it.value());
        out.insert(it.key(), readCostume(probe, "c"));
    }
    return out;
}

// Compares against a default-built value, so the copy is empty only when every optional is unset.
// A present but empty costumes object counts as non-empty.
bool OnlineSettingsData::isEmpty() const
{
    return *this == OnlineSettingsData{};
}

OnlineSettingsData OnlineSettingsData::fromJson(const QJsonObject& o)
{
    OnlineSettingsData d;
    d.charIndex = readOptionalInt(o, "char_index", 0, limits::kFighterMax);
    // costumes is set whenever the key holds an object, even one that sanitizing leaves empty. Any
    // other value leaves it unset.
    if (o.value(QStringLiteral("costumes")).isObject())
        d.costumes = sanitizedCostumes(readObject(o, "costumes"));
    d.delay = readOptionalInt(o, "delay", 0, 3);
    d.keys = readOptionalInt(o, "keys", 0, 3);
    d.maxPing = readOptionalInt(o, "max_ping", 0, 1000);
    d.side = readOptionalInt(o, "side", 0, 2);
    // An empty result from readRegion leaves region unset instead of storing an empty text.
    if (const QString region = readRegion(o, "region"); !region.isEmpty())
        d.region = region;
    // readBool always yields a value. This lambda sets the field only when the key holds a real
    // JSON boolean, so a missing key, null or a number stays unset.
    auto optionalBool = [&](const char* key) -> std::optional<bool> {
        if (!o.value(QLatin1String(key)).isBool())
            return std::nullopt;
        return readBool(o, key);
    };
    d.regionLock = optionalBool("region_lock");
    d.strict = optionalBool("strict");
    d.noWifi = optionalBool("no_wifi");
    return d;
}

QJsonObject OnlineSettingsData::toJson() const
{
    // Has no "t": the result travels nested under "data" in Settings and under "settings" in
    // Account. Unset fields are left out.
    QJsonObject o;
    if (charIndex)
        put(o, "char_index", *charIndex);
    if (costumes)
        put(o, "costumes", *costumes);
    if (delay)
        put(o, "delay", *delay);
    if (keys)
        put(o, "keys", *keys);
    if (maxPing)
        put(o, "max_ping", *maxPing);
    if (side)
        put(o, "side", *side);
    if (region)
        put(o, "region", *region);
    if (regionLock)
        put(o, "region_lock", *regionLock);
    if (strict)
        put(o, "strict", *strict);
    if (noWifi)
        put(o, "no_wifi", *noWifi);
    return o;
}

Settings Settings::parse(const QJsonObject& o)
{
    // The settings sit in the nested "data" object, not at the message's top level.
    return {OnlineSettingsData::fromJson(readObject(o, "data"))};
}

QJsonObject Settings::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "data", data.toJson());
    return o;
}

PollInfo PollInfo::fromJson(const QJsonObject& o)
{
    PollInfo p;
    p.id = readId(o, "id");
    p.question = readText(o, "question", limits::kMessage);
    p.canVote = readBool(o, "can_vote");
    // The fallback of -1 means no choice yet, matching the member's initialiser.
    p.voted = readInt(o, "voted", -1, -1, 1);
    return p;
}

QJsonObject PollInfo::toJson() const
{
    QJsonObject o;
    put(o, "id", id);
    put(o, "question", question);
    put(o, "can_vote", canVote);
    put(o, "voted", voted);
    return o;
}

NoticeInfo NoticeInfo::fromJson(const QJsonObject& o)
{
    return {readLine(o, "text", limits::kMessage), readTime(o, "at")};
}

void NoticeInfo::writeTo(QJsonObject& o) const
{
    put(o, "text", text);
    put(o, "at", at);
}

// Uses the same canonical-key rule as sanitizedCostumes and also requires an object value. Its
// "wins" and "losses" are read as counts, and the QMap keeps the entries ordered by index.
QMap<int, FighterStats> fighterStatsFromJson(const QJsonObject& chars)
{
    QMap<int, FighterStats> out;
    for (auto it = chars.begin(); it != chars.end(); ++it) {
        bool ok = false;
        const int fighter = it.key().toInt(&ok);
        if (!ok || fighter < 0 || fighter > limits::kFighterMax || QString::number(fighter) != it.key() ||
            !it.value().isObject())
            continue;
        const QJsonObject stats = it.value().toObject();
        out.insert(fighter, {readCount(stats, "wins"), readCount(stats, "losses")});
    }
    return out;
}

// Writes each key back as the decimal text that fighterStatsFromJson accepts.
QJsonObject fighterStatsToJson(const QMap<int, FighterStats>& chars)
{
    QJsonObject out;
    for (auto it = chars.begin(); it != chars.end(); ++it)
        out.insert(QString::number(it.key()), QJsonObject{{QStringLiteral("wins"), it.value().wins},
                                                          {QStringLiteral("losses"), it.value().losses}});
    return out;
}

Account Account::parse(const QJsonObject& o)
{
    Account a;
    a.guest = readBool(o, "guest");
    a.admin = readBool(o, "admin");
    a.name = readName(o, "name");
    // Only a string "login" is read; any other value or a missing key copies the name already
    // read.
    a.login = o.value(QStringLiteral("login")).isString() ? readName(o, "login") : a.name;
    a.email = readLine(o, "email", limits::kEmail);
    a.renameIn = readInt(o, "rename_in", 0, 0, limits::kSeconds);
    // The fallbacks 500 for elo and 15 for rank equal the member initialisers, so an absent field
    // reads as a fresh record.
    a.elo = readInt(o, "elo", 500, 0, limits::kCount);
    a.games = readCount(o, "games");
    a.wins = readCount(o, "wins");
    a.rank = readRank(o, "rank", 15);
    a.tag = readTag(o, "tag");
    a.chars = fighterStatsFromJson(readObject(o, "chars"));
    // Reads at most limits::kRankMax + 1 names.
    a.rankNames = readNames(o, "rank_names", limits::kRankMax + 1);
    a.online = readOptionalInt(o, "online", 0, limits::kCount);
    a.poll = PollInfo::fromJson(readObject(o, "poll"));
    a.notice = NoticeInfo::fromJson(readObject(o, "notice"));
    // A missing or empty token leaves session unset, so only a non-empty token is offered as new.
    if (const QString token = readToken(o, "session"); !token.isEmpty())
        a.session = token;
    a.settings = OnlineSettingsData::fromJson(readObject(o, "settings"));
    return a;
}

QJsonObject Account::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "guest", guest);
    put(o, "admin", admin);
    put(o, "name", name);
    put(o, "login", login);
    put(o, "email", email);
    put(o, "rename_in", renameIn);
    put(o, "elo", elo);
    put(o, "games", games);
    put(o, "wins", wins);
    put(o, "rank", rank);
    put(o, "tag", tag);
    put(o, "chars", fighterStatsToJson(chars));
    put(o, "rank_names", namesToJson(rankNames));
    // online and session are written only when set, so a record written and parsed again keeps
    // them absent.
    if (online)
        put(o, "online", *online);
    put(o, "poll", poll.toJson());
    // NoticeInfo writes its fields flat, so it gets its own object nested under "notice". This
    // matches Account::parse reading "notice" with readObject.
    QJsonObject noticeObject;
    notice.writeTo(noticeObject);
    put(o, "notice", noticeObject);
    if (session)
        put(o, "session", *session);
    put(o, "settings", settings.toJson());
    return o;
}

QJsonObject Online::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "n", n);
    return o;
}

QJsonObject Logout::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "session", session);
    return o;
}

ServerError ServerError::parse(const QJsonObject& o)
{
    ServerError e;
    // The error code travels under the key "msg" and is read as one short line.
    e.code = readLine(o, "msg", limits::kShort);
    e.seconds = readInt(o, "seconds", 0, 0, limits::kSeconds);
    e.name = readName(o, "name");
    e.yours = readLine(o, "yours", limits::kShort);
    e.theirs = readLine(o, "theirs", limits::kShort);
    return e;
}

QJsonObject ServerError::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "msg", code);
    // The extra fields belong to a few codes only; the others go out without them.
    if (seconds != 0)
        put(o, "seconds", seconds);
    if (!name.isEmpty())
        put(o, "name", name);
    if (!yours.isEmpty())
        put(o, "yours", yours);
    if (!theirs.isEmpty())
        put(o, "theirs", theirs);
    return o;
}

} // namespace kq::msg
