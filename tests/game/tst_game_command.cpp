// SPDX-License-Identifier: MIT
#include "game/game_command.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace kq;

namespace {
// An unopenable file reads as empty, so a missing file compares like an empty one.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestGameCommand : public QObject
{
    Q_OBJECT
private slots:
    void appendOrReplace_data();
    void appendOrReplace();
    void refusesLineBreaks();
    void values_data();
    void values();
    void parse_data();
    void parse();
    void searchFlag();
};

void TestGameCommand::appendOrReplace_data()
{
    QTest::addColumn<QByteArray>("before"); // "-" : no file
    QTest::addColumn<int>("ageMs");
    QTest::addColumn<QByteArray>("after");

    // The rows pin the boundary. A command 1500 ms after the file's last write is appended; one at
    // 2000 or 2500 ms replaces the file. The append window is therefore strictly under 2000 ms.
    QTest::newRow("no file") << QByteArray("-") << 0 << QByteArray("park\n");
    QTest::newRow("1500 ms after the last") << QByteArray("quit\n") << 1500 << QByteArray("quit\npark\n");
    QTest::newRow("2500 ms after the last") << QByteArray("quit\n") << 2500 << QByteArray("park\n");
    QTest::newRow("just at the limit") << QByteArray("quit\n") << 2000 << QByteArray("park\n");
    // An empty file is replaced like a stale one.
    QTest::newRow("empty file") << QByteArray() << 10 << QByteArray("park\n");
}

void TestGameCommand::appendOrReplace()
{
    QFETCH(QByteArray, before);
    QFETCH(int, ageMs);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cmd.txt"));
    if (before != "-") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    // The call is dated ageMs after the file's modification time; with no file, the date is now.
    const QDateTime written =
        QFileInfo(path).exists() ? QFileInfo(path).lastModified() : QDateTime::currentDateTime();
    QVERIFY(writeCommandFile(path, QStringLiteral("park"), written.addMSecs(ageMs)));
    QTEST(read(path), "after");
}

void TestGameCommand::refusesLineBreaks()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cmd.txt"));
    // A command holding a line feed or a carriage return is refused, and the file is not even
    // created.
    QVERIFY(!writeCommandFile(path, QStringLiteral("customize out=a\nquit"), QDateTime::currentDateTime()));
    QVERIFY(!writeCommandFile(path, QStringLiteral("park\r"), QDateTime::currentDateTime()));
    QVERIFY(!QFileInfo::exists(path));
}

void TestGameCommand::values_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("written");
    // Plain values, backslashes included, are written as they are. A blank, a tab, a quote or an
    // empty value makes the value quoted, with each inner quote doubled.
    QTest::newRow("plain") << "C:\\Torvak\\runs\\x.txt"
                           << "C:\\Torvak\\runs\\x.txt";
    QTest::newRow("blank") << "C:\\Program Files\\Torvak\\out.txt"
                           << "\"C:\\Program Files\\Torvak\\out.txt\"";
    QTest::newRow("quote") << "a\"b"
                           << "\"a\"\"b\"";
    QTest::newRow("empty") << ""
                           << "\"\"";
    QTest::newRow("tab") << "a\tb"
                         << "\"a\tb\"";
}

// Besides the quoting itself, each value must survive toLine() and parse() unchanged, next to a
// second parameter.
void TestGameCommand::values()
{
    QFETCH(QString, value);
    QTEST(commandValue(value), "written");
    GameCommand c;
    c.verb = QStringLiteral("customize");
    c.add(QStringLiteral("out"), value).add(QStringLiteral("char"), QStringLiteral("3"));
    const GameCommand back = GameCommand::parse(c.toLine());
    QCOMPARE(back.verb, QStringLiteral("customize"));
    QCOMPARE(back.value(QStringLiteral("out")), value);
    QCOMPARE(back.value(QStringLiteral("char")), QStringLiteral("3"));
}

void TestGameCommand::parse_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QStringList>("params"); // "key=value" or a bare word

    QTest::newRow("bare") << "quit"
                          << "quit" << QStringList{};
    QTest::newRow("words") << "pad off"
                           << "pad" << QStringList{QStringLiteral("off")};
    QTest::newRow("start") << "start player=1 port=7000 remote=1.2.3.4:7002 delay=1"
                           << "start"
                           << QStringList{QStringLiteral("player=1"), QStringLiteral("port=7000"),
                                          QStringLiteral("remote=1.2.3.4:7002"), QStringLiteral("delay=1")};
    // Parsing strips the quotes and keeps the blank inside them.
    QTest::newRow("quoted path") << "customize out=\"/tmp/my games/o.txt\" seq=1"
                                 << "customize"
                                 << QStringList{QStringLiteral("out=/tmp/my games/o.txt"),
                                                QStringLiteral("seq=1")};
    // Only the first equals sign separates the key from the value.
    QTest::newRow("equals inside a value") << "start watch=a=b"
                                           << "start" << QStringList{QStringLiteral("watch=a=b")};
    QTest::newRow("extra blanks") << "  park   \t "
                                  << "park" << QStringList{};
    // An unterminated quote runs to the end of the line.
    QTest::newRow("unterminated quote") << "customize out=\"/a b"
                                        << "customize" << QStringList{QStringLiteral("out=/a b")};
}

void TestGameCommand::parse()
{
    QFETCH(QString, line);
    QFETCH(QStringList, params);
    const GameCommand c = GameCommand::parse(line);
    QTEST(c.verb, "verb");
    QStringList got;
    // A parameter with an empty key is a bare word and is listed as its value alone.
    for (const auto& [k, v] : c.params)
        got << (k.isEmpty() ? v : k + QLatin1Char('=') + v);
    QCOMPARE(got, params);
}

// The second write replaces the first rather than appending, so the file holds only "0\n".
void TestGameCommand::searchFlag()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("searching.txt"));
    QVERIFY(writeSearchFlagFile(path, true));
    QCOMPARE(read(path), QByteArray("1\n"));
    QVERIFY(writeSearchFlagFile(path, false));
    QCOMPARE(read(path), QByteArray("0\n"));
}

// Builds main() with a QCoreApplication, since none of the tests needs a GUI.
QTEST_GUILESS_MAIN(TestGameCommand)
#include "tst_game_command.moc"
