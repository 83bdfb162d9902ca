// SPDX-License-Identifier: MIT
#include "game/fingerprint_cache.h"
#include "game/game_layout.h"
#include "game/status_watch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kq;

namespace {
// Writes content to root/relative, creating any missing parent folders first, so nested paths such
// as "native/game/default.xex" can go into an empty temporary folder. A failed QVERIFY inside this
// helper only returns from the helper, so the calling test carries on. The default content "x"
// gives every file a non-empty body.
void put(const QString& root, const QString& relative, const QByteArray& content = QByteArray("x"))
{
    const QString path = root + QLatin1Char('/') + relative;
    // mkpath on the parent folder does nothing if that folder already exists, so repeated puts
    // into the same folder are fine.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The QFile closes when it goes out of scope, so the bytes are on disk before the test goes on
    // to read them.
    file.write(content);
}
} // namespace

// Each slot builds its own QTemporaryDir, so no files are shared between tests or between the data
// rows of one test.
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
    void fingerprintCache();
    void fingerprintComputedAway();
    void statusWatchSeesReplacedFile();
    void prepareUserFolder();
};

// Each row lists files as "path=content" and gives the expected buildState() as a plain int
// together with gameReady(). In the shown rows, ready is true only when the state is 0.
void TestGameLayout::buildState_data()
{
    QTest::addColumn<QStringList>("files"); // "path=content"
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("ready");

    const QString exe = QStringLiteral("native/torvak.exe=game");
    const QString data = QStringLiteral("native/game/default.xex=xex");
    const QString objs1 = QStringLiteral("native/obj/keys.json={}");
    const QString objs2 = QStringLiteral("native/objects.rsp=o");
    // An empty root gives state 3 and is not ready.
    QTest::newRow("nothing") << QStringList() << 3 << false;
    // An executable in build/ or at the root is enough on its own: state 0 and ready, with no
    // version or sha files present.
    QTest::newRow("dev build only") << QStringList{QStringLiteral("build/torvak.exe=dev")} << 0 << true;
    QTest::newRow("root torvak.exe") << QStringList{QStringLiteral("torvak.exe=dev")} << 0 << true;
    QTest::newRow("current, empty prebuilt")
        << QStringList{exe, data, QStringLiteral("builder/build.version=7"),
                       QStringLiteral("native/build.version=7")}
        << 0 << true;
    // An empty builder version line does not count as a change, even when native/build.version
    // holds 3.
    QTest::newRow("empty builder version never forces an update")
        << QStringList{exe, QStringLiteral("builder/build.version="),
                       QStringLiteral("native/build.version=3")}
        << 0 << true;
    // The prebuilt.sha files differ in these three rows. With both object files present the result
    // is 1. With only keys.json but the data file present it is 2. With neither it is 3.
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
    // A builder version change gives 2 whenever the data file exists, even though the sha files
    // match and both object files are kept.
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
    // The data file is found even when its name differs in case, here "Default.xex".
    QTest::newRow("builder version changed, upper-case data name")
        << QStringList{exe, QStringLiteral("native/game/Default.xex=x"),
                       QStringLiteral("builder/build.version=8")}
        << 2 << false;
    // With no data file, a builder version change gives 3 even though both object files are
    // present.
    QTest::newRow("builder version changed, no data")
        << QStringList{exe, objs1, objs2, QStringLiteral("builder/build.version=8"),
                       QStringLiteral("native/build.version=7")}
        << 3 << false;
    // Only the first line is compared, after trimming, so " 7 \nold" matches "7".
    QTest::newRow("versions compared on the first line, trimmed")
        << QStringList{exe, QStringLiteral("builder/build.version= 7 \nold"),
                       QStringLiteral("native/build.version=7")}
        << 0 << true;
}

// Each entry is split at its first '=', so the content may itself contain '=', and an empty part
// after '=' writes an empty file.
void TestGameLayout::buildState()
{
    QFETCH(QStringList, files);
    QTemporaryDir dir;
    for (const QString& entry : files) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        put(dir.path(), entry.left(eq), entry.mid(eq + 1).toUtf8());
    }
    // The layout is built only after every file is written, so buildState() sees the finished
    // tree.
    const GameLayout layout(dir.path());
    QTEST(int(layout.buildState()), "state");
    QTEST(layout.gameReady(), "ready");
}

// The same const layout is queried after each new file, so gameExePath() looks at the disk on
// every call. With no executable present it still returns the native path. A root torvak.exe beats
// the missing native one, build/ beats the root, and native/ beats both.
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

// With no native/game and no profile folder, the fallbacks root/game and root/user are returned.
// Once the preferred folders exist they win.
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

// A missing file gives an empty QString. Otherwise the first line is returned with its surrounding
// spaces and the CR of a CRLF ending removed, and later lines are ignored.
void TestGameLayout::readFirstLine()
{
    QTemporaryDir dir;
    const GameLayout layout(dir.path());
    QCOMPARE(layout.readFirstLine(QStringLiteral("missing.txt")), QString());
    put(dir.path(), QStringLiteral("v.txt"), "  3.1\u00e9 \r\nsecond\n");
    QCOMPARE(layout.readFirstLine(QStringLiteral("v.txt")), QStringLiteral("3.1\u00e9"));
}

// Paths come back relative, with '/' separators, and sorted case-sensitively: ".hidden" comes
// first and upper-case names come before lower-case ones. Hidden files are included, and a folder
// that does not exist gives an empty list.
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

// The expected value is a SHA-1 over the parts fed in order with no separators. Each fixed slot
// gives its label, then either the file's content or "missing". After those come the profile files
// as relative path followed by content, sorted case-sensitively, so A.sav comes before b.sav. Only
// the first 16 hex digits are kept.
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
    // Taking 16 hex digits keeps 8 of the 20 digest bytes, which is why the length check below
    // expects 16.
    const QString expected = QString::fromLatin1(hash.result().toHex().left(16));

    const GameLayout layout(dir.path());
    const QString got = layout.buildFingerprint();
    QCOMPARE(got, expected);
    QCOMPARE(got.size(), 16);

    // Changing the content of a profile file changes the result on the same layout object, so
    // nothing is cached inside GameLayout.
    put(dir.path(), QStringLiteral("profile/b.sav"), "B2");
    QVERIFY(layout.buildFingerprint() != got);
}

// In an empty root each of the five fixed slots contributes its label followed by "missing", and
// there are no profile entries at all.
void TestGameLayout::fingerprintOfMissingFiles()
{
    QTemporaryDir dir;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const char* part : {"exe", "missing", "vrtruntime.dll", "missing", "vrtgpu-xenos.dll", "missing",
                             "menu", "missing", "exclude", "missing"})
        hash.addData(QByteArrayView(part));
    QCOMPARE(GameLayout(dir.path()).buildFingerprint(), QString::fromLatin1(hash.result().toHex().left(16)));
}

// fingerprintKey() is stable between calls while the files are unchanged. The cache path sits in
// folders that do not exist yet, and storeFingerprint still succeeds. cachedFingerprint() gives
// nullopt before the store and the stored value afterwards, when the key matches.
void TestGameLayout::fingerprintCache()
{
    QTemporaryDir dir;
    put(dir.path(), QStringLiteral("native/torvak.exe"), "EXE");
    put(dir.path(), QStringLiteral("profile/a.sav"), "A");
    const GameLayout layout(dir.path());
    const QString cache = dir.path() + QStringLiteral("/runs/online_1/build_fingerprint.txt");
    const QString key = layout.fingerprintKey();
    QCOMPARE(layout.fingerprintKey(), key);

    QVERIFY(!cachedFingerprint(cache, key));
    QVERIFY(storeFingerprint(cache, key, QStringLiteral("0123456789abcdef")));
    QCOMPARE(cachedFingerprint(cache, key).value_or(QString()), QStringLiteral("0123456789abcdef"));

    // A changed size, a new profile file or a missing file is another key: the cache is not used.
    put(dir.path(), QStringLiteral("profile/a.sav"), "A longer");
    QVERIFY(layout.fingerprintKey() != key);
    QVERIFY(!cachedFingerprint(cache, layout.fingerprintKey()));
    const QString grown = layout.fingerprintKey();
    put(dir.path(), QStringLiteral("profile/b.sav"), "B");
    QVERIFY(layout.fingerprintKey() != grown);

    // A damaged or foreign cache file is never taken for a fingerprint.
    for (const QByteArray& text : {QByteArray("garbage"), QByteArray("torvak build fingerprint 1\nXYZ\n") + key.toUtf8(),
                                   QByteArray("torvak build fingerprint 1\n0123456789ABCDEF\n") + key.toUtf8()}) {
        // Each pass overwrites the cache with one bad text: no header, a non-hex value, then
        // upper-case hex. All three are rejected, so only a lower-case 16-digit value behind the
        // header line, followed by the same key, is accepted.
        QFile file(cache);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        QVERIFY(!cachedFingerprint(cache, key));
    }
}

void TestGameLayout::fingerprintComputedAway()
{
    QTemporaryDir dir;
    // The executable is 1 MiB of 'x', and the expected value is computed directly on this thread
    // for comparison.
    put(dir.path(), QStringLiteral("native/torvak.exe"), QByteArray(1 << 20, 'x'));
    put(dir.path(), QStringLiteral("profile/a.sav"), "A");
    const QString cacheFile = dir.path() + QStringLiteral("/cache/fp.txt");
    const QString expected = GameLayout(dir.path()).buildFingerprint();

    // First: computed on another thread and handed back by the signal, then kept in the file.
    FingerprintCache first(dir.path(), cacheFile);
    QSignalSpy ready(&first, &FingerprintCache::ready);
    // When request() returns false, no cached value was available and the fingerprint is being
    // computed in the background, which computing() confirms. The ready signal carries the result.
    // After that, current() holds it and the cache file has been written.
    QVERIFY(!first.request());
    QVERIFY(first.computing());
    QVERIFY(ready.wait(10000));
    QCOMPARE(ready.first().first().toString(), expected);
    QCOMPARE(first.current(), expected);
    QVERIFY(QFileInfo::exists(cacheFile));

    // The next start answers at once from the file.
    FingerprintCache second(dir.path(), cacheFile);
    // A second instance on the same cache file answers true at once, with no signal needed.
    QVERIFY(second.request());
    QCOMPARE(second.current(), expected);

    // A rebuilt game is computed again.
    put(dir.path(), QStringLiteral("native/torvak.exe"), "NEW");
    QSignalSpy again(&second, &FingerprintCache::ready);
    QVERIFY(!second.request());
    QVERIFY(again.wait(10000));
    QCOMPARE(second.current(), GameLayout(dir.path()).buildFingerprint());
    QVERIFY(second.current() != expected);
}

void TestGameLayout::statusWatchSeesReplacedFile()
{
    QTemporaryDir dir;
    const QString status = dir.path() + QStringLiteral("/status.txt");
    // watch() is called before status.txt exists, and active() is already true at that point.
    StatusWatch watch;
    QSignalSpy changed(&watch, &StatusWatch::changed);
    watch.watch(status);
    QVERIFY(watch.active());
    // The game replaces the file through a rename: made, then replaced again, then written in place.
    for (int round = 0; round < 3; ++round) {
        // The spy is cleared each round so that wait() has to see a fresh emission from that
        // round.
        changed.clear();
        if (round < 2) {
            // QSaveFile writes a temporary file and renames it over the target on commit. The
            // watch must keep following the path after the file it was watching is replaced.
            QSaveFile file(status);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("state loading\n");
            QVERIFY(file.commit());
        } else {
            QFile file(status);
            QVERIFY(file.open(QIODevice::Append));
            file.write("state ready\n");
        }
        // The round number goes into the failure message, so it shows which kind of write was
        // missed.
        QVERIFY2(changed.wait(5000), qPrintable(QStringLiteral("round %1").arg(round)));
    }
    watch.stop();
    QVERIFY(!watch.active());
    changed.clear();
    put(dir.path(), QStringLiteral("status.txt"), "state menu");
    // qWait runs the event loop for 200 ms, so any notification still pending would arrive before
    // the count is checked.
    QTest::qWait(200);
    QCOMPARE(changed.count(), 0);
}

// The profile tree is copied into the user folder, and the old leftover.txt is gone afterwards, so
// the folder is emptied before the copy.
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

// The GUI-less main uses QCoreApplication, which still gives QSignalSpy::wait the event loop it
// needs.
QTEST_GUILESS_MAIN(TestGameLayout)
#include "tst_game_layout.moc"
