// SPDX-License-Identifier: MIT
// Password hashes, session tokens and one-time codes. Passwords are stored only as salted,
// memory-hard hashes; tokens only as SHA-256 digests and one-time codes only as digests keyed
// with the server's secret, so a copy of the database logs nobody in.
#pragma once

#include <QByteArray>
#include <QString>

namespace kq::server {

/// The cost of one password hash (passes and memory in bytes).
struct HashCost
{
    unsigned long long ops = 0;
    unsigned long long memory = 0;

    /// The interactive-login cost of the hashing library.
    static HashCost standard();
    /// Values of 0 take the standard cost; others are clamped to the library's limits.
    static HashCost from(unsigned long long ops, unsigned long long memory);
};

/// Prepares the random generator and the hash; false when the library cannot start.
bool initSecrets();

/// The encoded hash (algorithm, cost and salt included); empty on failure (out of memory).
QByteArray hashPassword(const QString& password, const HashCost& cost);

/// Whether the password matches an encoded hash. Runs as long as the hash did.
bool verifyPassword(const QByteArray& encodedHash, const QString& password);

/// A hash of a password nobody knows, so that a login for a missing account costs as much as
/// a wrong password and does not tell which names exist.
const QByteArray& decoyPasswordHash(const HashCost& cost);

/// 32 random bytes as 64 lower-case hexadecimal digits.
QString randomToken();

/// The six random decimal digits of an e-mail code.
QString randomCode();

/// SHA-256 of a session token in hexadecimal: how tokens are stored. Tokens are 256 random
/// bits, so a plain digest cannot be reversed.
QString secretDigest(const QString& secret);

/// 32 random bytes: a key for keyedDigest.
QByteArray randomKey();

/// HMAC-SHA-256 of text with key, in hexadecimal: how short one-time codes are stored, so that
/// a copy of the database without the key cannot be searched for them.
QString keyedDigest(const QByteArray& key, const QString& text);

/// Compares two digests in a time that does not depend on where they differ.
bool sameDigest(const QString& a, const QString& b);

} // namespace kq::server
