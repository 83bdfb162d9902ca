// SPDX-License-Identifier: MIT
// The pure rules of the server link: address parsing, line framing, the greeting, which
// messages may carry secrets, and the status texts.
#include "core/launcher_settings.h"
#include "net/lobby/greeting.h"
#include "net/lobby/line_framing.h"
#include "net/lobby/link_security.h"
#include "net/lobby/link_status.h"
#include "net/lobby/server_address.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace kq;

// Data-driven Qt Test cases for the link's pure functions; no socket or event loop is involved.
// Each _data slot builds a table, and its partner slot fetches one row per run and checks it
// against a single call. The cases cover address parsing, LineFramer reassembly and its length
// cap, and JSON line encoding and decoding. They also cover the hello and profile messages,
// profile derivation from LauncherSettings, which messages count as secret and where they may go,
// and the status and account-wait texts.
class TestLinkRules : public QObject
{
    Q_OBJECT
private slots:
    void addressParsing_data();
    void addressParsing();
    void addressTextPrefersEnvironment();

    void framingChunks_data();
    void framingChunks();
    void framingCapsLongLines_data();
    void framingCapsLongLines();
    void encodeIsOneCompactLine();
    void decodeKeepsOnlyObjects_data();
    void decodeKeepsOnlyObjects();

    void helloCarriesProfileAndIdentity();
    void profileFromSettings();

    void secretMessages_data();
    void secretMessages();
    void secretAllowedOnlyEncryptedOrLoopback_data();
    void secretAllowedOnlyEncryptedOrLoopback();

    void statusLines_data();
    void statusLines();
    void accountWaitTexts_data();
    void accountWaitTexts();
};

void TestLinkRules::addressParsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("tls with port") << "tls://lobby.example:7800" << true << "lobby.example" << 7800;
    QTest::newRow("bare host") << "lobby.example" << false << "lobby.example" << 7700;
    QTest::newRow("colon and nothing") << "lobby.example:" << false << "lobby.example" << 0;
    QTest::newRow("port not a number") << "lobby.example:abc" << false << "lobby.example" << 0;
    QTest::newRow("port too large") << "tls://h:70000" << true << "h" << 0;
    QTest::newRow("plain ip and port") << "127.0.0.1:7700" << false << "127.0.0.1" << 7700;
    QTest::newRow("prefix is case-sensitive") << "TLS://h:5" << false << "TLS://h" << 5;
    // A colon at index 0 is not taken as a separator: the whole text becomes the host and the port
    // falls back to 7700.
    QTest::newRow("leading colon is no separator") << ":7700" << false << ":7700" << 7700;
    QTest::newRow("tls bare host") << "tls://h" << true << "h" << 7700;
    // Brackets around an IPv6 literal are stripped, and the colons inside them are not taken as
    // the port separator.
    QTest::newRow("bracketed v6") << "tls://[::1]:7701" << true << "::1" << 7701;
    // Only the last colon separates, so "a:b:9" gives host "a:b" and port 9.
    QTest::newRow("last colon counts") << "a:b:9" << false << "a:b" << 9;
}

void TestLinkRules::addressParsing()
{
    QFETCH(QString, text);
    QFETCH(bool, tls);
    QFETCH(QString, host);
    QFETCH(int, port);
    const ServerAddress a = parseServerAddress(text);
    QCOMPARE(a.tls, tls);
    QCOMPARE(a.host, host);
    // Converted to int to match the int column, since QCOMPARE needs both sides of one type.
    QCOMPARE(int(a.port), port);
}

void TestLinkRules::addressTextPrefersEnvironment()
{
    // Non-empty text is returned unchanged; empty text falls back to the default address, which
    // must parse as TLS.
    QCOMPARE(serverAddressText(QStringLiteral("tls://x:1")), QStringLiteral("tls://x:1"));
    QCOMPARE(serverAddressText(QString()), defaultServerAddressText());
    QVERIFY(parseServerAddress(defaultServerAddressText()).tls);
}

void TestLinkRules::framingChunks_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    // Each entry lists the lines taken out after that chunk, so "" means none came out and "|"
    // means two empty lines did.
    QTest::addColumn<QList<QByteArray>>("linesAfterEachChunk"); // joined by '|' per chunk

    QTest::newRow("two objects in one read") << QList<QByteArray>{"{\"t\":\"a\"}\n{\"t\":\"b\"}\n"}
                                             << QList<QByteArray>{"{\"t\":\"a\"}|{\"t\":\"b\"}"};
    QTest::newRow("one object over two reads")
        << QList<QByteArray>{"{\"t\":", "\"a\"}\n"} << QList<QByteArray>{"", "{\"t\":\"a\"}"};
    QTest::newRow("one object over three reads")
        << QList<QByteArray>{"{", "\"t\":\"a\"", "}\n"} << QList<QByteArray>{"", "", "{\"t\":\"a\"}"};
    QTest::newRow("line feed alone in the next read")
        << QList<QByteArray>{"{\"t\":\"a\"}", "\n"} << QList<QByteArray>{"", "{\"t\":\"a\"}"};
    QTest::newRow("complete and partial, then the rest")
        << QList<QByteArray>{"{\"t\":\"a\"}\n{\"t\":", "\"b\"}\n{\"t\":\"c\"}\n"}
        << QList<QByteArray>{"{\"t\":\"a\"}", "{\"t\":\"b\"}|{\"t\":\"c\"}"};
    // Two line feeds yield two empty lines, joined as "|", rather than being skipped.
    QTest::newRow("empty lines stay empty") << QList<QByteArray>{"\n\n"} << QList<QByteArray>{"|"};
}

void TestLinkRules::framingChunks()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, linesAfterEachChunk);
    LineFramer framer;
    for (int i = 0; i < chunks.size(); ++i) {
        QVERIFY(framer.feed(chunks.at(i)));
        QList<QByteArray> lines;
        while (const std::optional<QByteArray> line = framer.takeLine())
            lines << *line;
        const QByteArray expected = linesAfterEachChunk.at(i);
        // Joining no lines and joining one empty line both give "", so an empty expectation is
        // checked again as an empty list.
        QCOMPARE(lines.join('|'), expected);
        if (expected.isEmpty())
            QVERIFY(lines.isEmpty());
    }
    // Every row ends on a line feed, so no partial bytes may remain in the framer.
    QCOMPARE(framer.pendingBytes(), 0);
}

void TestLinkRules::framingCapsLongLines_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<bool>("overflows");

    // Same as the cap given to the framer below: 64 pending bytes are allowed, 65 overflow.
    const QByteArray limit(64, 'x');
    QTest::newRow("partial line at the limit") << QList<QByteArray>{limit} << false;
    QTest::newRow("partial line past the limit") << QList<QByteArray>{limit + "y"} << true;
    // Two 40-byte chunks without a line feed make 80 pending bytes, over the 64 cap on the second
    // feed.
    QTest::newRow("partial line growing past the limit")
        << QList<QByteArray>{limit.left(40), limit.left(40)} << true;
    // A line over the cap overflows even though its line feed arrived in the same chunk.
    QTest::newRow("complete line past the limit") << QList<QByteArray>{limit + "y\n"} << true;
    QTest::newRow("many short lines are fine")
        << QList<QByteArray>{QByteArray("ab\n").repeated(100)} << false;
    QTest::newRow("short lines, then an endless one")
        << QList<QByteArray>{"ab\n" + limit.left(60), limit.left(10)} << true;
}

void TestLinkRules::framingCapsLongLines()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(bool, overflows);
    LineFramer framer(64);
    bool ok = true;
    for (const QByteArray& chunk : chunks) {
        // feed is called before the && so every chunk is still fed after a failure; ok stays false
        // once any feed fails.
        ok = framer.feed(chunk) && ok;
        // Lines are drained after each chunk so that only the current partial line counts toward
        // the cap.
        while (framer.takeLine()) {
        }
    }
    QCOMPARE(!ok, overflows);
    QCOMPARE(framer.overflowed(), overflows);
    if (overflows) {
        // Nothing more comes out of a broken stream, and nothing is kept.
        QVERIFY(!framer.feed("{}\n"));
        QVERIFY(!framer.takeLine());
        QCOMPARE(framer.pendingBytes(), 0);
    }
}

void TestLinkRules::encodeIsOneCompactLine()
{
    const QJsonObject m{{QStringLiteral("t"), QStringLiteral("quick")},
                        {QStringLiteral("text"), QStringLiteral("two\nlines")},
                        {QStringLiteral("list"), QJsonArray{1, 2}}};
    // The embedded newline in "two\nlines" must be escaped, leaving exactly one terminating '\n',
    // compact JSON with no spaces, and a round trip once that '\n' is chopped.
    const QByteArray line = encodeLine(m);
    QVERIFY(line.endsWith('\n'));
    QCOMPARE(line.count('\n'), 1);
    QVERIFY(!line.contains(' '));
    QCOMPARE(decodeLine(line.chopped(1)), m);
}

void TestLinkRules::decodeKeepsOnlyObjects_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("object");
    QTest::newRow("object") << QByteArray("{\"t\":\"x\"}") << true;
    // A trailing carriage return is tolerated, so CRLF-terminated lines still decode.
    QTest::newRow("object with CR") << QByteArray("{\"t\":\"x\"}\r") << true;
    QTest::newRow("array") << QByteArray("[1,2]") << false;
    QTest::newRow("number") << QByteArray("7") << false;
    QTest::newRow("broken") << QByteArray("{\"t\":") << false;
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe", 3) << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestLinkRules::decodeKeepsOnlyObjects()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, object);
    // A non-object decodes to an empty object, so emptiness stands for failure here; this check
    // cannot tell a decoded {} from a failure.
    QCOMPARE(!decodeLine(line).isEmpty(), object);
}

void TestLinkRules::helloCarriesProfileAndIdentity()
{
    msg::ProfileFields p;
    p.fighter = 7;
    p.costume = 1;
    p.custom = QStringLiteral("AB");
    p.side = 2;
    p.region = QStringLiteral("EU");
    p.regionLock = true;
    p.strict = true;
    p.wifi = true;
    p.noWifi = true;
    p.voice = true;
    // The hello puts profile fields under wire names (fighter as "char", regionLock as
    // "region_lock", noWifi as "no_wifi"). The identity's third member becomes "build" and its
    // fourth "tz_region". proto 2, private_lobbies, version "3.4.0", edition "kq" and relay 2 come
    // from helloMessage itself.
    const QJsonObject hello =
        helloMessage(p, HelloIdentity{QStringLiteral("cid"), QStringLiteral("mid"),
                                      QStringLiteral("0123456789abcdef"), QStringLiteral("EU")})
            .toJson();
    const QJsonObject expected{
        {"t", "hello"},
        {"char", 7},
        {"costume", 1},
        {"custom", "AB"},
        {"side", 2},
        {"region", "EU"},
        {"region_lock", true},
        {"strict", true},
        {"wifi", true},
        {"no_wifi", true},
        {"voice", true},
        {"proto", 2},
        {"private_lobbies", true},
        {"version", "3.4.0"},
        {"client_id", "cid"},
        {"machine", "mid"},
        {"build", "0123456789abcdef"},
        {"edition", "kq"},
        {"tz_region", "EU"},
        {"relay", 2},
    };
    QCOMPARE(hello, expected);

    // Once "t" is dropped from the profile message and the non-profile keys from the hello, the
    // two objects must be equal, so both carry identical profile fields.
    QJsonObject profile = msg::Profile{p}.toJson();
    QCOMPARE(profile.value("t").toString(), QStringLiteral("profile"));
    profile.remove("t");
    QJsonObject helloProfilePart = hello;
    for (const char* key : {"t", "proto", "private_lobbies", "version", "client_id", "machine", "build",
                            "edition", "tz_region", "relay"})
        helloProfilePart.remove(QLatin1String(key));
    QCOMPARE(profile, helloProfilePart);
}

void TestLinkRules::profileFromSettings()
{
    LauncherSettings s;
    s.charIndex = 5;
    // Costumes are keyed by fighter index and looks by "fighter_costume"; fighter 5 with costume 2
    // looks up "5_2" and gets "CAFE".
    s.costumes = QJsonObject{{"5", 2}, {"11", 2}};
    s.customLooks = QJsonObject{{"5_2", "CAFE"}, {"11_0", "BEEF"}};
    s.side = 1;
    s.region = QStringLiteral("SEA");
    s.regionLock = true;
    s.strictMm = false;
    s.noWifiMm = true;
    // strict follows strictMm (false) and noWifi follows noWifiMm (true); with the arguments
    // (true, false), wifi is set and voice is clear.
    msg::ProfileFields p = profileFieldsFrom(s, true, false);
    QCOMPARE(p.fighter, 5);
    QCOMPARE(p.costume, 2);
    QCOMPARE(p.custom, QStringLiteral("CAFE"));
    QCOMPARE(p.side, 1);
    QCOMPARE(p.region, QStringLiteral("SEA"));
    QVERIFY(p.regionLock && !p.strict && p.wifi && p.noWifi && !p.voice);

    // A look switched off is not worn.
    s.customLooksOff = QJsonObject{{"5_2", true}};
    QCOMPARE(profileFieldsFrom(s, false, false).custom, QString());
    // Fighters 11 and 12 have one costume whatever is stored.
    s.charIndex = 11;
    p = profileFieldsFrom(s, false, true);
    QCOMPARE(p.costume, 0);
    QCOMPARE(p.custom, QStringLiteral("BEEF"));
}

void TestLinkRules::secretMessages_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("secret");
    // The auth-related types are secret by type, and any type carrying "password" is secret too. A
    // "code" field alone is not (join, reset_code), although email_set is secret by its type.
    QTest::newRow("login") << QByteArray(R"({"t":"login","name":"a","password":"b"})") << true;
    QTest::newRow("register") << QByteArray(R"({"t":"register","name":"a","password":"b"})") << true;
    QTest::newRow("auth") << QByteArray(R"({"t":"auth","session":"s"})") << true;
    QTest::newRow("logout") << QByteArray(R"({"t":"logout","session":"s"})") << true;
    QTest::newRow("reset") << QByteArray(R"({"t":"reset","name":"a","code":"1","password":"p"})") << true;
    QTest::newRow("password change") << QByteArray(R"({"t":"password_change","old":"a","password":"b"})")
                                     << true;
    QTest::newRow("email set") << QByteArray(R"({"t":"email_set","email":"a@b.c","code":"123456"})") << true;
    QTest::newRow("unknown type with password") << QByteArray(R"({"t":"x","password":"p"})") << true;
    QTest::newRow("guest") << QByteArray(R"({"t":"guest","name":"a"})") << false;
    QTest::newRow("hello") << QByteArray(R"({"t":"hello","proto":2})") << false;
    QTest::newRow("lobby join code") << QByteArray(R"({"t":"join","code":"ABCD"})") << false;
    QTest::newRow("reset code request") << QByteArray(R"({"t":"reset_code","name":"a"})") << false;
}

void TestLinkRules::secretMessages()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, secret);
    QCOMPARE(carriesSecret(QJsonDocument::fromJson(json).object()), secret);
}

void TestLinkRules::secretAllowedOnlyEncryptedOrLoopback_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("allowed");
    // TLS allows every peer. A plain link allows only loopback: any 127/8 address, ::1 or
    // IPv4-mapped loopback. A LAN address is refused, and so is the null QHostAddress made from an
    // empty string.
    QTest::newRow("tls anywhere") << true << "203.0.113.5" << true;
    QTest::newRow("plain to another PC") << false << "203.0.113.5" << false;
    QTest::newRow("plain to the LAN") << false << "192.168.1.20" << false;
    QTest::newRow("plain to loopback v4") << false << "127.0.0.1" << true;
    QTest::newRow("plain to 127/8") << false << "127.3.2.1" << true;
    QTest::newRow("plain to loopback v6") << false << "::1" << true;
    QTest::newRow("plain to mapped loopback") << false << "::ffff:127.0.0.1" << true;
    QTest::newRow("plain to mapped other") << false << "::ffff:203.0.113.5" << false;
    QTest::newRow("plain, no peer") << false << "" << false;
}

void TestLinkRules::secretAllowedOnlyEncryptedOrLoopback()
{
    QFETCH(bool, tls);
    QFETCH(QString, peer);
    QFETCH(bool, allowed);
    QCOMPARE(secretAllowedOn(tls, QHostAddress(peer)), allowed);
}

void TestLinkRules::statusLines_data()
{
    QTest::addColumn<bool>("offline");
    QTest::addColumn<bool>("welcomed");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("style");
    // Styles are full stylesheet strings and are compared verbatim.
    const QString green = "color:#3ecf8e; font-weight:600;";
    const QString gold = "color:#EFBC23; font-weight:600;";
    const QString red = "color:#ff6b6b; font-weight:600;";
    // Offline mode gives gold "offline mode"; not welcomed gives red "offline"; welcomed but not
    // logged in gives gold. Logged in gives green with the count, and a count of 0 drops the
    // number. The count is ignored unless logged in.
    QTest::newRow("logged in with count") << false << true << true << 42 << "● 42 online" << green;
    QTest::newRow("logged in, one") << false << true << true << 1 << "● 1 online" << green;
    QTest::newRow("logged in, no count") << false << true << true << 0 << "● online" << green;
    QTest::newRow("welcomed") << false << true << false << 9 << "● not logged in" << gold;
    QTest::newRow("offline") << false << false << false << 9 << "● offline" << red;
    QTest::newRow("offline mode") << true << false << false << 0 << "● offline mode" << gold;
}

void TestLinkRules::statusLines()
{
    QFETCH(bool, offline);
    QFETCH(bool, welcomed);
    QFETCH(bool, loggedIn);
    QFETCH(int, count);
    QFETCH(QString, text);
    QFETCH(QString, style);
    // The braced StatusText sits in extra parentheses so the macro does not split its arguments at
    // the comma.
    QCOMPARE(statusLine(LinkView{offline, welcomed, loggedIn, count}), (StatusText{text, style}));
}

void TestLinkRules::accountWaitTexts_data()
{
    QTest::addColumn<bool>("welcomed");
    QTest::addColumn<bool>("session");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // Before the welcome the text is "Connecting…" whatever the session. After it, a session gives
    // "Signing in as <name>…", or "Signing in…" with no name, and no session gives an empty text.
    QTest::newRow("before welcome") << false << true << "Ann"
                                    << "Connecting to the server…";
    QTest::newRow("token and name") << true << true << "Ann"
                                    << "Signing in as Ann…";
    QTest::newRow("token, no name") << true << true << ""
                                    << "Signing in…";
    QTest::newRow("no token") << true << false << "Ann"
                              << "";
}

void TestLinkRules::accountWaitTexts()
{
    QFETCH(bool, welcomed);
    QFETCH(bool, session);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QCOMPARE(accountWaitText(welcomed, session, name), text);
}

// Builds a main with a QCoreApplication that runs every private slot of the class.
QTEST_GUILESS_MAIN(TestLinkRules)
#include "tst_link_rules.moc"
