// SPDX-License-Identifier: MIT
#include "game/game_status.h"

#include <QTest>

using namespace kq;

class TestGameStatus : public QObject
{
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void winner_data();
    void winner();
    void errorReason_data();
    void errorReason();
};

void TestGameStatus::lines_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("slow");
    QTest::addColumn<int>("lag");
    QTest::addColumn<int>("behind");
    QTest::addColumn<int>("ping");
    QTest::addColumn<bool>("disconnected");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<bool>("hasPrompt");
    QTest::addColumn<QString>("stateHash");

    QTest::newRow("empty") << QByteArray() << "" << -1 << 0 << -1 << -1 << false << "" << false << "";
    QTest::newRow("ready") << QByteArray("state ready\n") << "ready" << -1 << 0 << -1 << -1 << false << ""
                           << false << "";
    QTest::newRow("crlf and padding") << QByteArray("  state   menu \r\nslow 4\r\n") << "menu" << 4 << 0 << -1
                                      << -1 << false << "" << false << "";
    QTest::newRow("lag one value") << QByteArray("lag 5\n") << "" << -1 << 5 << -1 << -1 << false << ""
                                   << false << "";
    QTest::newRow("lag nothing") << QByteArray("lag \n") << "" << -1 << 0 << -1 << -1 << false << "" << false
                                 << "";
    QTest::newRow("lag three") << QByteArray("lag 2 7 81\n") << "" << -1 << 2 << 7 << 81 << false << ""
                               << false << "";
    QTest::newRow("lag garbage") << QByteArray("lag x y z\n") << "" << -1 << 0 << -1 << -1 << false << ""
                                 << false << "";
    QTest::newRow("slow garbage") << QByteArray("slow lots\n") << "" << -1 << 0 << -1 << -1 << false << ""
                                  << false << "";
    QTest::newRow("disconnected") << QByteArray("state playing\ndisconnected\n") << "playing" << -1 << 0 << -1
                                  << -1 << true << "" << false << "";
    QTest::newRow("disconnected with text is not the flag")
        << QByteArray("disconnected maybe\n") << "" << -1 << 0 << -1 << -1 << false << "" << false << "";
    QTest::newRow("prompt") << QByteArray("prompt accept\n") << "" << -1 << 0 << -1 << -1 << false << "accept"
                            << true << "";
    QTest::newRow("empty prompt line")
        << QByteArray("prompt\n") << "" << -1 << 0 << -1 << -1 << false << "" << true << "";
    QTest::newRow("statehash is not state") << QByteArray("statehash ab12\nstate ready\n") << "ready" << -1
                                            << 0 << -1 << -1 << false << "" << false << "ab12";
    QTest::newRow("keyword glued to value")
        << QByteArray("stateready\n") << "" << -1 << 0 << -1 << -1 << false << "" << false << "";
    QTest::newRow("unknown keywords") << QByteArray("colour red\nstate menu\n\n\n") << "menu" << -1 << 0 << -1
                                      << -1 << false << "" << false << "";
    QTest::newRow("torn last line") << QByteArray("state result\nsl") << "result" << -1 << 0 << -1 << -1
                                    << false << "" << false << "";
    QTest::newRow("binary junk") << QByteArray("\x00\xff\xfe state\n\x01\x02", 10) << "" << -1 << 0 << -1
                                 << -1 << false << "" << false << "";
    QTest::newRow("huge number") << QByteArray("slow 99999999999999999999\n") << "" << -1 << 0 << -1 << -1
                                 << false << "" << false << "";
    QTest::newRow("later line wins") << QByteArray("state loading\nstate ready\n") << "ready" << -1 << 0 << -1
                                     << -1 << false << "" << false << "";
}

void TestGameStatus::lines()
{
    QFETCH(QByteArray, file);
    const GameStatus s = parseGameStatus(file);
    QTEST(s.state, "state");
    QTEST(s.slow, "slow");
    QTEST(s.lag, "lag");
    QTEST(s.behind, "behind");
    QTEST(s.ping, "ping");
    QTEST(s.disconnected, "disconnected");
    QTEST(s.prompt, "prompt");
    QTEST(s.hasPrompt, "hasPrompt");
    QTEST(s.stateHash, "stateHash");
}

void TestGameStatus::winner_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("side"); // -1: no result

    QTest::newRow("no line") << QByteArray("state result\n") << -1;
    QTest::newRow("draw") << QByteArray("winner 0\n") << 0;
    QTest::newRow("player 1") << QByteArray("winner 1\n") << 1;
    QTest::newRow("player 2") << QByteArray("winner 2\n") << 2;
    QTest::newRow("any other value") << QByteArray("winner x\n") << 2;
    QTest::newRow("padded") << QByteArray("winner   1  \n") << 1;
    QTest::newRow("half written, keyword only") << QByteArray("state result\nwinner") << -1;
    QTest::newRow("half written, blank") << QByteArray("state result\nwinner ") << -1;
    QTest::newRow("empty value line") << QByteArray("winner \n") << -1;
    QTest::newRow("torn keyword") << QByteArray("state result\nwinn") << -1;
}

void TestGameStatus::winner()
{
    QFETCH(QByteArray, file);
    QFETCH(int, side);
    const GameStatus s = parseGameStatus(file);
    QCOMPARE(s.winnerSide().value_or(-1), side);
    QCOMPARE(s.hasResult(), side >= 0);
}

void TestGameStatus::errorReason_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("isError");
    QTest::addColumn<QString>("reason");
    QTest::newRow("ready") << "ready" << false << "";
    QTest::newRow("error with reason")
        << "error no connection to the opponent" << true << "no connection to the opponent";
    QTest::newRow("bare error") << "error" << true << "";
    QTest::newRow("word starting with error") << "errors" << false << "";
}

void TestGameStatus::errorReason()
{
    QFETCH(QString, state);
    QFETCH(bool, isError);
    QFETCH(QString, reason);
    GameStatus s;
    s.state = state;
    const auto got = s.errorReason();
    QCOMPARE(got.has_value(), isError);
    if (got)
        QCOMPARE(*got, reason);
}

QTEST_GUILESS_MAIN(TestGameStatus)
#include "tst_game_status.moc"
