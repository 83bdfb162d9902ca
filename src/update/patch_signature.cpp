// SPDX-License-Identifier: MIT
#include "patch_signature.h"

#include "platform/late_library.h"

#include <sodium.h>

namespace kq {

namespace {

/// libsodium, opened when the first patch is checked or signed: the launcher starts without it.
#define KQ_SODIUM_FUNCTIONS(X)                                                                       \
    X(sodium_init)                                                                                   \
    X(sodium_memzero)                                                                                \
    X(randombytes_buf)                                                                               \
    X(crypto_sign_verify_detached)                                                                   \
    X(crypto_sign_seed_keypair)                                                                      \
    X(crypto_sign_detached)

// One member for each name in KQ_SODIUM_FUNCTIONS, expanded through the X-macro, so that list is
// the only place that names the functions taken from the library.
struct SodiumLib
{
    KQ_SODIUM_FUNCTIONS(KQ_LATE_FUNCTION)
};
// Defines bindSodiumFunctions, which is called below, from the same function list, so adding a
// name to the list also binds it.
KQ_LATE_BINDER(bindSodiumFunctions, SodiumLib, KQ_SODIUM_FUNCTIONS)

bool bindSodium(SodiumLib& lib, platform::LateLibrary& library)
{
    // sodium_init returns 0 on its first run and 1 when the library was already initialised, and
    // both are accepted; a negative value refuses the library. The && keeps sodium_init from being
    // called when binding failed.
    return bindSodiumFunctions(lib, library) && lib.sodium_init() >= 0;
}

/// The library, opened and initialised; null when it cannot be had (nothing verifies then).
const SodiumLib* sodium()
{
    // A function-local static, so the library is looked up and bound once, on the first call, and
    // every later call shares that result.
    static platform::LateTable<SodiumLib> table({KQ_LIBSODIUM_SONAME}, bindSodium);
    return table.get();
}

// The length is checked first, so a key, seed or signature of the wrong size is rejected before
// any digit is read; both letter cases pass.
bool isHex(const QByteArray& text, qsizetype length)
{
    if (text.size() != length)
        return false;
    for (char c : text) {
        const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit)
            return false;
    }
    return true;
}

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

} // namespace

// The digest is lower-cased so the signer and the verifier build the same bytes whatever case each
// was given, while the tag is used as it is. For tag v3.4.1 the message is the fixed first line,
// then v3.4.1, then the digest, each line ending in a newline.
QByteArray patchSignedMessage(const QString& tag, const QByteArray& sha256Hex)
{
    return QByteArrayLiteral("torvak-online-patch\n") + tag.toUtf8() + '\n' + sha256Hex.toLower() + '\n';
}

bool validPublicKeyHex(const QByteArray& hex)
{
    // The size comes from the header at compile time (32 bytes, so 64 digits), so this check works
    // even when the library cannot be loaded.
    return isHex(hex, crypto_sign_PUBLICKEYBYTES * 2);
}

bool verifyPatchSignature(const QByteArray& publicKeyHex, const QString& tag, const QByteArray& sha256Hex,
                          const QByteArray& signatureText)
{
    // Trimmed so that the newline kq-sign-release writes after the signature, or other surrounding
    // white space, does not fail the length check.
    const QByteArray signatureHex = signatureText.trimmed();
    const SodiumLib* na = sodium();
    // Without the library every signature is rejected, never accepted.
    if (!na || !validPublicKeyHex(publicKeyHex) || !isHex(signatureHex, crypto_sign_BYTES * 2))
        return false;
    const QByteArray key = QByteArray::fromHex(publicKeyHex);
    const QByteArray signature = QByteArray::fromHex(signatureHex);
    const QByteArray message = patchSignedMessage(tag, sha256Hex);
    // libsodium returns 0 only when the signature matches this message under this key.
    return na->crypto_sign_verify_detached(bytes(signature), bytes(message), static_cast<unsigned long long>(message.size()),
                                       bytes(key)) == 0;
}

SigningKeys newSigningKeys()
{
    const SodiumLib* na = sodium();
    if (!na)
        return {};
    // A 32-byte seed determines the whole key pair, so only the seed has to be kept as the secret.
    QByteArray seed(crypto_sign_SEEDBYTES, '\0');
    na->randombytes_buf(seed.data(), static_cast<size_t>(seed.size()));
    // Going through signingKeysFromSeed gives the same lower-case hex form as loading a saved seed
    // later.
    SigningKeys keys = signingKeysFromSeed(seed.toHex());
    // Wipes the raw seed buffer; its hexadecimal copy is kept in the returned keys.
    na->sodium_memzero(seed.data(), static_cast<size_t>(seed.size()));
    return keys;
}

SigningKeys signingKeysFromSeed(const QByteArray& seedHex)
{
    // Trimmed so that a seed file ending in a newline, as keygen writes it, is accepted.
    const QByteArray trimmed = seedHex.trimmed();
    const SodiumLib* na = sodium();
    if (!na || !isHex(trimmed, crypto_sign_SEEDBYTES * 2))
        return {};
    const QByteArray seed = QByteArray::fromHex(trimmed);
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    na->crypto_sign_seed_keypair(publicKey, secretKey, bytes(seed));
    // Only the public key is wanted here, so the derived secret key is wiped at once.
    na->sodium_memzero(secretKey, sizeof secretKey);
    // The seed comes back lower-cased whatever case the input had.
    return {trimmed.toLower(),
            QByteArray(reinterpret_cast<const char*>(publicKey), sizeof publicKey).toHex()};
}

QByteArray signPatch(const QByteArray& seedHex, const QString& tag, const QByteArray& sha256Hex)
{
    const QByteArray trimmed = seedHex.trimmed();
    const SodiumLib* na = sodium();
    if (!na || !isHex(trimmed, crypto_sign_SEEDBYTES * 2))
        return {};
    QByteArray seed = QByteArray::fromHex(trimmed);
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    // The secret key is derived from the seed again for each signing and is not kept anywhere.
    na->crypto_sign_seed_keypair(publicKey, secretKey, bytes(seed));
    na->sodium_memzero(seed.data(), static_cast<size_t>(seed.size()));
    const QByteArray message = patchSignedMessage(tag, sha256Hex);
    unsigned char signature[crypto_sign_BYTES];
    // libsodium allows a null length pointer; a detached signature is always crypto_sign_BYTES
    // long.
    na->crypto_sign_detached(signature, nullptr, bytes(message), static_cast<unsigned long long>(message.size()),
                         secretKey);
    na->sodium_memzero(secretKey, sizeof secretKey);
    // Returned as 128 lower-case hexadecimal digits.
    return QByteArray(reinterpret_cast<const char*>(signature), sizeof signature).toHex();
}

} // namespace kq
