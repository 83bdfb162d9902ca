// SPDX-License-Identifier: MIT
// The reference server's relay credentials: the shared-secret form ("user" = expiry:match:role,
// "cred" = Base64 HMAC-SHA1), the secret file and the options. That coturn accepts them is
// shown by tst_turn_coturn.
#include "relay_credentials.h"
#include "server_options.h"

#include <QTemporaryDir>
#include <QTest>

using namespace kq::server;

namespace {

// Writes the bytes to a file of that name inside the temporary directory and returns its path; a
// failed open or a short write ends the whole run with qFatal, so no test goes on with a partial
// file.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

class TestRelayCredentials : public QObject
{
    Q_OBJECT

private slots:
    // The credential is Base64 of HMAC-SHA1 keyed with the shared secret over the user string, so
    // a known HMAC sample pins the algorithm before the server's own form is checked.
    void credentialForm()
    {
        // RFC 2202's HMAC-SHA1 sample, then one of ours (both computed independently).
        QCOMPARE(RelayCredentials::credentialFor("Jefe", QStringLiteral("what do ya want for nothing?")),
                 QStringLiteral("7/zfauXrL6LSdBbV8YTfnCWafHk="));
        // Host, port, shared secret and lifetime in seconds; host and port are only passed through
        // into each grant.
        const RelayCredentials minting(QStringLiteral("turn.example"), 3478, "torvak-shared-secret", 3600);
        // Passing the time explicitly keeps the result fixed: the user is expiry:match:role with
        // expiry = 1767225600 + 3600 = 1767229200.
        const RelayGrant grant = minting.mint(QStringLiteral("m-42"), 2, 1767225600);
        QCOMPARE(grant.user, QStringLiteral("1767229200:m-42:2"));
        QCOMPARE(grant.cred, QStringLiteral("KF00+OAGbLTeUwilE721khrIGMM="));
        QCOMPARE(grant.host, QStringLiteral("turn.example"));
        QCOMPARE(grant.port, quint16(3478));

        // Each role of each match gets its own; the current time gives a future expiry.
        QVERIFY(minting.mint(QStringLiteral("m-42"), 1, 1767225600).cred != grant.cred);
        QVERIFY(minting.mint(QStringLiteral("m-43"), 2, 1767225600).cred != grant.cred);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Without a time argument mint reads the clock itself; the expiry is the first
        // colon-separated field of the user.
        const qint64 expiry = minting.mint(QStringLiteral("m-44"), 1).user.section(u':', 0, 0).toLongLong();
        // Ten seconds of slack allow for the clock moving on between the two readings.
        QVERIFY(expiry >= now + 3600 && expiry <= now + 3610);
    }

    void secretFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("secret"); // empty: refused
        QTest::newRow("plain") << QByteArray("s3cr3t") << QByteArray("s3cr3t");
        QTest::newRow("line end") << QByteArray("s3cr3t\n") << QByteArray("s3cr3t");
        // Spaces around the secret and the CR of a CRLF ending are trimmed as well.
        QTest::newRow("white space and CRLF") << QByteArray("  s3cr3t \r\n") << QByteArray("s3cr3t");
        // Only the first line is read; anything after its line end is not part of the secret.
        QTest::newRow("first line only") << QByteArray("s3cr3t\nsecond line\n") << QByteArray("s3cr3t");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        // A first line holding only white space counts as no secret, like an empty file.
        QTest::newRow("blank line") << QByteArray(" \n") << QByteArray();
    }
    void secretFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, secret);
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("relay.secret"), content);
        QString error;
        const std::optional<QByteArray> read = RelayCredentials::readSecretFile(path, &error);
        // A refused file yields nullopt, which value_or turns into the empty array the row
        // expects.
        QCOMPARE(read.value_or(QByteArray()), secret);
        // The error text is set exactly when no secret comes back, and stays empty on success.
        QCOMPARE(error.isEmpty(), !secret.isEmpty());
    }

    void options()
    {
        QTemporaryDir dir;
        // The trailing newline is stripped on reading, as the credential check below shows.
        const QString secretPath = writeFile(dir, QStringLiteral("relay.secret"), "very-secret-value\n");
        QString error;
        const std::optional<ServerOptions> o = ServerOptions::parse(
            {QStringLiteral("--relay-host"), QStringLiteral("relay.example"), QStringLiteral("--relay-port"),
             QStringLiteral("443"), QStringLiteral("--relay-secret-file"), secretPath, QStringLiteral("--relay-lifetime"),
             QStringLiteral("7200")},
            &error);
        QVERIFY2(o, qPrintable(error));
        QCOMPARE(o->relayHost, QStringLiteral("relay.example"));
        QCOMPARE(o->relayPort, quint16(443));
        QCOMPARE(o->relayLifetimeSeconds, qint64(7200));
        // fromOptions reads the secret file named in the options; on failure the reason is left in
        // error.
        const std::optional<RelayCredentials> minting = RelayCredentials::fromOptions(*o, &error);
        QVERIFY2(minting, qPrintable(error));
        QCOMPARE(minting->host(), QStringLiteral("relay.example"));
        QCOMPARE(minting->port(), quint16(443));
        // The expiry is the given time plus the parsed lifetime: 1000 + 7200 = 8200.
        QCOMPARE(minting->mint(QStringLiteral("m"), 1, 1000).user, QStringLiteral("8200:m:1"));
        // Keyed with the file's text minus its newline, so the secret is exactly the trimmed first
        // line.
        QCOMPARE(minting->mint(QStringLiteral("m"), 1, 1000).cred,
                 RelayCredentials::credentialFor("very-secret-value", QStringLiteral("8200:m:1")));

        // Defaults: no relay at all.
        const std::optional<ServerOptions> none = ServerOptions::parse({}, &error);
        QVERIFY(none);
        QVERIFY(none->relayHost.isEmpty());
        QCOMPARE(none->relayPort, quint16(3478));
        QCOMPARE(none->relayLifetimeSeconds, qint64(3600));
        // Without a relay host no minting object is built, though the options themselves parse.
        QVERIFY(!RelayCredentials::fromOptions(*none, &error));

        // The lifetime covers at least the longest relay (40 minutes).
        const std::optional<ServerOptions> brief = ServerOptions::parse(
            {QStringLiteral("--relay-host"), QStringLiteral("r"), QStringLiteral("--relay-secret-file"), secretPath,
             QStringLiteral("--relay-lifetime"), QStringLiteral("60")},
            &error);
        QVERIFY(brief);
        // A lifetime of 60 is raised to 2400 seconds, 40 minutes times 60.
        QCOMPARE(brief->relayLifetimeSeconds, qint64(2400));
    }

    // Each row names the exact error text parse must produce for its arguments.
    void refusedOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("host without secret") << QStringList{QStringLiteral("--relay-host"), QStringLiteral("r")}
                                             << QStringLiteral("--relay-host needs --relay-secret-file");
        QTest::newRow("secret without host") << QStringList{QStringLiteral("--relay-secret-file"), QStringLiteral("f")}
                                             << QStringLiteral("--relay-secret-file and --relay-port need --relay-host");
        QTest::newRow("port 0") << QStringList{QStringLiteral("--relay-host"), QStringLiteral("r"),
                                               QStringLiteral("--relay-secret-file"), QStringLiteral("f"),
                                               QStringLiteral("--relay-port"), QStringLiteral("0")}
                                << QStringLiteral("--relay-port: not a port: 0");
        // Even with no host given, the out-of-range port is the error reported, so the port value
        // is checked before the host rule.
        QTest::newRow("port too large") << QStringList{QStringLiteral("--relay-port"), QStringLiteral("70000")}
                                        << QStringLiteral("--relay-port: not a port: 70000");
    }
    void refusedOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QString text;
        QVERIFY(!ServerOptions::parse(arguments, &text));
        // The whole message is compared, so any change in wording fails here.
        QCOMPARE(text, error);
    }

    // Errors from fromOptions name the path and the kind of problem but must not echo the file's
    // content.
    void unreadableSecretNamesTheFileOnly()
    {
        QTemporaryDir dir;
        QString error;
        // Options are filled by hand, reaching fromOptions without going through parse.
        ServerOptions o;
        o.relayHost = QStringLiteral("r");
        o.relaySecretFile = dir.filePath(QStringLiteral("missing"));
        QVERIFY(!RelayCredentials::fromOptions(o, &error));
        QCOMPARE(error, QStringLiteral("--relay-secret-file: cannot read %1").arg(o.relaySecretFile));

        o.relaySecretFile = writeFile(dir, QStringLiteral("blank"), "\n\nsecret-on-line-3\n");
        QVERIFY(!RelayCredentials::fromOptions(o, &error));
        QCOMPARE(error, QStringLiteral("--relay-secret-file: no secret in %1").arg(o.relaySecretFile));
        // The refused file's content stays out of the message, so the secret cannot reach a log
        // through it.
        QVERIFY(!error.contains(QLatin1String("secret-on-line-3")));
    }
};

QTEST_GUILESS_MAIN(TestRelayCredentials)
#include "tst_relay_credentials.moc"
