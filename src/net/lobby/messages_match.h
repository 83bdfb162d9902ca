// SPDX-License-Identifier: MIT
// Matchmaking and match sessions: the search, the match record, readiness, the offer and its
// acceptance, the ping report, the game's reports, ratings, sets and leaving.
#pragma once

#include "messages_common.h"

namespace kq::msg {

/// One side of a match as "start" describes it.
struct MatchPlayer
{
    QString name;
    int fighter = 0; ///< "char", roster index 0..42
    int costume = 0; ///< 0..2
    QString custom;  ///< custom look (160 hexadecimal digits) or empty
    int rank = 0;
    int tag = 0;
    QJsonValue p3{QJsonValue::Undefined}; ///< only compared between two starts

    static MatchPlayer fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const MatchPlayer&) const = default;
};

/// The match record of "start" (and of "watch"): the current match until the next "start".
struct MatchRecord
{
    QString matchId;
    int role = 0; ///< 1 for "p1", 2 for "p2"; 0 when the server sent neither
    MatchPlayer p1;
    MatchPlayer p2;
    bool queue = false;
    bool group = false;
    QString mode; ///< "versus" or "team"
    int teamSize = 3;
    qint64 seed = 0;
    int stage = -1; ///< -1 random
    QString health; ///< "plus1" or "classic"
    std::optional<int> promo;
    bool ranked = false;
    QString tourney;
    bool spec = false;
    bool stateWarning = false;
    QString token; ///< for the "punch" datagrams
    int udpPort = 7701;
    bool relay = false;
    bool relayNow = false;
    bool relaySkip = false;

    static MatchRecord fromJson(const QJsonObject& o);
    /// The fields without "t".
    QJsonObject toJson() const;
    bool operator==(const MatchRecord&) const = default;
};

struct Quick
{
    static constexpr const char* kType = "quick";
    static constexpr Direction kDirection = Direction::ToServer;

    bool ranked = false;      ///< sent only for ranked
    std::optional<bool> wifi; ///< added by the link when absent
    std::optional<bool> voice;

    static Quick parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const Quick&) const = default;
};

using QuickCancel = EmptyMessage<"quick_cancel", Direction::ToServer>;

struct Queued
{
    static constexpr const char* kType = "queued";
    static constexpr Direction kDirection = Direction::ToClient;

    bool ranked = false;

    static Queued parse(const QJsonObject& o) { return {readBool(o, "ranked")}; }
    QJsonObject toJson() const;
    bool operator==(const Queued&) const = default;
};

struct Start
{
    static constexpr const char* kType = "start";
    static constexpr Direction kDirection = Direction::ToClient;

    MatchRecord match;

    static Start parse(const QJsonObject& o) { return {MatchRecord::fromJson(o)}; }
    QJsonObject toJson() const;
    bool operator==(const Start&) const = default;
};

struct Ready
{
    static constexpr const char* kType = "ready";
    static constexpr Direction kDirection = Direction::ToServer;

    QString localIp;
    int localPort = 0;
    QString state; ///< the game's state token
    bool randomStage = false;
    bool rematch = false;

    static Ready parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const Ready&) const = default;
};

/// The offer: accept within "seconds".
struct Confirm
{
    static constexpr const char* kType = "confirm";
    static constexpr Direction kDirection = Direction::ToClient;

    QString matchId;
    int ping = 0;
    bool opponentVoice = false; ///< "opp_voice"
    int seconds = 15;

    static Confirm parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const Confirm&) const = default;
};

struct Accept
{
    static constexpr const char* kType = "accept";
    static constexpr Direction kDirection = Direction::ToServer;

    QString matchId;
    bool yes = false; ///< false declines

    static Accept parse(const QJsonObject& o) { return {readId(o, "match_id"), readBool(o, "yes")}; }
    QJsonObject toJson() const;
    bool operator==(const Accept&) const = default;
};

using Accepted = MatchIdMessage<"accepted", Direction::ToClient>;

struct Go
{
    static constexpr const char* kType = "go";
    static constexpr Direction kDirection = Direction::ToClient;

    QString matchId;
    int ping = 0;

    static Go parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const Go&) const = default;
};

struct Cancel
{
    static constexpr const char* kType = "cancel";
    static constexpr Direction kDirection = Direction::ToClient;

    QString matchId;
    QString reason;   ///< "declined", "timeout", "away", "connection", "ping" ...
    bool you = false; ///< this player caused it
    QString awayWhy;  ///< "crash", "game closed", or a connection loss
    int tries = 0;
    int maxTries = 0;
    int ping = 0;

    static Cancel parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const Cancel&) const = default;
};

struct PingReport
{
    static constexpr const char* kType = "ping_report";
    static constexpr Direction kDirection = Direction::ToServer;

    QString matchId;
    int ms = 0;      ///< best measured ping, 0 when none
    bool ok = false; ///< false: above the search's ping limit

    static PingReport parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const PingReport&) const = default;
};

using Playing = MatchIdMessage<"playing", Direction::ToServer>;

/// "result": the game's report of a finished fight.
struct MatchResult
{
    static constexpr const char* kType = "result";
    static constexpr Direction kDirection = Direction::ToServer;

    QString matchId;
    int winner = 0; ///< the winning slot
    int slow = 0;
    int lag = 0;
    int behind = 0;
    int ping = 0;

    static MatchResult parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const MatchResult&) const = default;
};

using OppGone = MatchIdMessage<"opp_gone", Direction::ToServer>;

struct Forfeit
{
    static constexpr const char* kType = "forfeit";
    static constexpr Direction kDirection = Direction::ToServer;

    QString matchId;
    bool crash = false; ///< the own game crashed

    static Forfeit parse(const QJsonObject& o) { return {readId(o, "match_id"), readBool(o, "crash")}; }
    QJsonObject toJson() const;
    bool operator==(const Forfeit&) const = default;
};

struct Rated
{
    static constexpr const char* kType = "rated";
    static constexpr Direction kDirection = Direction::ToClient;

    int eloDelta = 0;
    int rankDelta = 0;
    int elo = 0;
    int rank = -1;
    std::optional<IntPair> set; ///< the set score, when the server sent one
    int quit = 0;               ///< 0 none, 1 this player left the match, 2 the opponent
    int left = 0;               ///< 0 none, 1 this player left the set, 2 the opponent

    static Rated parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const Rated&) const = default;
};

/// "set": the running set's score and the time to press Next game.
struct SetScore
{
    static constexpr const char* kType = "set";
    static constexpr Direction kDirection = Direction::ToClient;

    IntPair wins{0, 0};
    int target = 2;
    int nextSeconds = 0;

    static SetScore parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const SetScore&) const = default;
};

struct SetOver
{
    static constexpr const char* kType = "set_over";
    static constexpr Direction kDirection = Direction::ToClient;

    QString why; ///< "next_timeout", "no_show", "left", "no_connection" ...
    QString winner;
    QString loser;
    bool tourney = false;

    static SetOver parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const SetOver&) const = default;
};

struct LagWarn
{
    static constexpr const char* kType = "lag_warn";
    static constexpr Direction kDirection = Direction::ToClient;

    QStringList who;
    int ping = 0;
    int expected10 = 0;
    int behind10 = 0;

    static LagWarn parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const LagWarn&) const = default;
};

struct SlowEnd
{
    static constexpr const char* kType = "slow_end";
    static constexpr Direction kDirection = Direction::ToClient;

    QStringList who;
    QList<int> pct; ///< per name, the share of the fight below 60 FPS in per cent
    QString why;
    int ping = 0;
    int expected10 = 0;
    int behind10 = 0;

    static SlowEnd parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const SlowEnd&) const = default;
};

/// Leaving the match, the search or the lobby; in the middle of a lobby set with the lobby id
/// and "forfeit".
struct Leave
{
    static constexpr const char* kType = "leave";
    static constexpr Direction kDirection = Direction::ToServer;

    QString lobby;
    bool forfeit = false;

    static Leave parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const Leave&) const = default;
};

} // namespace kq::msg
