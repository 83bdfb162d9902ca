// SPDX-License-Identifier: MIT
// The field readers every message record is built on: wrong types, clamping, safe ids, caps.
#include "net/lobby/messages_fields.h"
#include "net/lobby/messages_session.h"

#include <QJsonDocument>
#include <QTest>

using namespace kq::msg;

namespace {

/// {"v": <json>} from the JSON text of one value; an empty text gives {} (field missing).
QJsonObject withValue(const QByteArray& json)
{
    if (json.isEmpty())
        return {};
    // Qt's fromJson reads a bare huge integer such as 18446744073709551617 as a double. This is
    // what the "beyond int64" row relies on.
    return QJsonDocument::fromJson("{\"v\":" + json + "}").object();
}

} // namespace

// Each *_data slot adds named rows to a QTest table. The slot of the same name without the suffix
// then runs once per row, fetching the columns by name and type.
class TestMessageFields : public QObject
{
    Q_OBJECT

private slots:
    // The rows pin down the rules of readInt. Only a JSON number is read: strings, bools, null,
    // objects and arrays all give the fallback 9. Numbers truncate toward zero. Numbers outside
    // -5..100 are clamped to the nearer bound, not replaced by the fallback.
    void readIntClampsAndRejectsWrongTypes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("expected");
        // fallback 9, range -5..100
        QTest::newRow("missing") << QByteArray() << 9;
        QTest::newRow("in range") << QByteArray("42") << 42;
        QTest::newRow("text number") << QByteArray("\"42\"") << 9;
        QTest::newRow("bool") << QByteArray("true") << 9;
        QTest::newRow("null") << QByteArray("null") << 9;
        QTest::newRow("object") << QByteArray("{}") << 9;
        QTest::newRow("array") << QByteArray("[1]") << 9;
        // 2.7 becomes 2 and -2.7 becomes -2, so the cut is toward zero and not a floor, which
        // would give -3.
        QTest::newRow("fraction truncates") << QByteArray("2.7") << 2;
        QTest::newRow("negative fraction") << QByteArray("-2.7") << -2;
        QTest::newRow("above") << QByteArray("101") << 100;
        QTest::newRow("below") << QByteArray("-6") << -5;
        // 1e300 is far beyond int, so a plain conversion could not be trusted. The test requires
        // the clamp to give 100.
        QTest::newRow("huge does not wrap") << QByteArray("1e300") << 100;
        QTest::newRow("huge negative") << QByteArray("-1e300") << -5;
        QTest::newRow("beyond int64") << QByteArray("18446744073709551617") << 100;
    }
    void readIntClampsAndRejectsWrongTypes()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, expected);
        // The arguments are the key "v", the fallback 9, the minimum -5 and the maximum 100, as in
        // the row comment above.
        QCOMPARE(readInt(withValue(json), "v", 9, -5, 100), expected);
    }

    // readBool accepts only a JSON boolean. The number 1, the string "true" and a missing key all
    // read as false.
    void readBoolOnlyTakesBools_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("false") << QByteArray("false") << false;
        QTest::newRow("one") << QByteArray("1") << false;
        QTest::newRow("text true") << QByteArray("\"true\"") << false;
        QTest::newRow("missing") << QByteArray() << false;
    }
    void readBoolOnlyTakesBools()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, expected);
        QCOMPARE(readBool(withValue(json), "v"), expected);
    }

    // readId keeps ASCII letters, digits, '-' and '_' and returns an empty string for anything
    // else. That includes dots, slashes, backslashes, colons, blanks, NUL, non-ASCII letters, the
    // empty string and non-strings. Length is checked too: 64 characters pass, 65 do not.
    void safeIdsOnly_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QByteArray("\"m-12_AB\"") << QStringLiteral("m-12_AB");
        QTest::newRow("duel id") << QByteArray("\"W1-2\"") << QStringLiteral("W1-2");
        QTest::newRow("parent dir") << QByteArray("\"../../etc/passwd\"") << QString();
        QTest::newRow("dot dot") << QByteArray("\"..\"") << QString();
        QTest::newRow("dot") << QByteArray("\"a.b\"") << QString();
        QTest::newRow("slash") << QByteArray("\"a/b\"") << QString();
        QTest::newRow("backslash") << QByteArray("\"a\\\\b\"") << QString();
        QTest::newRow("drive") << QByteArray("\"C:x\"") << QString();
        QTest::newRow("blank") << QByteArray("\"a b\"") << QString();
        QTest::newRow("nul") << QByteArray("\"a\\u0000b\"") << QString();
        QTest::newRow("non-ascii letter") << QByteArray("\"\xc3\xa9t\xc3\xa9\"") << QString();
        QTest::newRow("empty") << QByteArray("\"\"") << QString();
        QTest::newRow("number") << QByteArray("12") << QString();
        QTest::newRow("64 long") << ("\"" + QByteArray(64, 'a') + "\"") << QString(64, u'a');
        // Too long an id yields an empty result, not its first 64 characters.
        QTest::newRow("65 long is rejected, not cut") << ("\"" + QByteArray(65, 'a') + "\"") << QString();
    }
    void safeIdsOnly()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QCOMPARE(readId(withValue(json), "v"), expected);
    }

    // oneLine removes control characters, C0 (\n, \r, \t) and C1 (U+0085) alike, as well as the
    // direction override U+202E. It then caps the result at cap UTF-16 units.
    void oneLineTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cap");
        QTest::addColumn<QString>("expected");
        QTest::newRow("kept") << QStringLiteral("Ken Masters") << 32 << QStringLiteral("Ken Masters");
        QTest::newRow("line breaks dropped") << QStringLiteral("a\nb\r\tc") << 32 << QStringLiteral("abc");
        QTest::newRow("direction override dropped")
            << QStringLiteral("ab\u202Ecd") << 32 << QStringLiteral("abcd");
        QTest::newRow("c1 control dropped") << QStringLiteral("a\u0085b") << 32 << QStringLiteral("ab");
        // With a cap of 5, "abcdefgh" keeps its first five units, "abcde".
        QTest::newRow("capped") << QStringLiteral("abcdefgh") << 5 << QStringLiteral("abcde");
        // U+1F600 is two UTF-16 units: a cut between them would leave half a character.
        QTest::newRow("surrogate pair not split")
            << QStringLiteral("abcd\U0001F600") << 5 << QStringLiteral("abcd");
        // "abc" plus the two-unit emoji is exactly 5 units and fits whole. In the row before it,
        // "abcd" plus the emoji is 6, so the whole pair is dropped and 4 units are left.
        QTest::newRow("surrogate pair kept whole")
            << QStringLiteral("abc\U0001F600") << 5 << QStringLiteral("abc\U0001F600");
    }
    void oneLineTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, cap);
        QFETCH(QString, expected);
        QCOMPARE(oneLine(text, cap), expected);
    }

    // Unlike oneLine, readText leaves blanks, tabs and non-ASCII characters alone and only caps
    // the length. With cap 3 the result is space, 'a', tab.
    void passwordsKeepTheirCharacters()
    {
        const QJsonObject o{{QStringLiteral("p"), QStringLiteral(" a\tb \u00e9 ")}};
        QCOMPARE(readText(o, "p", 256), QStringLiteral(" a\tb \u00e9 "));
        QCOMPARE(readText(o, "p", 3), QStringLiteral(" a\t"));
    }

    // isIpv4Text wants exactly four dot-separated decimal parts, each 0..255, with no leading
    // zero, no empty part and no blank. IPv6 text and host names are refused.
    void ipv4Text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("lan") << QStringLiteral("192.168.1.20") << true;
        QTest::newRow("zeros") << QStringLiteral("0.0.0.0") << true;
        QTest::newRow("max") << QStringLiteral("255.255.255.255") << true;
        QTest::newRow("part above 255") << QStringLiteral("256.1.1.1") << false;
        QTest::newRow("three parts") << QStringLiteral("1.2.3") << false;
        QTest::newRow("five parts") << QStringLiteral("1.2.3.4.5") << false;
        QTest::newRow("leading zero") << QStringLiteral("01.2.3.4") << false;
        QTest::newRow("trailing blank") << QStringLiteral("1.2.3.4 ") << false;
        QTest::newRow("trailing dot") << QStringLiteral("1.2.3.4.") << false;
        QTest::newRow("empty part") << QStringLiteral("1..2.3") << false;
        QTest::newRow("letters") << QStringLiteral("a.b.c.d") << false;
        QTest::newRow("ipv6") << QStringLiteral("::1") << false;
        QTest::newRow("host name") << QStringLiteral("example.org") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void ipv4Text()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(isIpv4Text(text), valid);
    }

    // readAddress needs an array of exactly two elements: an IPv4 string first, then a numeric
    // port in 1..65535. Any other shape gives an empty ip and port 0.
    void addressPairs_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("port");
        QTest::newRow("valid") << QByteArray("[\"203.0.113.5\",40000]") << QStringLiteral("203.0.113.5")
                               << 40000;
        QTest::newRow("port 0") << QByteArray("[\"203.0.113.5\",0]") << QString() << 0;
        QTest::newRow("port too big") << QByteArray("[\"203.0.113.5\",65536]") << QString() << 0;
        QTest::newRow("port as text") << QByteArray("[\"203.0.113.5\",\"80\"]") << QString() << 0;
        QTest::newRow("bad ip") << QByteArray("[\"203.0.113\",80]") << QString() << 0;
        QTest::newRow("three elements") << QByteArray("[\"203.0.113.5\",80,1]") << QString() << 0;
        QTest::newRow("swapped") << QByteArray("[80,\"203.0.113.5\"]") << QString() << 0;
        QTest::newRow("object") << QByteArray("{\"ip\":\"1.2.3.4\"}") << QString() << 0;
        QTest::newRow("missing") << QByteArray() << QString() << 0;
    }
    void addressPairs()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, ip);
        QFETCH(int, port);
        const AddressPair pair = readAddress(withValue(json), "v");
        QCOMPARE(pair.ip, ip);
        QCOMPARE(pair.port, port);
        // In every row isValid() agrees with whether the ip came back non-empty.
        QCOMPARE(pair.isValid(), !ip.isEmpty());
    }

    // hex is the 16 hex digits repeated 10 times, so 160 characters. isHexLook needs exactly 160
    // hex digits, in either case. isBase64Text takes the standard alphabet with + and /, and at
    // most two '=' characters, only at the end.
    void looksAndBase64_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("look");
        QTest::addColumn<bool>("base64");
        const QString hex = QStringLiteral("0123456789abcdef").repeated(10);
        QTest::newRow("look") << hex << true << true;
        QTest::newRow("look upper case") << hex.toUpper() << true << true;
        // 159 characters is not a multiple of four yet still passes isBase64Text. That check looks
        // at characters and padding, not length.
        QTest::newRow("look one short") << hex.left(159) << false << true;
        // 'g' breaks the hex look but is a valid base64 letter.
        QTest::newRow("look with g") << QString(hex).replace(0, 1, u'g') << false << true;
        QTest::newRow("padded") << QStringLiteral("QUJD+/==") << false << true;
        QTest::newRow("padding inside") << QStringLiteral("QU=JD") << false << false;
        QTest::newRow("three pads") << QStringLiteral("QQ===") << false << false;
        QTest::newRow("blank") << QStringLiteral("QU JD") << false << false;
        // '-' and '_' from the URL-safe alphabet are refused.
        QTest::newRow("url alphabet") << QStringLiteral("QU-_") << false << false;
    }
    void looksAndBase64()
    {
        QFETCH(QString, text);
        QFETCH(bool, look);
        QFETCH(bool, base64);
        QCOMPARE(isHexLook(text), look);
        QCOMPARE(isBase64Text(text), base64);
    }

    // readBase64 returns the text whole when it fits the cap and empty when it does not. "QUJD"
    // has 4 characters, so cap 4 keeps it and cap 3 gives nothing rather than "QUJ".
    void base64TooLongIsDropped()
    {
        const QJsonObject o{{QStringLiteral("d"), QStringLiteral("QUJD")}};
        QCOMPARE(readBase64(o, "d", 4), QStringLiteral("QUJD"));
        QCOMPARE(readBase64(o, "d", 3), QString());
    }

    // The same value feeds readStage and readPort. A stage must be a number in 0..63, else -1. A
    // port must be a number in 1..65535, else the fallback 7701, so 0 is not a port but is a
    // stage.
    void stagesAndPorts_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("port");
        QTest::newRow("missing") << QByteArray() << -1 << 7701;
        QTest::newRow("zero") << QByteArray("0") << 0 << 7701;
        QTest::newRow("one") << QByteArray("1") << 1 << 1;
        QTest::newRow("negative") << QByteArray("-7") << -1 << 7701;
        QTest::newRow("last stage id") << QByteArray("63") << 63 << 63;
        QTest::newRow("unknown stage id") << QByteArray("64") << -1 << 64;
        QTest::newRow("max port") << QByteArray("65535") << -1 << 65535;
        QTest::newRow("port too big") << QByteArray("65536") << -1 << 7701;
        QTest::newRow("huge") << QByteArray("1e12") << -1 << 7701;
        QTest::newRow("text") << QByteArray("\"5\"") << -1 << 7701;
    }
    void stagesAndPorts()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, stage);
        QFETCH(int, port);
        QCOMPARE(readStage(withValue(json), "v"), stage);
        QCOMPARE(readPort(withValue(json), "v", 7701), port);
    }

    // Out-of-range roster values are clamped, not rejected. 99 becomes 42, -3 becomes 0, 77
    // becomes 40, and 1e9 becomes 255. The rank fallback 0 is unused because the key is present.
    void rosterBounds()
    {
        const QJsonObject o{{QStringLiteral("char"), 99},
                            {QStringLiteral("costume"), -3},
                            {QStringLiteral("rank"), 77},
                            {QStringLiteral("tag"), 1e9}};
        QCOMPARE(readFighter(o, "char"), 42);
        QCOMPARE(readCostume(o, "costume"), 0);
        QCOMPARE(readRank(o, "rank", 0), 40);
        QCOMPARE(readTag(o, "tag"), 255);
    }

    // readOptionalPair has a value only when the first two array elements are both numbers; later
    // elements are ignored. Both readers clamp to 0..1000, so 1e9 becomes 1000 and -5 becomes 0.
    // readPair gives 0 and 0 where no pair is present.
    void pairs_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("two") << QByteArray("[2,1]") << true << 2 << 1;
        QTest::newRow("clamped") << QByteArray("[1e9,-5]") << true << 1000 << 0;
        QTest::newRow("extra ignored") << QByteArray("[1,2,3]") << true << 1 << 2;
        QTest::newRow("one") << QByteArray("[1]") << false << 0 << 0;
        QTest::newRow("text element") << QByteArray("[1,\"2\"]") << false << 0 << 0;
        QTest::newRow("not an array") << QByteArray("3") << false << 0 << 0;
    }
    void pairs()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, present);
        QFETCH(int, first);
        QFETCH(int, second);
        const auto pair = readOptionalPair(withValue(json), "v", 0, 1000);
        QCOMPARE(pair.has_value(), present);
        const IntPair plain = readPair(withValue(json), "v", 0, 1000);
        QCOMPARE(plain[0], first);
        QCOMPARE(plain[1], second);
    }

    // readNames skips the number and the null. It removes the line break from "Ry\nu" and cuts the
    // 40 x's to 32. The third argument limits how many names are kept: 1 keeps only the first.
    void namesSkipNonTexts()
    {
        const QJsonObject o =
            QJsonDocument::fromJson(R"({"v":["Ken",3,null,"Ry\nu",")" + QByteArray(40, 'x') + R"("]})")
                .object();
        QCOMPARE(readNames(o, "v"),
                 (QStringList{QStringLiteral("Ken"), QStringLiteral("Ryu"), QString(32, u'x')}));
        QCOMPARE(readNames(o, "v", 1), QStringList{QStringLiteral("Ken")});
    }

    // Kept keys are plain decimals up to 42. "07", " 4", "43", "-1" and "x" are dropped, and so is
    // "0", whose value is a string. Values are capped at 2 and truncated: 5 becomes 2 and 1.5
    // becomes 1.
    void costumesKeepValidEntriesOnly()
    {
        const QJsonObject in =
            QJsonDocument::fromJson(
                R"({"3":1,"07":1," 4":2,"43":1,"-1":1,"x":1,"12":5,"0":"2","42":2,"5":1.5})")
                .object();
        const QJsonObject expected{{QStringLiteral("3"), 1},
                                   {QStringLiteral("12"), 2},
                                   {QStringLiteral("42"), 2},
                                   {QStringLiteral("5"), 1}};
        QCOMPARE(sanitizedCostumes(in), expected);
    }
};

// QTEST_GUILESS_MAIN builds a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(TestMessageFields)
#include "tst_message_fields.moc"
