// SPDX-License-Identifier: MIT
// The daily tournament: its state and bracket, signing up, checking in, watching a duel, and
// the rock-paper-scissors choice when both players want the same side.
#pragma once

#include "messages_common.h"

#include <QMap>

namespace kq::msg {

/// Two names of a duel or its source; "" while not known, "BYE" for a free pass.
using NamePair = std::array<QString, 2>;

struct TourneyQuery
{
    static constexpr const char* kType = "tourney";
    static constexpr Direction kDirection = Direction::ToServer;

    QString region; ///< empty: the player's own

    static TourneyQuery parse(const QJsonObject& o) { return {readRegion(o, "region")}; }
    QJsonObject toJson() const;
    bool operator==(const TourneyQuery&) const = default;
};

struct TourneyNext
{
    QString opponent;
    NamePair from;        ///< the players of the earlier duel whose winner or loser comes next
    bool loserOf = false; ///< the loser of that duel, else its winner
    bool live = false;
    bool operator==(const TourneyNext&) const = default;
};

struct TourneyYou
{
    bool joined = false;
    bool checked = false;
    QString duel; ///< the duel to play now
    bool out = false;
    TourneyNext next;
    bool operator==(const TourneyYou&) const = default;
};

struct TourneyPlace
{
    int place = 0;
    QString name;

    static TourneyPlace fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const TourneyPlace&) const = default;
};

struct TourneyDuel
{
    QString id;       ///< "W1-2", "L3-1", "GF", "GF2"
    QString round;    ///< "W1", "L3", "GF", "GF2"
    NamePair players; ///< "p"
    IntPair games{0, 0};
    QString winner;
    QString state; ///< "wait", "done" or a running state
    bool live = false;

    static TourneyDuel fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const TourneyDuel&) const = default;
};

/// The tournament state ("tourney" from the server).
struct TourneyState
{
    static constexpr const char* kType = "tourney";
    static constexpr Direction kDirection = Direction::ToClient;
    static constexpr int kMaxDuels = 1024;

    QString state; ///< "signup", "checkin", "running", "done", "cancelled"; empty: nothing known
    QString region;
    QString ownRegion;
    double now = 0;
    double signupAt = 0;
    double checkinAt = 0;
    double startAt = 0;
    int players = 0;
    int checked = 0;
    int minPlayers = 4;
    TourneyYou you;
    QString lastDay;
    QList<TourneyPlace> lastTop;
    QStringList standings;
    QList<TourneyDuel> bracket;
    bool preview = false;
    QMap<QString, int> tags; ///< name -> tag number

    static TourneyState parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const TourneyState&) const = default;
};

using TourneyJoin = EmptyMessage<"tourney_join", Direction::ToServer>;
using TourneyLeave = EmptyMessage<"tourney_leave", Direction::ToServer>;
using TourneyCheckin = EmptyMessage<"tourney_checkin", Direction::ToServer>;

struct TourneyWatch
{
    static constexpr const char* kType = "tourney_watch";
    static constexpr Direction kDirection = Direction::ToServer;

    QString duel;
    QString region;

    static TourneyWatch parse(const QJsonObject& o) { return {readId(o, "duel"), readRegion(o, "region")}; }
    QJsonObject toJson() const;
    bool operator==(const TourneyWatch&) const = default;
};

/// "rps" from the server: choose rock, paper or scissors.
struct RpsPrompt
{
    static constexpr const char* kType = "rps";
    static constexpr Direction kDirection = Direction::ToClient;

    int seconds = 20;
    QString tie; ///< after a tie: the choice both made

    static RpsPrompt parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const RpsPrompt&) const = default;
};

/// "rps" to the server: "R", "P" or "S".
struct RpsChoice
{
    static constexpr const char* kType = "rps";
    static constexpr Direction kDirection = Direction::ToServer;

    QString choice;

    static RpsChoice parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const RpsChoice&) const = default;
};

struct RpsResult
{
    static constexpr const char* kType = "rps_result";
    static constexpr Direction kDirection = Direction::ToClient;

    bool won = false;
    int side = 0; ///< 1 left, 2 right
    QString you;
    QString opp;

    static RpsResult parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const RpsResult&) const = default;
};

/// "R", "P" or "S"; anything else gives empty.
QString readRpsChoice(const QJsonObject& o, const char* key);

} // namespace kq::msg
