// SPDX-License-Identifier: MIT
// Ed25519 signatures of release patches. The signed message binds the archive's SHA-256 to the
// release tag, so a genuine patch cannot be served again under another release's name.
#pragma once

#include <QByteArray>
#include <QString>

namespace kq {

/// The bytes that are signed for a patch of a release.
QByteArray patchSignedMessage(const QString& tag, const QByteArray& sha256Hex);

/// A public key is 64 hexadecimal digits, a signature 128; anything else is rejected.
bool validPublicKeyHex(const QByteArray& hex);

/// True when `signatureText` (128 hexadecimal digits, surrounding white space allowed) is a
/// valid signature of the patch message by the key.
bool verifyPatchSignature(const QByteArray& publicKeyHex, const QString& tag, const QByteArray& sha256Hex,
                          const QByteArray& signatureText);

/// A new key pair: the 32-byte seed (the secret) and the public key, both hexadecimal.
struct SigningKeys
{
    QByteArray seedHex;
    QByteArray publicKeyHex;
};
SigningKeys newSigningKeys();
/// The key pair of a seed; empty fields for a malformed seed.
SigningKeys signingKeysFromSeed(const QByteArray& seedHex);
/// The signature (hexadecimal) of the patch message; empty for a malformed seed.
QByteArray signPatch(const QByteArray& seedHex, const QString& tag, const QByteArray& sha256Hex);

/// The release public key this launcher was built with (hexadecimal); empty means that patches
/// are checked by their digest only.
QByteArray builtInReleasePublicKey();

} // namespace kq
