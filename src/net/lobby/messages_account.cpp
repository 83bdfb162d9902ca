// SPDX-License-Identifier: MIT
#include "messages_account.h"

namespace kq::msg {

namespace {

// Wrong-typed or absent "name" reads as empty. readLine drops control and direction-override
// characters and caps the result at kLoginField, so an e-mail address typed into the reset form
// fits too.
QString readLogin(const QJsonObject& o)
{
    return readLine(o, "name", limits::kLoginField);
}

// readText removes only NUL characters before capping, so tabs, newlines and spaces stay part of
// the password.
QString readPassword(const QJsonObject& o, const char* key)
{
    // Passwords are taken as typed: any character may be part of one.
    return readText(o, key, limits::kPassword);
}

// A code longer than kCode is cut to that length, not refused; the server judges what is left.
QString readCode(const QJsonObject& o)
{
    return readLine(o, "code", limits::kCode);
}

QString readEmail(const QJsonObject& o)
{
    return readLine(o, "email", limits::kEmail);
}

} // namespace

// The brace list fills the fields in declaration order (name, password), so reordering the
// struct's members would swap them silently.
Login Login::parse(const QJsonObject& o)
{
    return {readLogin(o), readPassword(o, "password")};
}

QJsonObject Login::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "name", name);
    put(o, "password", password);
    return o;
}

Register Register::parse(const QJsonObject& o)
{
    // Same order as the struct: name, password, email, code. Absent e-mail or code read as empty,
    // which matches toJson leaving them out, so a record survives toJson() then parse() unchanged.
    return {readLogin(o), readPassword(o, "password"), readEmail(o), readCode(o)};
}

QJsonObject Register::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "name", name);
    put(o, "password", password);
    // Only a registration with an e-mail carries the address and the code sent to it.
    if (!email.isEmpty())
        put(o, "email", email);
    // A code is sent even without an e-mail whenever it is non-empty.
    if (!code.isEmpty())
        put(o, "code", code);
    return o;
}

EmailCode EmailCode::parse(const QJsonObject& o)
{
    // The purpose must be a safe id: "register" passes, while "re gister" reads as empty.
    return {readEmail(o), readId(o, "purpose", limits::kShort)};
}

QJsonObject EmailCode::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "email", email);
    put(o, "purpose", purpose);
    return o;
}

CodeSent CodeSent::parse(const QJsonObject& o)
{
    return {readId(o, "purpose", limits::kShort), readCode(o)};
}

QJsonObject CodeSent::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "purpose", purpose);
    // The server fills "code" only when it cannot mail it, so an empty code is left out.
    if (!code.isEmpty())
        put(o, "code", code);
    return o;
}

ResetCode ResetCode::parse(const QJsonObject& o)
{
    return {readLogin(o)};
}

QJsonObject ResetCode::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "name", name);
    return o;
}

Reset Reset::parse(const QJsonObject& o)
{
    return {readLogin(o), readCode(o), readPassword(o, "password")};
}

QJsonObject Reset::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "name", name);
    put(o, "code", code);
    put(o, "password", password);
    return o;
}

QJsonObject Rename::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "name", name);
    return o;
}

PasswordChange PasswordChange::parse(const QJsonObject& o)
{
    // The JSON key "old" maps to oldPassword; both go through readPassword, so neither is stripped
    // of spaces.
    return {readPassword(o, "old"), readPassword(o, "password")};
}

QJsonObject PasswordChange::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "old", oldPassword);
    put(o, "password", password);
    return o;
}

// Written as is, but PasswordChanged::parse keeps it only when readToken accepts it, so a token
// with a space would come back empty.
QJsonObject PasswordChanged::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "session", session);
    return o;
}

EmailSet EmailSet::parse(const QJsonObject& o)
{
    return {readEmail(o), readCode(o)};
}

QJsonObject EmailSet::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "email", email);
    put(o, "code", code);
    return o;
}

QJsonObject EmailSaved::toJson() const
{
    QJsonObject o = typed(kType);
    put(o, "email", email);
    return o;
}

} // namespace kq::msg
