// SPDX-License-Identifier: MIT
// Polls, notices and log upload.
#pragma once

#include "messages_common.h"
#include "messages_session.h"

namespace kq::msg {

struct Vote
{
    static constexpr const char* kType = "vote";
    static constexpr Direction kDirection = Direction::ToServer;

    QString poll;   ///< the poll's "id"
    int choice = 0; ///< 1 yes, 0 no

    static Vote parse(const QJsonObject& o) { return {readId(o, "poll"), readInt(o, "choice", 0, 0, 1)}; }
    QJsonObject toJson() const;
    bool operator==(const Vote&) const = default;
};

struct Voted
{
    static constexpr const char* kType = "voted";
    static constexpr Direction kDirection = Direction::ToClient;

    int choice = 0;

    static Voted parse(const QJsonObject& o) { return {readInt(o, "choice", 0, -1, 1)}; }
    QJsonObject toJson() const;
    bool operator==(const Voted&) const = default;
};

struct Notice
{
    static constexpr const char* kType = "notice";
    static constexpr Direction kDirection = Direction::ToClient;

    NoticeInfo notice;

    static Notice parse(const QJsonObject& o) { return {NoticeInfo::fromJson(o)}; }
    QJsonObject toJson() const;
    bool operator==(const Notice&) const = default;
};

/// One piece of an uploaded log: at most 64 pieces of 44000 Base64 characters.
struct LogPiece
{
    static constexpr const char* kType = "log";
    static constexpr Direction kDirection = Direction::ToServer;
    static constexpr int kMaxPieces = 64;

    int i = 0; ///< piece number from 0
    int n = 0; ///< number of pieces
    QString version;
    QString data;

    static LogPiece parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const LogPiece&) const = default;
};

struct LogSaved
{
    static constexpr const char* kType = "log_saved";
    static constexpr Direction kDirection = Direction::ToClient;

    bool ok = false;
    int wait = 0; ///< seconds until the next upload is allowed

    static LogSaved parse(const QJsonObject& o)
    {
        return {readBool(o, "ok"), readInt(o, "wait", 0, 0, limits::kSeconds)};
    }
    QJsonObject toJson() const;
    bool operator==(const LogSaved&) const = default;
};

} // namespace kq::msg
