// SPDX-License-Identifier: MIT
#include "game/game_status.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace kq;

// Covers parseGameStatus line by line, winner and error extraction, and the limits readStatusFile
// puts on what it will read.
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
    void readOnlyRegularSmallFiles_data();
    void readOnlyRegularSmallFiles();
};

// When a field is absent the defaults are an empty state and prompt, -1 for slow, behind and ping,
// 0 for lag, and false for both flags.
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
    // Leading spaces, several spaces between keyword and value, and CRLF endings are all accepted.
    QTest::newRow("crlf and padding") << QByteArray("  state   menu \r\nslow 4\r\n") << "menu" << 4 << 0 << -1
                                      << -1 << false << "" << false << "";
    // lag takes up to three numbers, filled in as lag, behind and ping. One number sets only lag,
    // while an empty or non-numeric value leaves all three at their defaults.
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
    // The flag is set only by a line that is exactly "disconnected". Any text after the word means
    // the line is ignored.
    QTest::newRow("disconnected") << QByteArray("state playing\ndisconnected\n") << "playing" << -1 << 0 << -1
                                  << -1 << true << "" << false << "";
    QTest::newRow("disconnected with text is not the flag")
        << QByteArray("disconnected maybe\n") << "" << -1 << 0 << -1 << -1 << false << "" << false << "";
    // hasPrompt records that a prompt line was seen, so a bare "prompt" line sets it while leaving
    // the text empty.
    QTest::newRow("prompt") << QByteArray("prompt accept\n") << "" << -1 << 0 << -1 << -1 << false << "accept"
                            << true << "";
    QTest::newRow("empty prompt line")
        << QByteArray("prompt\n") << "" << -1 << 0 << -1 << -1 << false << "" << true << "";
    // Keywords are matched as whole words, so "statehash" does not feed state, and "stateready"
    // below, with no space, matches nothing.
    QTest::newRow("statehash is not state") << QByteArray("statehash ab12\nstate ready\n") << "ready" << -1
                                            << 0 << -1 << -1 << false << "" << false << "ab12";
    QTest::newRow("keyword glued to value")
        << QByteArray("stateready\n") << "" << -1 << 0 << -1 << -1 << false << "" << false << "";
    QTest::newRow("unknown keywords") << QByteArray("colour red\nstate menu\n\n\n") << "menu" << -1 << 0 << -1
                                      << -1 << false << "" << false << "";
    // An unfinished last line such as "sl" is skipped, while the complete lines before it still
    // count.
    QTest::newRow("torn last line") << QByteArray("state result\nsl") << "result" << -1 << 0 << -1 << -1
                                    << false << "" << false << "";
    // The length 10 is given explicitly because the data begins with a NUL byte. None of this junk
    // yields any field.
    QTest::newRow("binary junk") << QByteArray("\x00\xff\xfe state\n\x01\x02", 10) << "" << -1 << 0 << -1
                                 << -1 << false << "" << false << "";
    // A number too large for an int leaves slow at -1 rather than wrapping.
    QTest::newRow("huge number") << QByteArray("slow 99999999999999999999\n") << "" << -1 << 0 << -1 << -1
                                 << false << "" << false << "";
    // When a keyword repeats, the later line overwrites the earlier one.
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

// "winner" followed by 0, 1 or 2 gives that side, and any other non-empty value also gives 2. A
// missing, empty or torn winner line gives no result, and hasResult() must agree with
// winnerSide().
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

// A state whose first word is exactly "error" is an error, and the rest of the state after that
// word is the reason, which may be empty. "errors" does not count.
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
    // The state is set directly, so errorReason() is tested apart from parsing.
    GameStatus s;
    s.state = state;
    const auto got = s.errorReason();
    QCOMPARE(got.has_value(), isError);
    if (got)
        QCOMPARE(*got, reason);
}

// The refusal text is set only when a file exists but is refused. A missing file gives nullopt
// with no refusal.
void TestGameStatus::readOnlyRegularSmallFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("refused"); // a refusal is reported; a missing file is not
    QTest::newRow("regular") << "regular" << true << false;
    QTest::newRow("at the limit") << "limit" << true << false;
    QTest::newRow("one byte over the limit") << "over" << false << true;
    QTest::newRow("missing") << "missing" << false << false;
    QTest::newRow("fifo without a writer") << "fifo" << false << true;
    QTest::newRow("link to an endless device") << "zero" << false << true;
    QTest::newRow("directory") << "directory" << false << true;
}

void TestGameStatus::readOnlyRegularSmallFiles()
{
    QFETCH(QString, kind);
    QFETCH(bool, read);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("status.txt"));
    QByteArray content = "state ready\n";
    // leftJustified pads with spaces up to exactly kStatusFileLimit bytes, or one byte more for
    // "over", which shows the limit itself is allowed.
    if (kind == QLatin1String("limit") || kind == QLatin1String("over"))
        content = content.leftJustified(kStatusFileLimit + (kind == QLatin1String("over") ? 1 : 0), ' ');
    if (kind == QLatin1String("regular") || kind == QLatin1String("limit") || kind == QLatin1String("over")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    } else if (kind == QLatin1String("fifo")) {
        // The fifo is made with POSIX mkfifo and mode 0600, and no writer ever opens it.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("zero")) {
        // A symbolic link to /dev/zero tests that the link's target is checked, not only the name.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(path));
    }

    // A blocking read would hang here on the fifo and exhaust memory on the device.
    QString refusal;
    const auto got = readStatusFile(path, &refusal);
    QCOMPARE(got.has_value(), read);
    QCOMPARE(!refusal.isEmpty(), refused);
    if (read) {
        // The padding read back is a line of spaces after "state ready\n", which parsing ignores,
        // so the state is still ready.
        QCOMPARE(*got, content);
        QCOMPARE(parseGameStatus(*got).state, QStringLiteral("ready"));
    }
}

QTEST_GUILESS_MAIN(TestGameStatus)
#include "tst_game_status.moc"
