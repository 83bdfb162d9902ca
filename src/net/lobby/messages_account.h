// SPDX-License-Identifier: MIT
// Account messages: login, registration (with or without an e-mail code), password reset,
// rename, password and e-mail changes, and the server's answers to them.
#pragma once

#include "messages_common.h"

namespace kq::msg {

/// Limits of the account page's fields; the server judges the content.
namespace limits {
inline constexpr int kLoginField = 254; ///< an account name or an e-mail address (reset modes)
inline constexpr int kCode = 16;        ///< e-mail codes are 6 digits
} // namespace limits

struct Login
{
    static constexpr const char* kType = "login";
    static constexpr Direction kDirection = Direction::ToServer;

    QString name; ///< login name
    QString password;

    static Login parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const Login&) const = default;
};

/// Without an e-mail only name and password go out; with one, the e-mail and its code too.
struct Register
{
    static constexpr const char* kType = "register";
    static constexpr Direction kDirection = Direction::ToServer;

    QString name;
    QString password;
    QString email;
    QString code;

    static Register parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const Register&) const = default;
};

struct EmailCode
{
    static constexpr const char* kType = "email_code";
    static constexpr Direction kDirection = Direction::ToServer;

    QString email;
    QString purpose; ///< "register" or "change"

    static EmailCode parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const EmailCode&) const = default;
};

struct CodeSent
{
    static constexpr const char* kType = "code_sent";
    static constexpr Direction kDirection = Direction::ToClient;

    QString purpose; ///< "register", "reset", or anything else for the e-mail change
    QString code;    ///< the code itself when the server cannot send mail

    static CodeSent parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const CodeSent&) const = default;
};

struct ResetCode
{
    static constexpr const char* kType = "reset_code";
    static constexpr Direction kDirection = Direction::ToServer;

    QString name; ///< account name or e-mail address

    static ResetCode parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const ResetCode&) const = default;
};

struct Reset
{
    static constexpr const char* kType = "reset";
    static constexpr Direction kDirection = Direction::ToServer;

    QString name;
    QString code;
    QString password; ///< the new password

    static Reset parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const Reset&) const = default;
};

struct Rename
{
    static constexpr const char* kType = "rename";
    static constexpr Direction kDirection = Direction::ToServer;

    QString name;

    static Rename parse(const QJsonObject& o) { return {readName(o, "name")}; }
    QJsonObject toJson() const;
    bool operator==(const Rename&) const = default;
};

struct PasswordChange
{
    static constexpr const char* kType = "password_change";
    static constexpr Direction kDirection = Direction::ToServer;

    QString oldPassword; ///< "old"
    QString password;    ///< the new one

    static PasswordChange parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const PasswordChange&) const = default;
};

struct PasswordChanged
{
    static constexpr const char* kType = "password_changed";
    static constexpr Direction kDirection = Direction::ToClient;

    QString session; ///< the new session token

    static PasswordChanged parse(const QJsonObject& o) { return {readToken(o, "session")}; }
    QJsonObject toJson() const;
    bool operator==(const PasswordChanged&) const = default;
};

struct EmailSet
{
    static constexpr const char* kType = "email_set";
    static constexpr Direction kDirection = Direction::ToServer;

    QString email;
    QString code;

    static EmailSet parse(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const EmailSet&) const = default;
};

struct EmailSaved
{
    static constexpr const char* kType = "email_saved";
    static constexpr Direction kDirection = Direction::ToClient;

    QString email;

    static EmailSaved parse(const QJsonObject& o) { return {readLine(o, "email", limits::kEmail)}; }
    QJsonObject toJson() const;
    bool operator==(const EmailSaved&) const = default;
};

} // namespace kq::msg
