// SPDX-License-Identifier: MIT
#include "game/game_layout.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace kq;

namespace {
void put(const QString& root, const QString& relative, const QByteArray& content = QByteArray("x"))
{
    const QString path = root + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}
} // namespace

class TestGameLayout : public QObject
{
    Q_OBJECT
private slots:
    void buildState_data();
    void buildState();
    void gameExePathPrefersNative();
    void dataAndProfileFolders();
    void readFirstLine();
    void listFilesIsCaseSensitive();
    void fingerprint();
    void fingerprintOfMissingFiles();
    void prepareUserFolder();
};

void TestGameLayout::buildState_data()
{
    QTest::addColumn<QStringList>("files"); // "path=content"
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("ready");

    const QString exe = QStringLiteral("native/torvak.exe=game");
    const QString data = QStringLiteral("native/game/default.xex=xex");
    const QString objs1 = QStringLiteral("native/obj/keys.json={}");
    const QString objs2 = QStringLiteral("native/objects.rsp=o");
    QTest::newRow("nothing") << QStringList() << 3 << false;
    QTest::newRow("dev build only") << QStringList{QStringLiteral("build/torvak.exe=dev")} << 0 << true;
    QTest::newRow("root torvak.exe") << QStringList{QStringLiteral("torvak.exe=dev")} << 0 << true;
    QTest::newRow("current, empty prebuilt")
        << QStringList{exe, data, QStringLiteral("builder/build.version=7"),
                       QStringLiteral("native/build.version=7")}
        << 0 << true;
    QTest::newRow("empty builder version never forces an update")
        << QStringList{exe, QStringLiteral("builder/build.version="),
                       QStringLiteral("native/build.version=3")}
        << 0 << true;
    QTest::newRow("prebuilt changed, objects kept") << QStringList{exe,
                                                                   data,
                                                                   objs1,
                                                                   objs2,
                                                                   QStringLiteral("builder/prebuilt.sha=b"),
                                                                   QStringLiteral("native/prebuilt.sha=a")}
                                                    << 1 << false;
    QTest::newRow("prebuilt changed, objects missing, data present")
        << QStringList{exe, data, objs1, QStringLiteral("builder/prebuilt.sha=b"),
                       QStringLiteral("native/prebuilt.sha=a")}
        << 2 << false;
    QTest::newRow("prebuilt changed, nothing kept")
        << QStringList{exe, QStringLiteral("builder/prebuilt.sha=b")} << 3 << false;
    QTest::newRow("builder version changed, data present")
        << QStringList{exe,
                       data,
                       objs1,
                       objs2,
                       QStringLiteral("builder/build.version=8"),
                       QStringLiteral("native/build.version=7"),
                       QStringLiteral("builder/prebuilt.sha=a"),
                       QStringLiteral("native/prebuilt.sha=a")}
        << 2 << false;
    QTest::newRow("builder version changed, upper-case data name")
        << QStringList{exe, QStringLiteral("native/game/Default.xex=x"),
                       QStringLiteral("builder/build.version=8")}
        << 2 << false;
    QTest::newRow("builder version changed, no data")
        << QStringList{exe, objs1, objs2, QStringLiteral("builder/build.version=8"),
                       QStringLiteral("native/build.version=7")}
        << 3 << false;
    QTest::newRow("versions compared on the first line, trimmed")
        << QStringList{exe, QStringLiteral("builder/build.version= 7 \nold"),
                       QStringLiteral("native/build.version=7")}
        << 0 << true;
}

void TestGameLayout::buildState()
{
    QFETCH(QStringList, files);
    QTemporaryDir dir;
    for (const QString& entry : files) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        put(dir.path(), entry.left(eq), entry.mid(eq + 1).toUtf8());
    }
    const GameLayout layout(dir.path());
    QTEST(int(layout.buildState()), "state");
    QTEST(layout.gameReady(), "ready");
}

void TestGameLayout::gameExePathPrefersNative()
{
    QTemporaryDir dir;
    const GameLayout layout(dir.path());
    QCOMPARE(layout.gameExePath(), dir.path() + QStringLiteral("/native/torvak.exe"));
    QVERIFY(!layout.gameExeExists());
    put(dir.path(), QStringLiteral("torvak.exe"));
    QCOMPARE(layout.gameExePath(), dir.path() + QStringLiteral("/torvak.exe"));
    put(dir.path(), QStringLiteral("build/torvak.exe"));
    QCOMPARE(layout.gameExePath(), dir.path() + QStringLiteral("/build/torvak.exe"));
    put(dir.path(), QStringLiteral("native/torvak.exe"));
    QCOMPARE(layout.gameExePath(), dir.path() + QStringLiteral("/native/torvak.exe"));
    QVERIFY(layout.gameExeExists());
}

void TestGameLayout::dataAndProfileFolders()
{
    QTemporaryDir dir;
    const GameLayout layout(dir.path());
    QCOMPARE(layout.gameDataDir(), dir.path() + QStringLiteral("/game"));
    QCOMPARE(layout.profileDir(), dir.path() + QStringLiteral("/user"));
    QDir(dir.path()).mkpath(QStringLiteral("native/game"));
    QDir(dir.path()).mkpath(QStringLiteral("profile"));
    QCOMPARE(layout.gameDataDir(), dir.path() + QStringLiteral("/native/game"));
    QCOMPARE(layout.profileDir(), dir.path() + QStringLiteral("/profile"));
}

void TestGameLayout::readFirstLine()
{
    QTemporaryDir dir;
    const GameLayout layout(dir.path());
    QCOMPARE(layout.readFirstLine(QStringLiteral("missing.txt")), QString());
    put(dir.path(), QStringLiteral("v.txt"), "  3.1\u00e9 \r\nsecond\n");
    QCOMPARE(layout.readFirstLine(QStringLiteral("v.txt")), QStringLiteral("3.1\u00e9"));
}

void TestGameLayout::listFilesIsCaseSensitive()
{
    QTemporaryDir dir;
    put(dir.path(), QStringLiteral("b.txt"));
    put(dir.path(), QStringLiteral("Z.txt"));
    put(dir.path(), QStringLiteral("a/inner.txt"));
    put(dir.path(), QStringLiteral("A/Inner.txt"));
    put(dir.path(), QStringLiteral(".hidden"));
    const QStringList expected{QStringLiteral(".hidden"), QStringLiteral("A/Inner.txt"),
                               QStringLiteral("Z.txt"), QStringLiteral("a/inner.txt"),
                               QStringLiteral("b.txt")};
    QCOMPARE(listFilesRecursive(dir.path()), expected);
    QVERIFY(listFilesRecursive(dir.path() + QStringLiteral("/nope")).isEmpty());
}

void TestGameLayout::fingerprint()
{
    QTemporaryDir dir;
    put(dir.path(), QStringLiteral("native/torvak.exe"), "EXE");
    put(dir.path(), QStringLiteral("native/vrtruntime.dll"), "RT");
    put(dir.path(), QStringLiteral("tools/menu_vs.bin"), "MENU");
    put(dir.path(), QStringLiteral("profile/b.sav"), "B");
    put(dir.path(), QStringLiteral("profile/A.sav"), "A");

    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const char* part : {"exe", "EXE", "vrtruntime.dll", "RT", "vrtgpu-xenos.dll", "missing", "menu",
                             "MENU", "exclude", "missing", "profile/A.sav", "A", "profile/b.sav", "B"})
        hash.addData(QByteArrayView(part));
    const QString expected = QString::fromLatin1(hash.result().toHex().left(16));

    const GameLayout layout(dir.path());
    const QString got = layout.buildFingerprint();
    QCOMPARE(got, expected);
    QCOMPARE(got.size(), 16);

    put(dir.path(), QStringLiteral("profile/b.sav"), "B2");
    QVERIFY(layout.buildFingerprint() != got);
}

void TestGameLayout::fingerprintOfMissingFiles()
{
    QTemporaryDir dir;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const char* part : {"exe", "missing", "vrtruntime.dll", "missing", "vrtgpu-xenos.dll", "missing",
                             "menu", "missing", "exclude", "missing"})
        hash.addData(QByteArrayView(part));
    QCOMPARE(GameLayout(dir.path()).buildFingerprint(), QString::fromLatin1(hash.result().toHex().left(16)));
}

void TestGameLayout::prepareUserFolder()
{
    QTemporaryDir dir;
    put(dir.path(), QStringLiteral("profile/saves/slot1.sav"), "one");
    put(dir.path(), QStringLiteral("profile/options.ini"), "opts");
    const QString user = dir.path() + QStringLiteral("/runs/online_1/user");
    put(dir.path(), QStringLiteral("runs/online_1/user/leftover.txt"), "old");
    QVERIFY(kq::prepareUserFolder(user, dir.path() + QStringLiteral("/profile")));
    QCOMPARE(listFilesRecursive(user),
             (QStringList{QStringLiteral("options.ini"), QStringLiteral("saves/slot1.sav")}));
    QFile copy(user + QStringLiteral("/saves/slot1.sav"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("one"));
    // The player's profile is never touched.
    QVERIFY(QFileInfo::exists(dir.path() + QStringLiteral("/profile/options.ini")));
}

QTEST_GUILESS_MAIN(TestGameLayout)
#include "tst_game_layout.moc"
