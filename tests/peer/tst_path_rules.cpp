// SPDX-License-Identifier: MIT
// The direct path's plain rules: reading datagrams from outside, the order of the opponent's
// candidates, and the NAT diagnosis texts.
#include "net/peer/nat_diagnosis.h"
#include "net/peer/path_datagram.h"

#include <QJsonDocument>
#include <QTest>

using namespace kq;
using namespace kq::peer;

class PathRulesTest : public QObject
{
    Q_OBJECT
private slots:
    void datagramParse_data();
    void datagramParse();
    void writtenDatagramsAreCompactAndSorted();
    void candidateOrder_data();
    void candidateOrder();
    void privateOrCgnat_data();
    void privateOrCgnat();
    void diagnosis_data();
    void diagnosis();
};

// Each row gives the bytes, the expected kind and, for accepted kinds, the match id, role,
// timestamp and "ip:port" address. The lambda's defaults (empty id, role 0, ts -1, empty address)
// are what an accepted datagram yields for a field it lacks.
void PathRulesTest::datagramParse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("match");
    QTest::addColumn<int>("role");
    QTest::addColumn<qint64>("ts");
    QTest::addColumn<QString>("addr");

    const int unknown = int(DatagramKind::Unknown);
    auto row = [](const char* name, const QByteArray& b, DatagramKind k, const QString& m = {}, int role = 0,
                  qint64 ts = -1, const QString& addr = {}) {
        QTest::newRow(name) << b << int(k) << m << role << ts << addr;
    };
    row("seen", R"({"addr":["203.0.113.11",40001],"t":"seen"})", DatagramKind::Seen, {}, 0, -1,
        "203.0.113.11:40001");
    // A port must be a whole number from 1 to 65535, so 0, 65536 and 4000.5 are all refused.
    row("seen port 0", R"({"addr":["203.0.113.11",0],"t":"seen"})", DatagramKind::Unknown);
    row("seen port too big", R"({"addr":["203.0.113.11",65536],"t":"seen"})", DatagramKind::Unknown);
    row("seen port fraction", R"({"addr":["203.0.113.11",4000.5],"t":"seen"})", DatagramKind::Unknown);
    // The address must be dotted IPv4 in a pair of exactly two elements. A host name, a lone "1",
    // an IPv6 address and a third element are refused.
    row("seen no ip", R"({"addr":["localhost",4000],"t":"seen"})", DatagramKind::Unknown);
    row("seen short ip", R"({"addr":["1",4000],"t":"seen"})", DatagramKind::Unknown);
    row("seen v6", R"({"addr":["::1",4000],"t":"seen"})", DatagramKind::Unknown);
    row("seen three elements", R"({"addr":["1.2.3.4",4000,1],"t":"seen"})", DatagramKind::Unknown);
    // Extra flags such as wifi leave the kind unchanged, and the id and role are still read.
    row("hello", R"({"match":"m1","role":2,"t":"hi","wifi":true})", DatagramKind::Hello, "m1", 2);
    // Role 2 is accepted, but 3 and the string "2" are not; the id must be a string, not a number.
    row("hello role 3", R"({"match":"m1","role":3,"t":"hi"})", DatagramKind::Unknown, "m1");
    row("hello role text", R"({"match":"m1","role":"2","t":"hi"})", DatagramKind::Unknown, "m1");
    row("hello no id", R"({"role":1,"t":"hi"})", DatagramKind::Unknown);
    row("hello match number", R"({"match":5,"role":1,"t":"hi"})", DatagramKind::Unknown);
    row("ping", R"({"match":"m1","t":"pp","ts":1234})", DatagramKind::PingRequest, "m1", 0, 1234);
    row("answer", R"({"match":"m1","t":"pq","ts":0})", DatagramKind::PingAnswer, "m1", 0, 0);
    // Timestamps must be non-negative and in range: 0 is accepted, but -5 and 1e300 are not.
    row("answer negative ts", R"({"match":"m1","t":"pq","ts":-5})", DatagramKind::Unknown, "m1");
    row("answer huge ts", R"({"match":"m1","t":"pq","ts":1e300})", DatagramKind::Unknown, "m1");
    row("punch", R"({"t":"punch","token":"abc"})", DatagramKind::Punch);
    row("punch without token", R"({"t":"punch"})", DatagramKind::Unknown);
    // Only a single JSON object is read. An array, non-JSON bytes, an empty datagram and an object
    // followed by more text are all refused.
    row("array", R"([1,2,3])", DatagramKind::Unknown);
    row("garbage", "\x01\x02junk", DatagramKind::Unknown);
    row("empty", "", DatagramKind::Unknown);
    row("trailing bytes", R"({"match":"m1","t":"pp","ts":1} x)", DatagramKind::Unknown);
    // The 2000-character id is refused, and so is a 100-character one, so ids have a bound below
    // 100 characters.
    row("oversized", "{\"t\":\"hi\",\"match\":\"" + QByteArray(2000, 'a') + "\",\"role\":1}", DatagramKind::Unknown);
    row("id too long", "{\"t\":\"hi\",\"match\":\"" + QByteArray(100, 'a') + "\",\"role\":1}", DatagramKind::Unknown);
    Q_UNUSED(unknown);
}

// Fields are checked only for accepted kinds. A refused row returns early, so any id written into
// it is never compared.
void PathRulesTest::datagramParse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    QFETCH(QString, match);
    QFETCH(int, role);
    QFETCH(qint64, ts);
    QFETCH(QString, addr);
    const PathDatagram d = parsePathDatagram(bytes);
    QCOMPARE(int(d.kind), kind);
    if (kind == int(DatagramKind::Unknown))
        return;
    QCOMPARE(d.match, match);
    QCOMPARE(d.role, role);
    QCOMPARE(d.ts, ts);
    QCOMPARE(d.addr.isValid() ? d.addr.toString() : QString(), addr);
}

// Written datagrams have their keys in alphabetical order and no spaces. A hello leaves out flags
// that are false, "local" appears only when an endpoint is given, and the first argument of ping
// requests and answers names the key that holds the id.
void PathRulesTest::writtenDatagramsAreCompactAndSorted()
{
    QCOMPARE(punchDatagram(QStringLiteral("tok")), QByteArray(R"({"t":"punch","token":"tok"})"));
    QCOMPARE(punchDatagram(QStringLiteral("tok"), endpointFrom(QStringLiteral("192.168.1.10"), 7000)),
             QByteArray(R"({"local":["192.168.1.10",7000],"t":"punch","token":"tok"})"));
    QCOMPARE(matchHelloDatagram(QStringLiteral("m9"), 1, false, false, false),
             QByteArray(R"({"match":"m9","role":1,"t":"hi"})"));
    QCOMPARE(matchHelloDatagram(QStringLiteral("m9"), 2, true, true, true),
             QByteArray(R"({"linux":true,"match":"m9","role":2,"t":"hi","voice":true,"wifi":true})"));
    QCOMPARE(probeHelloDatagram(QStringLiteral("p1"), 2), QByteArray(R"({"probe":"p1","role":2,"t":"hi"})"));
    QCOMPARE(pingRequestDatagram("match", QStringLiteral("m9"), 12345),
             QByteArray(R"({"match":"m9","t":"pp","ts":12345})"));
    QCOMPARE(pingAnswerDatagram("probe", QStringLiteral("p1"), 7), QByteArray(R"({"probe":"p1","t":"pq","ts":7})"));
    QCOMPARE(seenDatagram(endpointFrom(QStringLiteral("203.0.113.5"), 5000)),
             QByteArray(R"({"addr":["203.0.113.5",5000],"t":"seen"})"));
}

// Expected candidates are "ip:port" strings in the order they are tried. lan is the LAN candidate
// or empty, and each port is -1 when its pair is missing or malformed.
void PathRulesTest::candidateOrder_data()
{
    QTest::addColumn<QString>("peerJson");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("lan");
    QTest::addColumn<int>("publicPort");
    QTest::addColumn<int>("localPort");

    // Without same_nat the LAN address is no candidate, though its port is still kept as
    // localPort.
    QTest::newRow("public only")
        << R"({"public":["203.0.113.12",40002],"local":["192.168.2.10",7000],"same_nat":false})"
        << QStringList{"203.0.113.12:40002"} << QString() << 40002 << 7000;
    QTest::newRow("same router: LAN first")
        << R"({"public":["203.0.113.11",40002],"local":["192.168.1.11",7000],"same_nat":true})"
        << QStringList{"192.168.1.11:7000", "203.0.113.11:40002"} << "192.168.1.11:7000" << 40002 << 7000;
    QTest::newRow("same router without local") << R"({"public":["203.0.113.11",40002],"same_nat":true})"
                                               << QStringList{"203.0.113.11:40002"} << QString() << 40002 << -1;
    QTest::newRow("no public") << R"({"local":["192.168.1.11",7000],"same_nat":true})"
                               << QStringList{"192.168.1.11:7000"} << "192.168.1.11:7000" << -1 << 7000;
    // A public pair with one element and a local port of 0 are both dropped, leaving no candidate
    // and both ports at -1.
    QTest::newRow("malformed pairs")
        << R"({"public":["203.0.113.11"],"local":["192.168.1.11",0],"same_nat":true})" << QStringList{} << QString()
        << -1 << -1;
}

// Parses through msg::PeerAddresses::fromJson, which reads the keys "public", "local" and
// "same_nat", before candidatesFrom orders them.
void PathRulesTest::candidateOrder()
{
    QFETCH(QString, peerJson);
    QFETCH(QStringList, expected);
    QFETCH(QString, lan);
    QFETCH(int, publicPort);
    QFETCH(int, localPort);
    const QJsonObject o = QJsonDocument::fromJson(peerJson.toUtf8()).object();
    const PeerCandidates c = candidatesFrom(msg::PeerAddresses::fromJson(o));
    QStringList got;
    for (const Endpoint& e : c.list)
        got.append(e.toString());
    QCOMPARE(got, expected);
    QCOMPARE(c.lan.isValid() ? c.lan.toString() : QString(), lan);
    QCOMPARE(c.publicPort, publicPort);
    QCOMPARE(c.localPort, localPort);
}

void PathRulesTest::privateOrCgnat_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("privateOrCgnat");
    QTest::newRow("10/8") << "10.1.2.3" << true;
    QTest::newRow("172.16/12 low") << "172.16.0.1" << true;
    QTest::newRow("172.31 high") << "172.31.255.255" << true;
    QTest::newRow("172.32 outside") << "172.32.0.1" << false;
    QTest::newRow("192.168/16") << "192.168.0.1" << true;
    QTest::newRow("100.64/10") << "100.64.0.1" << true;
    QTest::newRow("100.127 inside") << "100.127.255.255" << true;
    QTest::newRow("100.128 outside") << "100.128.0.1" << false;
    QTest::newRow("public") << "203.0.113.7" << false;
    QTest::newRow("zero") << "0.0.0.0" << true;
    QTest::newRow("not an address") << "router" << true;
    QTest::newRow("empty") << "" << true;
}

void PathRulesTest::privateOrCgnat()
{
    QFETCH(QString, ip);
    QFETCH(bool, privateOrCgnat);
    QCOMPARE(isPrivateOrCgnat(ip), privateOrCgnat);
}

// The columns are the facts the diagnosis is built from, the expected opening of its text and
// whether the text must end with the UPnP hint.
void PathRulesTest::diagnosis_data()
{
    QTest::addColumn<int>("myPublicPort");
    QTest::addColumn<bool>("peerInfo");
    QTest::addColumn<int>("peerPublic");
    QTest::addColumn<int>("peerLocal");
    QTest::addColumn<bool>("upnpDone");
    QTest::addColumn<QString>("routerIp");
    QTest::addColumn<QString>("startsWith");
    QTest::addColumn<bool>("upnpHint");

    // The game port is 7000 in every row.
    QTest::newRow("server never saw us, whatever else") << -1 << true << 40000 << 7000 << true << "10.0.0.1"
                                                        << "Your PC or router blocks" << false;
    // Without peer info the opponent's side is blamed; with it, the ports decide.
    QTest::newRow("server never saw them") << 7000 << false << -1 << -1 << false << QString()
                                           << "The opponent's PC or router blocks" << false;
    // The opponent's public port 40000 differs from 7000; in the rows below, this side's 41000
    // does.
    QTest::newRow("their router changes the port") << 7000 << true << 40000 << 7000 << false << QString()
                                                   << "The opponent's router changes" << false;
    QTest::newRow("nothing changed") << 7000 << true << 7000 << 7000 << false << QString()
                                     << "Both connections look normal" << false;
    // The router's external address is private here, so the provider is blamed. myPublicIp is the
    // same public address in every row, so it does not decide this. With UPnP done and an empty
    // router address, the text blames the router and adds the hint, although isPrivateOrCgnat
    // counts an empty string as private.
    QTest::newRow("mine changed behind a private router") << 41000 << true << 7000 << 7000 << true
                                                          << "192.168.0.1" << "Your internet provider (CGNAT)"
                                                          << false;
    QTest::newRow("both changed") << 41000 << true << 40000 << 7000 << false << QString()
                                  << "Both of your routers change" << false;
    // The hint appears only when the UPnP attempt finished; with no attempt, the same facts give
    // the same opening and no hint.
    QTest::newRow("mine changed, no UPnP forwarding") << 41000 << true << 7000 << 7000 << true << QString()
                                                      << "Your router changes the game's port" << true;
    QTest::newRow("mine changed, UPnP not tried") << 41000 << true << 7000 << 7000 << false << QString()
                                                  << "Your router changes the game's port" << false;
}

// Fills NatFacts from the row around a fixed game port of 7000 and a fixed public address for this
// side.
void PathRulesTest::diagnosis()
{
    QFETCH(int, myPublicPort);
    QFETCH(bool, peerInfo);
    QFETCH(int, peerPublic);
    QFETCH(int, peerLocal);
    QFETCH(bool, upnpDone);
    QFETCH(QString, routerIp);
    QFETCH(QString, startsWith);
    QFETCH(bool, upnpHint);
    NatFacts f;
    f.gamePort = 7000;
    f.myPublicPort = myPublicPort;
    f.myPublicIp = QStringLiteral("203.0.113.11");
    f.peerInfoReceived = peerInfo;
    f.peerPublicPort = peerPublic;
    f.peerLocalPort = peerLocal;
    f.router.attemptFinished = upnpDone;
    f.router.externalIp = routerIp;
    const QString text = natDiagnosis(f);
    QVERIFY2(text.startsWith(startsWith), qPrintable(text));
    QCOMPARE(text.endsWith(QStringLiteral("open the game's port by itself.")), upnpHint);
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(PathRulesTest)
#include "tst_path_rules.moc"
