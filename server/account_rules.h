// SPDX-License-Identifier: MIT
// What the server accepts as names, passwords and e-mail addresses, answered with the error
// codes the launcher knows.
#pragma once

#include <QString>

namespace kq::server {

/// Empty when the name is fine, else "name_invalid": 3 to 15 characters, only ASCII letters,
/// digits and _ . - (no look-alike letters from other scripts, so names cannot impersonate).
QString nameError(const QString& name);

/// Empty when the password is fine, else "password_short" (fewer than 6 characters).
QString passwordError(const QString& password);

/// Empty when the address looks deliverable, else "email_invalid".
QString emailError(const QString& email);

/// The key a name is unique under ("Ann" and "ann" are one name).
QString nameKey(const QString& name);

/// A guest's local name made presentable: the allowed characters of the text, at most 15, or
/// "Guest" when fewer than 3 remain.
QString guestName(const QString& localName);

} // namespace kq::server
