// SPDX-License-Identifier: MIT
// kq-sign-release: the release tooling's signing of a patch archive.
//
//   kq-sign-release keygen SECRET_FILE         new key pair; the seed goes to SECRET_FILE (mode
//                                              600), the public key is printed
//   kq-sign-release public SECRET_FILE         prints the public key of a secret
//   kq-sign-release sign SECRET_FILE TAG ARCHIVE [OUT]
//                                              writes the signature (ARCHIVE.sig by default)
//   kq-sign-release verify PUBLIC_KEY TAG ARCHIVE [SIGNATURE]
//                                              exit 0 when the signature is good
#include "update/patch_signature.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>
#include <cstdio>

namespace {

// Exit status 2 marks wrong usage, set apart from 1 for a failed step.
int usage()
{
    std::fputs("usage: kq-sign-release keygen SECRET_FILE\n"
               "       kq-sign-release public SECRET_FILE\n"
               "       kq-sign-release sign SECRET_FILE TAG ARCHIVE [OUT]\n"
               "       kq-sign-release verify PUBLIC_KEY TAG ARCHIVE [SIGNATURE]\n",
               stderr);
    return 2;
}

// ok tells only whether the file opened; an empty file still counts as read.
QByteArray readAll(const QString& path, bool& ok)
{
    QFile file(path);
    ok = file.open(QIODevice::ReadOnly);
    return ok ? file.readAll() : QByteArray();
}

QByteArray sha256Hex(const QString& path, bool& ok)
{
    QFile file(path);
    ok = file.open(QIODevice::ReadOnly);
    if (!ok)
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashes by reading the file from the device in chunks, and ok becomes false when reading
    // fails. toHex gives lower-case digits.
    ok = hash.addData(&file);
    return hash.result().toHex();
}

bool writePrivate(const QString& path, const QByteArray& data)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit. When the write
    // is short, commit is skipped and the target is left untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Owner read and write only (mode 600), set before the seed is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(data) == data.size() && file.commit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Drops the program name, so args[0] is the command.
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.first();
    bool ok = false;

    if (command == QLatin1String("keygen") && args.size() == 2) {
        // Refuses to overwrite, so an existing secret cannot be lost by running keygen again.
        if (QFile::exists(args[1])) {
            std::fprintf(stderr, "%s exists already; not overwritten\n", qPrintable(args[1]));
            return 1;
        }
        const kq::SigningKeys keys = kq::newSigningKeys();
        // The seed is written with a trailing newline, which signingKeysFromSeed and signPatch
        // trim when they read it.
        if (keys.seedHex.isEmpty() || !writePrivate(args[1], keys.seedHex + '\n')) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(args[1]));
            return 1;
        }
        std::printf("%s\n", keys.publicKeyHex.constData());
        return 0;
    }
    if (command == QLatin1String("public") && args.size() == 2) {
        const kq::SigningKeys keys = kq::signingKeysFromSeed(readAll(args[1], ok));
        // A file that cannot be read and one that holds no valid 64-digit seed give the same
        // message.
        if (!ok || keys.publicKeyHex.isEmpty()) {
            std::fprintf(stderr, "%s holds no secret key\n", qPrintable(args[1]));
            return 1;
        }
        std::printf("%s\n", keys.publicKeyHex.constData());
        return 0;
    }
    if (command == QLatin1String("sign") && (args.size() == 4 || args.size() == 5)) {
        const QByteArray seed = readAll(args[1], ok);
        if (!ok) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(args[1]));
            return 1;
        }
        // The tag and this digest together are what gets signed, so the same archive needs a new
        // signature for another tag.
        const QByteArray digest = sha256Hex(args[3], ok);
        if (!ok) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(args[3]));
            return 1;
        }
        const QByteArray signature = kq::signPatch(seed, args[2], digest);
        if (signature.isEmpty()) {
            std::fprintf(stderr, "%s holds no secret key\n", qPrintable(args[1]));
            return 1;
        }
        // Without OUT the signature goes beside the archive as ARCHIVE.sig, the name that verify
        // reads by default.
        const QString out = args.size() == 5 ? args[4] : args[3] + QStringLiteral(".sig");
        QSaveFile file(out);
        // The byte count includes the trailing newline, which verifyPatchSignature trims on
        // reading.
        if (!file.open(QIODevice::WriteOnly) || file.write(signature + '\n') != signature.size() + 1 || !file.commit()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
            return 1;
        }
        std::printf("signed %s (%s, sha256 %s) -> %s\n", qPrintable(args[3]), qPrintable(args[2]), digest.constData(),
                    qPrintable(out));
        return 0;
    }
    if (command == QLatin1String("verify") && (args.size() == 4 || args.size() == 5)) {
        const QByteArray digest = sha256Hex(args[3], ok);
        if (!ok) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(args[3]));
            return 1;
        }
        // A signature file that cannot be read counts as a bad signature, with exit status 1.
        const QByteArray signature = readAll(args.size() == 5 ? args[4] : args[3] + QStringLiteral(".sig"), ok);
        // The public key is taken from the command line as hex text, not read from a file.
        const bool good = ok && kq::verifyPatchSignature(args[1].toLatin1(), args[2], digest, signature);
        std::printf("%s\n", good ? "good signature" : "BAD signature");
        return good ? 0 : 1;
    }
    // Any unknown command, or a known one with the wrong number of arguments, ends here.
    return usage();
}
