// SPDX-License-Identifier: MIT
#include "secrets.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <algorithm>
#include <sodium.h>

namespace kq::server {

// libsodium's interactive limits for crypto_pwhash, the same values on every call.
HashCost HashCost::standard()
{
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

// Each field is handled alone, so from(0, 1 << 28) keeps the standard ops and takes only the
// memory. Memory is clamped to the library's range but never above 4 GiB (1 << 32), even where the
// library would allow more.
HashCost HashCost::from(unsigned long long ops, unsigned long long memory)
{
    HashCost cost = standard();
    if (ops > 0)
        cost.ops =
            std::clamp<unsigned long long>(ops, crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_OPSLIMIT_MAX);
    if (memory > 0)
        cost.memory = std::clamp<unsigned long long>(
            memory, crypto_pwhash_MEMLIMIT_MIN,
            std::min<unsigned long long>(crypto_pwhash_MEMLIMIT_MAX, 1ULL << 32));
    return cost;
}

// sodium_init returns 0 on the first success, 1 when already started and -1 on failure, so
// repeated calls still report true.
bool initSecrets()
{
    return sodium_init() >= 0;
}

QByteArray hashPassword(const QString& password, const HashCost& cost)
{
    const QByteArray utf8 = password.toUtf8();
    // crypto_pwhash_STRBYTES is enough for the NUL-terminated encoded string. QByteArray(out)
    // copies up to that NUL.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()), cost.ops,
                          static_cast<size_t>(cost.memory)) != 0)
        return {};
    return QByteArray(out);
}

bool verifyPassword(const QByteArray& encodedHash, const QString& password)
{
    // An empty stored hash is refused at once, without running the hash.
    if (encodedHash.isEmpty())
        return false;
    const QByteArray utf8 = password.toUtf8();
    // The stored text must be NUL-terminated for the library.
    const QByteArray stored = encodedHash + '\0';
    return crypto_pwhash_str_verify(stored.constData(), utf8.constData(),
                                    static_cast<unsigned long long>(utf8.size())) == 0;
}

// The decoy is built lazily, once, under the mutex. Whatever cost the first successful call passes
// is kept for all later calls. If hashing fails, the empty result makes the next call try again.
// The reference stays valid because it points at a static.
const QByteArray& decoyPasswordHash(const HashCost& cost)
{
    static QMutex mutex;
    static QByteArray decoy;
    QMutexLocker lock(&mutex);
    if (decoy.isEmpty())
        decoy = hashPassword(randomToken(), cost);
    return decoy;
}

QString randomToken()
{
    unsigned char bytes[32];
    // Fills the buffer from libsodium's generator, which initSecrets starts.
    randombytes_buf(bytes, sizeof bytes);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

QString randomCode()
{
    // randombytes_uniform(1000000) yields 0..999999 without modulo bias. The arg call pads to six
    // digits, so 4217 becomes "004217".
    return QStringLiteral("%1").arg(randombytes_uniform(1000000), 6, 10, QLatin1Char('0'));
}

QString secretDigest(const QString& secret)
{
    return QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QByteArray randomKey()
{
    QByteArray key(32, '\0');
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    return key;
}

QString keyedDigest(const QByteArray& key, const QString& text)
{
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(text.toUtf8(), key, QCryptographicHash::Sha256).toHex());
}

bool sameDigest(const QString& a, const QString& b)
{
    // The digests compared are hex text, so toLatin1 loses nothing.
    const QByteArray x = a.toLatin1();
    const QByteArray y = b.toLatin1();
    // Different lengths return at once; only equal-length contents go through the constant-time
    // sodium_memcmp, which returns 0 when equal.
    if (x.size() != y.size())
        return false;
    return sodium_memcmp(x.constData(), y.constData(), static_cast<size_t>(x.size())) == 0;
}

} // namespace kq::server
