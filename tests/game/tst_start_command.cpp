// SPDX-License-Identifier: MIT
// The start command of an online match: the roster mapping, names, custom looks, team sizes,
// the input delay, and the whole line with a spectator path that holds a blank.
#include "game/start_command.h"

#include <QTest>

using namespace kq;

class StartCommandTest : public QObject
{
    Q_OBJECT
private slots:
    void characterIds_data();
    void characterIds();
    void names_data();
    void names();
    void customLooks_data();
    void customLooks();
    void delay_data();
    void delay();
    void wholeLine();
    void teamAndOptionalParts();
    void rematch();
};

void StartCommandTest::characterIds_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("costume");
    QTest::addColumn<int>("id");
    // Index 5 gives 10 for costume 0 and 11 for costume 1.
    QTest::newRow("index 5, costume 0") << 5 << 0 << 10;
    QTest::newRow("index 5, costume 1") << 5 << 1 << 11;
    // Costume 2 gives its own id only where one exists, 97 at index 3; at index 5 it gives the
    // costume-1 id, 11.
    QTest::newRow("index 3, costume 2 has a second id") << 3 << 2 << 97;
    QTest::newRow("index 5, costume 2 has none") << 5 << 2 << 11;
    QTest::newRow("index 11 keeps its id") << 11 << 0 << 24;
    QTest::newRow("index 12 keeps its id") << 12 << 0 << 25;
    QTest::newRow("index 0") << 0 << 0 << 0;
    QTest::newRow("index 42, costume 1") << 42 << 1 << 81;
    // Indices outside 0..42 give 33 with costume 1 and 32 with costume 0 in these rows.
    QTest::newRow("above 42 gives 33") << 50 << 1 << 33;
    QTest::newRow("negative gives 33") << -1 << 0 << 32;
}

void StartCommandTest::characterIds()
{
    QFETCH(int, index);
    QFETCH(int, costume);
    QFETCH(int, id);
    QCOMPARE(characterId(index, costume), id);
}

void StartCommandTest::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hex");
    // Two lower-case hex digits per Latin-1 byte, so the value never holds a blank.
    QTest::newRow("plain") << "Ann" << "416e6e";
    // Names are cut to 15 characters before encoding.
    QTest::newRow("cut to 15") << QString(20, QLatin1Char('a')) << QString("61").repeated(15);
    QTest::newRow("latin-1") << QString::fromUtf8("Zoë") << "5a6feb";
    // A character outside Latin-1 becomes '?', hex 3f.
    QTest::newRow("outside latin-1") << QString::fromUtf8("A€") << "413f";
    QTest::newRow("blank") << "a b" << "612062";
}

void StartCommandTest::names()
{
    QFETCH(QString, name);
    QFETCH(QString, hex);
    QCOMPARE(hexName(name), hex);
}

void StartCommandTest::customLooks_data()
{
    QTest::addColumn<QString>("custom");
    QTest::addColumn<bool>("passes");
    // 160 hex digits with one non-zero value at characters 4..7, which passes.
    QString good(160, QLatin1Char('0'));
    good.replace(4, 4, QStringLiteral("1a2b"));
    QString lateOnly(160, QLatin1Char('0'));
    lateOnly.replace(100, 4, QStringLiteral("1a2b")); // beyond the first 22 pairs
    // All zeros and all ff both fail, as does any value that is not exactly 160 hex digits.
    QTest::newRow("all zero") << QString(160, QLatin1Char('0')) << false;
    QTest::newRow("all ff") << QString(160, QLatin1Char('f')) << false;
    QTest::newRow("158 characters") << good.left(158) << false;
    QTest::newRow("a used pair") << good << true;
    QTest::newRow("only late bytes") << lateOnly << false;
    QTest::newRow("not hexadecimal") << QString(good).replace(0, 1, QStringLiteral("g")) << false;
    QTest::newRow("empty") << QString() << false;
}

void StartCommandTest::customLooks()
{
    QFETCH(QString, custom);
    QFETCH(bool, passes);
    QCOMPARE(customLookPasses(custom), passes);
}

void StartCommandTest::delay_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<bool>("ranked");
    QTest::addColumn<int>("sent");
    // Ranked play raises a 0 setting to 1; casual play sends 0 unchanged, and other values pass
    // through.
    QTest::newRow("ranked 0 becomes 1") << 0 << true << 1;
    QTest::newRow("casual 0 stays") << 0 << false << 0;
    QTest::newRow("ranked 3") << 3 << true << 3;
}

void StartCommandTest::delay()
{
    QFETCH(int, setting);
    QFETCH(bool, ranked);
    QFETCH(int, sent);
    QCOMPARE(effectiveDelay(setting, ranked), sent);
}

namespace {
StartFacts sample()
{
    StartFacts f;
    f.role = 2;
    f.gamePort = 7002;
    f.peerIp = QStringLiteral("203.0.113.11");
    f.peerPort = 7000;
    f.delaySetting = 0;
    f.ranked = true;
    f.keys = 1;
    f.seed = 123456789;
    // Fields run index, costume, name, rank, tag, custom; index 5 costume 0 gives char1=10, and
    // index 3 costume 2 gives char2=97.
    f.p1 = {5, 0, QStringLiteral("Ann"), 15, 2, {}};
    f.p2 = {3, 2, QStringLiteral("Bob"), 16, 0, {}};
    f.stage = 4;
    f.health = QStringLiteral("classic");
    f.mode = QStringLiteral("versus");
    f.specOutPath = QStringLiteral("/opt/My Games/Torvak/runs/online_2/spec_out.bin");
    return f;
}
} // namespace

void StartCommandTest::wholeLine()
{
    const GameCommand c = startCommand(sample());
    // delay is 1 because the setting is 0 and the match is ranked; with no rounds override the
    // line carries rounds=3, and specout is quoted because it holds a blank.
    QCOMPARE(c.toLine(), QStringLiteral("start player=2 port=7002 remote=203.0.113.11:7000 delay=1 seed=123456789 "
                                        "char1=10 char2=97 rounds=3 name1=416e6e name2=426f62 rank1=15 rank2=16 "
                                        "tag1=2 tag2=0 stage=4 health=classic mode=versus input=live keys=1 "
                                        "specout=\"/opt/My Games/Torvak/runs/online_2/spec_out.bin\""));
    // The game reads the path back whole.
    QCOMPARE(GameCommand::parse(c.toLine()).value(QStringLiteral("specout")), sample().specOutPath);
}

void StartCommandTest::teamAndOptionalParts()
{
    StartFacts f = sample();
    f.mode = QStringLiteral("team");
    f.teamSize = 1;
    f.stage = -1;
    f.health = QString();
    f.promo = 3;
    f.env.roundTime = QStringLiteral("60");
    f.env.rounds = QStringLiteral("1");
    f.p1.custom = QString(160, QLatin1Char('0')).replace(0, 2, QStringLiteral("7f"));
    // matchParameters returns the part from seed onward with a leading blank, so it can be
    // appended directly after the connection keys.
    const QString params = matchParameters(f);
    QVERIFY2(params.startsWith(QStringLiteral(" seed=123456789 char1=10 char2=97 rounds=1 ")), qPrintable(params));
    // An empty health gives plus1, a team size of 1 gives team=2, and custom1 appears because p1's
    // look passes.
    QVERIFY(params.contains(QStringLiteral(" health=plus1 mode=team team=2 custom1=7f")));
    // custom2 and stage are left out because p2 has no look and stage is negative.
    QVERIFY(!params.contains(QStringLiteral("custom2=")));
    QVERIFY(!params.contains(QStringLiteral("stage=")));
    // The env overrides come last: time from roundTime, then promo.
    QVERIFY(params.endsWith(QStringLiteral(" time=60 promo=3")));
    f.teamSize = 12;
    // A team size of 12 is sent as team=8.
    QVERIFY(matchParameters(f).contains(QStringLiteral(" team=8")));
}

void StartCommandTest::rematch()
{
    QCOMPARE(rematchCommand(15, 16, std::nullopt).toLine(), QStringLiteral("rematch rank1=15 rank2=16"));
    // promo is added only when the optional holds a value.
    QCOMPARE(rematchCommand(1, 2, 7).toLine(), QStringLiteral("rematch rank1=1 rank2=2 promo=7"));
}

QTEST_GUILESS_MAIN(StartCommandTest)
#include "tst_start_command.moc"
