// SPDX-License-Identifier: MIT
// Session messages: the greeting and the player's profile, the welcome, logging in with a token
// or as a guest, the account record, the online count, logout and the server's error message,
// and the online settings the server keeps for an account.
#pragma once

#include "core/version.h"
#include "messages_common.h"

#include <QMap>

namespace kq::msg {

/// The search parameters the server matches with; "hello" carries them and "profile" repeats
/// them whenever one changes.
struct ProfileFields
{
    int fighter = 0; ///< "char"
    int costume = 0;
    QString custom; ///< the custom look, empty when none
    int side = 0;   ///< 0 random, 1 left, 2 right
    QString region;
    bool regionLock = false;
    bool strict = false;
    bool wifi = false;
    bool noWifi = false;
    bool voice = false;

    static ProfileFields fromJson(const QJsonObject& o);
    void writeTo(QJsonObject& o) const;
    bool operator==(const ProfileFields&) const = default;
};

/// The greeting. The member initialisers are what this launcher sends; a received greeting
/// reads absent fields as 0, false or empty, so an old client shows up as one. The client and
/// machine ids are one-line texts of up to limits::kIdentity characters: the server keys bans
/// and sessions on them as they come, so an odd one is cut, not dropped.
struct Hello
{
    static constexpr const char* kType = "hello";
    static constexpr Direction kDirection = Direction::ToServer;

    ProfileFields profile;
    int proto = 2;
    bool privateLobbies = true;
    QString version = QString::fromLatin1(kLauncherVersion);
    QString clientId;
    QString machine;
    QString build;
    QString edition = QStringLiteral("kq");
    QString tzRegion;
    int relay = 2;

    static Hello parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const Hello&) const = default;
};

struct Profile
{
    static constexpr const char* kType = "profile";
    static constexpr Direction kDirection = Direction::ToServer;

    ProfileFields profile;

    static Profile parse(const QJsonObject& o) { return {ProfileFields::fromJson(o)}; }
    QJsonObject toJson() const;
    bool operator==(const Profile&) const = default;
};

struct Welcome
{
    static constexpr const char* kType = "welcome";
    static constexpr Direction kDirection = Direction::ToClient;

    bool mail = false;

    static Welcome parse(const QJsonObject& o) { return {readBool(o, "mail")}; }
    QJsonObject toJson() const;
    bool operator==(const Welcome&) const = default;
};

/// Logging in again with the stored session token.
struct Auth
{
    static constexpr const char* kType = "auth";
    static constexpr Direction kDirection = Direction::ToServer;

    QString session;

    static Auth parse(const QJsonObject& o) { return {readToken(o, "session")}; }
    QJsonObject toJson() const;
    bool operator==(const Auth&) const = default;
};

struct Guest
{
    static constexpr const char* kType = "guest";
    static constexpr Direction kDirection = Direction::ToServer;

    QString name;

    static Guest parse(const QJsonObject& o) { return {readName(o, "name")}; }
    QJsonObject toJson() const;
    bool operator==(const Guest&) const = default;
};

/// The online subset of the settings. Every field is optional: the server's copy overrides only
/// the fields it has, and an empty copy means the server has none yet.
struct OnlineSettingsData
{
    std::optional<int> charIndex;        ///< 0..42
    std::optional<QJsonObject> costumes; ///< fighter index as decimal text -> costume 0..2
    std::optional<int> delay;            ///< 0..3
    std::optional<int> keys;             ///< 0..3
    std::optional<int> maxPing;          ///< 0..1000
    std::optional<int> side;             ///< 0..2
    std::optional<QString> region;
    std::optional<bool> regionLock;
    std::optional<bool> strict;
    std::optional<bool> noWifi;

    bool isEmpty() const;
    static OnlineSettingsData fromJson(const QJsonObject& o);
    /// Only the fields that are set; the shape LauncherSettings::applyServerSettings takes.
    QJsonObject toJson() const;
    bool operator==(const OnlineSettingsData&) const = default;
};

/// A "costumes" object kept to valid entries: keys "0".."42", values 0..2.
QJsonObject sanitizedCostumes(const QJsonObject& costumes);

struct Settings
{
    static constexpr const char* kType = "settings";
    static constexpr Direction kDirection = Direction::ToServer;

    OnlineSettingsData data;

    static Settings parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const Settings&) const = default;
};

struct FighterStats
{
    int wins = 0;
    int losses = 0;
    bool operator==(const FighterStats&) const = default;
};

/// Per fighter index, keyed by the index written as decimal text; other keys are dropped.
QMap<int, FighterStats> fighterStatsFromJson(const QJsonObject& chars);
QJsonObject fighterStatsToJson(const QMap<int, FighterStats>& chars);

struct PollInfo
{
    QString id;
    QString question;
    bool canVote = false;
    int voted = -1; ///< the choice already made: -1 none, 0 no, 1 yes

    static PollInfo fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const PollInfo&) const = default;
};

struct NoticeInfo
{
    QString text;
    qint64 at = 0; ///< the announced event, seconds since the epoch; 0 none

    static NoticeInfo fromJson(const QJsonObject& o);
    void writeTo(QJsonObject& o) const;
    bool operator==(const NoticeInfo&) const = default;
};

/// The account record: a login (account or guest) succeeded or the account changed.
struct Account
{
    static constexpr const char* kType = "account";
    static constexpr Direction kDirection = Direction::ToClient;

    bool guest = false;
    bool admin = false;
    QString name;
    QString login; ///< defaults to the name
    QString email;
    int renameIn = 0; ///< seconds until a rename is allowed
    int elo = 500;
    int games = 0;
    int wins = 0;
    int rank = 15;
    int tag = 0;
    QMap<int, FighterStats> chars; ///< per fighter index
    QStringList rankNames;
    std::optional<int> online; ///< absent: the count stays as it is
    PollInfo poll;
    NoticeInfo notice;
    std::optional<QString> session; ///< a new session token to store
    OnlineSettingsData settings;

    static Account parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const Account&) const = default;
};

struct Online
{
    static constexpr const char* kType = "online";
    static constexpr Direction kDirection = Direction::ToClient;

    int n = 0;

    static Online parse(const QJsonObject& o) { return {readCount(o, "n")}; }
    QJsonObject toJson() const;
    bool operator==(const Online&) const = default;
};

/// A liveness check the server answers with "pong". The launcher sends none (the socket tells it
/// when the link is lost); tools and tests that talk to the server do.
using Ping = EmptyMessage<"ping", Direction::ToServer>;
using Pong = EmptyMessage<"pong", Direction::ToClient>;
using LoggedOut = EmptyMessage<"logged_out", Direction::ToClient>;

struct Logout
{
    static constexpr const char* kType = "logout";
    static constexpr Direction kDirection = Direction::ToServer;

    QString session;

    static Logout parse(const QJsonObject& o) { return {readToken(o, "session")}; }
    QJsonObject toJson() const;
    bool operator==(const Logout&) const = default;
};

/// "error": "msg" is the code; the other fields belong to particular codes (server_errors.h).
struct ServerError
{
    static constexpr const char* kType = "error";
    static constexpr Direction kDirection = Direction::ToClient;

    QString code;    ///< "msg"
    int seconds = 0; ///< "rename_wait"
    QString name;    ///< "friend_busy"
    QString yours;   ///< "version_mismatch": this launcher's version
    QString theirs;  ///< "version_mismatch": the opponent's

    static ServerError parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const ServerError&) const = default;
};

} // namespace kq::msg
