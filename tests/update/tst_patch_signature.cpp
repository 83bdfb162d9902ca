// SPDX-License-Identifier: MIT
// Release signatures: a good signature verifies; another tag, another archive, another key or
// a damaged signature does not.
#include "update/patch_signature.h"

#include <QTest>

using namespace kq;

class TestPatchSignature : public QObject
{
    Q_OBJECT
private slots:
    void signAndVerify()
    {
        const SigningKeys keys = newSigningKeys();
        // The seed is 64 hex characters, that is 32 bytes.
        QCOMPARE(keys.seedHex.size(), 64);
        QVERIFY(validPublicKeyHex(keys.publicKeyHex));
        QCOMPARE(signingKeysFromSeed(keys.seedHex).publicKeyHex, keys.publicKeyHex);

        const QByteArray digest = QByteArray(64, 'a');
        const QByteArray signature = signPatch(keys.seedHex, "3.4.1", digest);
        // The signature comes as 128 hex characters, that is 64 bytes.
        QCOMPARE(signature.size(), 128);
        QVERIFY(verifyPatchSignature(keys.publicKeyHex, "3.4.1", digest, signature));
        // Verification accepts an upper-case digest and spaces or a newline around the signature.
        QVERIFY(verifyPatchSignature(keys.publicKeyHex, "3.4.1", digest.toUpper(), "  " + signature + "\n"));

        // The tag is part of the signed message, so the same signature fails for another tag.
        QVERIFY(!verifyPatchSignature(keys.publicKeyHex, "3.4.2", digest, signature));
        QVERIFY(!verifyPatchSignature(keys.publicKeyHex, "3.4.1", QByteArray(64, 'b'), signature));
        QVERIFY(!verifyPatchSignature(newSigningKeys().publicKeyHex, "3.4.1", digest, signature));
        QByteArray damaged = signature;
        // Index 10 is flipped between '0' and '1', which always yields a different character.
        damaged[10] = damaged[10] == '0' ? '1' : '0';
        QVERIFY(!verifyPatchSignature(keys.publicKeyHex, "3.4.1", digest, damaged));
        // A signature one hex character short must fail rather than be padded.
        QVERIFY(!verifyPatchSignature(keys.publicKeyHex, "3.4.1", digest, signature.left(127)));
        QVERIFY(!verifyPatchSignature(keys.publicKeyHex, "3.4.1", digest, QByteArray()));
        QVERIFY(!verifyPatchSignature(QByteArray(), "3.4.1", digest, signature));
        // Replacing the first two characters of the key with "zz" makes it invalid hex.
        QVERIFY(!verifyPatchSignature("zz" + keys.publicKeyHex.mid(2), "3.4.1", digest, signature));
    }

    void malformedSeeds()
    {
        // A seed of the wrong length yields an empty public key.
        QVERIFY(signingKeysFromSeed("1234").publicKeyHex.isEmpty());
        // A seed of the right length that is not hex yields an empty signature.
        QVERIFY(signPatch(QByteArray(64, 'x'), "3.4.1", QByteArray(64, 'a')).isEmpty());
    }

    void messageBindsTagAndDigest()
    {
        // The message is a fixed first line, the tag and the lower-cased digest, each ending in a
        // newline.
        QCOMPARE(patchSignedMessage("3.4.1", "ABCD"), QByteArray("torvak-online-patch\n3.4.1\nabcd\n"));
    }

    void defaultBuildHasNoKey()
    {
        // The ordinary build keeps the digest-only behaviour; a set key must be well formed.
        const QByteArray key = builtInReleasePublicKey();
        QVERIFY(key.isEmpty() || validPublicKeyHex(key));
    }
};

QTEST_GUILESS_MAIN(TestPatchSignature)
#include "tst_patch_signature.moc"
