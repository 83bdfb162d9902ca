// SPDX-License-Identifier: MIT
// The stand-in game's reading of the start command and of its opponent's datagrams: every key,
// values with blanks (quoted, or the spectator output bare at the end of the line), malformed
// commands, and datagrams that are not a stand-in's.
#include "match_params.h"
#include "match_wire.h"

#include "game/game_command.h"

#include <QTest>

using namespace standin;

class TestStandinStart : public QObject
{
    Q_OBJECT
private slots:
    void everyKey();
    void spectatorOutput_data();
    void spectatorOutput();
    void badCommands_data();
    void badCommands();
    void datagrams_data();
    void datagrams();
    void rulesAgree();
};

void TestStandinStart::everyKey()
{
    // One line sets every key; name1 and name2 are hex-coded, the seed is above 2^31 but below
    // 2^32, and remote carries an address and port.
    const QString line = QStringLiteral(
        "start player=2 port=7002 remote=192.0.2.7:7000 delay=3 seed=4000000000 char1=10 char2=97 rounds=2 "
        "name1=416c706861 name2=42e974 rank1=5 rank2=6 tag1=1 tag2=2 stage=4 health=classic mode=team team=3 "
        "custom1=ab custom2=cd time=1.5 promo=1 input=live keys=2 specout=/runs/online_1/spec_out.bin");
    MatchParams p;
    QString error;
    QVERIFY2(MatchParams::parse(line, p, error), qPrintable(error));
    QCOMPARE(p.player, 2);
    QCOMPARE(p.port, quint16(7002));
    QCOMPARE(p.remoteAddress.toString(), QStringLiteral("192.0.2.7"));
    QCOMPARE(p.remotePort, quint16(7000));
    QCOMPARE(p.delay, 3);
    QCOMPARE(p.seed, 4000000000U);
    QCOMPARE(p.char1, 10);
    QCOMPARE(p.char2, 97);
    QCOMPARE(p.rounds, 2);
    QCOMPARE(p.name1, QStringLiteral("Alpha"));
    // Hex names are decoded as Latin-1 bytes, so byte 0xe9 becomes one character.
    QCOMPARE(p.name2, QString::fromLatin1("B\xe9t"));
    QCOMPARE(p.rank1, QStringLiteral("5"));
    QCOMPARE(p.tag2, QStringLiteral("2"));
    QCOMPARE(p.stage, 4);
    QCOMPARE(p.health, QStringLiteral("classic"));
    QCOMPARE(p.mode, QStringLiteral("team"));
    QCOMPARE(p.team, 3);
    QCOMPARE(p.custom1, QStringLiteral("ab"));
    // time is read as a fractional number of seconds.
    QCOMPARE(p.roundSeconds, 1.5);
    QCOMPARE(p.promo, QStringLiteral("1"));
    QCOMPARE(p.input, QStringLiteral("live"));
    QCOMPARE(p.keys, QStringLiteral("2"));
    QCOMPARE(p.specOut, QStringLiteral("/runs/online_1/spec_out.bin"));
}

void TestStandinStart::spectatorOutput_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("path");
    const QString head =
        QStringLiteral("start player=1 port=7000 remote=127.0.0.1:7002 delay=1 seed=1 input=live keys=1 ");
    const QString spaced = QStringLiteral("C:\\Program Files\\Torvak  Online\\runs\\online_1\\spec_out.bin");
    // Built with GameCommand so the row checks that the parser reads back the quoting that toLine
    // produces for a value with blanks.
    kq::GameCommand built;
    built.verb = QStringLiteral("start");
    built.add(QStringLiteral("player"), QStringLiteral("1"))
        .add(QStringLiteral("port"), QStringLiteral("7000"))
        .add(QStringLiteral("remote"), QStringLiteral("127.0.0.1:7002"))
        .add(QStringLiteral("specout"), spaced);
    QTest::newRow("plain") << head + QStringLiteral("specout=/tmp/run/spec_out.bin")
                           << QStringLiteral("/tmp/run/spec_out.bin");
    QTest::newRow("quoted by the command builder") << built.toLine() << spaced;
    // Inside quotes a doubled quote stands for one quote character.
    QTest::newRow("quoted with a quote inside")
        << head + QStringLiteral("specout=\"/tmp/a \"\"b\"\"/spec_out.bin\"")
        << QStringLiteral("/tmp/a \"b\"/spec_out.bin");
    // Unquoted, specout takes the rest of the line, blanks included; the two trailing blanks are
    // dropped, the double blank inside is kept.
    QTest::newRow("bare to the end of the line")
        << head + QStringLiteral("specout=") + spaced + QStringLiteral("  ") << spaced;
    // Without specout the path stays empty.
    QTest::newRow("none") << head.trimmed() << QString();
}

void TestStandinStart::spectatorOutput()
{
    QFETCH(QString, written);
    QFETCH(QString, path);
    MatchParams p;
    QString error;
    QVERIFY2(MatchParams::parse(written, p, error), qPrintable(error));
    QCOMPARE(p.specOut, path);
    // Checked in every row to show that the keys before specout still parse.
    QCOMPARE(p.remotePort, quint16(7002));
}

void TestStandinStart::badCommands_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("error");
    // A failed parse reports "bad start command: " plus the offending key; player must be 1 or 2.
    QTest::newRow("no side") << QStringLiteral("start port=7000 remote=127.0.0.1:7002")
                             << QStringLiteral("player");
    QTest::newRow("side 3") << QStringLiteral("start player=3 port=7000 remote=127.0.0.1:7002")
                            << QStringLiteral("player");
    QTest::newRow("no port") << QStringLiteral("start player=1 remote=127.0.0.1:7002")
                             << QStringLiteral("port");
    // 70000 does not fit in 16 bits, so the port is rejected.
    QTest::newRow("port 70000") << QStringLiteral("start player=1 port=70000 remote=127.0.0.1:7002")
                                << QStringLiteral("port");
    QTest::newRow("remote without port")
        << QStringLiteral("start player=1 port=7000 remote=127.0.0.1") << QStringLiteral("remote");
    // remote needs a numeric address and a non-zero port; a host name is rejected.
    QTest::newRow("remote by name") << QStringLiteral("start player=1 port=7000 remote=peer.example:7002")
                                    << QStringLiteral("remote");
    QTest::newRow("remote port 0") << QStringLiteral("start player=1 port=7000 remote=127.0.0.1:0")
                                   << QStringLiteral("remote");
}

void TestStandinStart::badCommands()
{
    QFETCH(QString, line);
    QFETCH(QString, error);
    MatchParams p;
    QString reason;
    QVERIFY(!MatchParams::parse(line, p, reason));
    QCOMPARE(reason, QStringLiteral("bad start command: ") + error);
}

void TestStandinStart::datagrams_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("taken");
    // Taken datagrams start with "KQS1", then a kind, then key=value words.
    QTest::newRow("frame") << QByteArray("KQS1 frame c=1f f=12 g=1 s=9") << true;
    QTest::newRow("bye") << QByteArray("KQS1 bye g=1 s=9") << true;
    QTest::newRow("launcher punch") << QByteArray(R"({"t":"hi","match":"m1","role":2})") << false;
    QTest::newRow("other magic") << QByteArray("KQS2 frame f=1") << false;
    QTest::newRow("no kind") << QByteArray("KQS1") << false;
    // A word without '=' makes the whole datagram invalid.
    QTest::newRow("word without value") << QByteArray("KQS1 frame f") << false;
    // Too long a datagram is refused even when it is well formed.
    QTest::newRow("oversized") << QByteArray("KQS1 frame f=") + QByteArray(600, '1') << false;
}

void TestStandinStart::datagrams()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, taken);
    Datagram d;
    QCOMPARE(Datagram::decode(data, d), taken);
    // encode must give back the exact bytes, which holds because these rows already list their
    // keys in sorted order.
    if (taken)
        QCOMPARE(d.encode(), data); // keys go out sorted, so a datagram reads back the same
}

void TestStandinStart::rulesAgree()
{
    // Both sides compute the same checksums and round winners; other games and seeds differ.
    QCOMPARE(frameChecksum(9, 1, 100), frameChecksum(9, 1, 100));
    // Changing either the first or the second argument changes the checksum for these values.
    QVERIFY(frameChecksum(9, 1, 100) != frameChecksum(9, 2, 100));
    QVERIFY(frameChecksum(9, 1, 100) != frameChecksum(10, 1, 100));
    // Slot 0 goes unused so the array can be indexed by the winner, 1 or 2.
    int wins[3] = {0, 0, 0};
    for (int round = 1; round <= 200; ++round) {
        const int w = roundWinner(77, 1, round);
        QVERIFY(w == 1 || w == 2);
        ++wins[w];
    }
    QVERIFY(wins[1] > 50 && wins[2] > 50); // neither side always wins
}

QTEST_GUILESS_MAIN(TestStandinStart)
#include "tst_standin_start.moc"
