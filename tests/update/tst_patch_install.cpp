// SPDX-License-Identifier: MIT
// Unpacking a patch and installing it over an installation: the path rules of the archive, the
// skip list, unchanged files, the swap with roll-back on a locked file, and the run bit.
#include "archive_maker.h"
#include "update/archive_extract.h"
#include "update/patch_install.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

using namespace kq;
using kqtest::Entry;
// Lets Entry be stored in QVariant so QList<Entry> can serve as a data column.
Q_DECLARE_METATYPE(kqtest::Entry)

namespace {

void writeFile(const QString& path, const QByteArray& data, QFileDevice::Permissions mode = {})
{
    // Creates the parent folders first, so nested paths can be written in one call.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // On failure QVERIFY returns only from this helper; the test goes on but is already marked
    // failed.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
    file.close();
    // An empty mode leaves the permissions the new file got by default.
    if (mode)
        QFile::setPermissions(path, mode);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing file reads as "<missing>" rather than as empty bytes, so it never compares equal
    // to an expected empty or real content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

/// Every file and folder below a root with its content digest and permissions.
QMap<QString, QString> snapshot(const QString& root)
{
    QMap<QString, QString> result;
    // Hidden and System make dot files and links appear too, so a stray leftover or link changes
    // the snapshot.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // The permission flags in hex go first, so a lost or added run bit also shows up as a
        // difference.
        QString value = QString::number(int(info.permissions()), 16);
        if (info.isFile())
            value += QLatin1Char(' ') + QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha1).toHex();
        // Keys are relative to the root, so two snapshots of the same root compare entry by entry.
        result.insert(QDir(root).relativeFilePath(path), value);
    }
    return result;
}

// Owner and user read and write, group and others read only.
const QFileDevice::Permissions kReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                            QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
const QFileDevice::Permissions kExecutable = kReadWrite | QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                             QFileDevice::ExeGroup | QFileDevice::ExeOther;

} // namespace

class TestPatchInstall : public QObject
{
    Q_OBJECT
private slots:
    void entryPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("safe");
        QTest::newRow("file") << "torvak-launcher" << true;
        QTest::newRow("nested") << "tools/shader_cache/a.xsh" << true;
        QTest::newRow("dot steps") << "./tools/./a" << true;
        QTest::newRow("folder") << "tools/" << true;
        QTest::newRow("dots in a name") << "tools/a..b" << true;
        QTest::newRow("parent") << "../escape" << false;
        QTest::newRow("parent inside") << "tools/../../escape" << false;
        // Any ".." step is refused, even when the resolved path would stay below the staging
        // folder.
        QTest::newRow("parent even when it stays inside") << "tools/../a" << false;
        QTest::newRow("backslash parent") << "tools\\..\\..\\escape" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("backslash absolute") << "\\windows\\x" << false;
        QTest::newRow("drive") << "C:/Windows/x" << false;
        QTest::newRow("drive relative") << "C:x" << false;
        // An empty path and a path that is only "./" name nothing to extract and are refused.
        QTest::newRow("empty") << "" << false;
        QTest::newRow("only dot") << "./" << false;
    }
    void entryPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, safe);
        // An empty result from unsafeEntryPath means the path is accepted; any text means it is
        // refused.
        QCOMPARE(unsafeEntryPath(path).isEmpty(), safe);
    }

    void links_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("inside");
        QTest::newRow("sibling") << "tools/a" << "b" << true;
        // The target is resolved from the entry's folder: "tools/a" with "../launcher" lands on
        // "launcher" at the top, which is still inside.
        QTest::newRow("up one, still inside") << "tools/a" << "../launcher" << true;
        QTest::newRow("up two, outside") << "tools/a" << "../../etc" << false;
        // From the top level, a single ".." already leaves the root.
        QTest::newRow("top-level up") << "a" << "../x" << false;
        QTest::newRow("absolute") << "a" << "/etc/passwd" << false;
        QTest::newRow("drive") << "a" << "C:/x" << false;
        QTest::newRow("down and out") << "a" << "tools/../../x" << false;
        QTest::newRow("empty") << "a" << "" << false;
    }
    void links()
    {
        QFETCH(QString, entry);
        QFETCH(QString, target);
        QFETCH(bool, inside);
        QCOMPARE(linkStaysInside(entry, target), inside);
    }

    void refusedArchivesWriteNothingOutside_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<bool>("tar");
        const Entry good{"tools/good.txt", "good"};
        // Only this row uses zip; the others use tar. Each puts a good entry first, so a refusal
        // must still leave nothing outside even after some extraction has begun.
        QTest::newRow("parent") << QList<Entry>{good, Entry{"../escape.txt", "bad"}} << false;
        QTest::newRow("absolute") << QList<Entry>{good, Entry{"ABSOLUTE", "bad"}} << true;
        QTest::newRow("symlink outside")
            << QList<Entry>{good, Entry{"tools/link", {}, 0777, Entry::Symlink, "../../outside"}} << true;
        QTest::newRow("absolute symlink")
            << QList<Entry>{good, Entry{"link", {}, 0777, Entry::Symlink, "/tmp"}} << true;
        QTest::newRow("hardlink outside")
            << QList<Entry>{good, Entry{"hard", {}, 0644, Entry::Hardlink, "../escape.txt"}} << true;
        QTest::newRow("fifo") << QList<Entry>{good, Entry{"pipe", {}, 0644, Entry::Fifo}} << true;
    }
    void refusedArchivesWriteNothingOutside()
    {
        QFETCH(QList<Entry>, entries);
        QFETCH(bool, tar);
        QTemporaryDir dir;
        const QString staging = dir.filePath("update_tmp/files");
        QDir().mkpath(staging);
        // The data rows are built before the temporary folder exists, so the "absolute" row gets
        // its absolute path here, inside the temporary folder, where a wrongly written file would
        // show up in the listing checks below.
        for (Entry& e : entries) {
            if (e.path == QLatin1String("ABSOLUTE"))
                e.path = dir.filePath("absolute.txt");
        }
        const QString archive = dir.filePath("update_tmp/patch.zip");
        QVERIFY(kqtest::writeArchive(archive, entries, tar));
        const ExtractResult result = extractArchive(archive, staging);
        QVERIFY(!result.ok);
        // A refusal must come with a non-empty reason.
        QVERIFY(!result.detail.isEmpty());
        // Nothing beside the staging folder: the archive and the staging folder only.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"update_tmp"});
        // Inside update_tmp only the staging folder and the archive may exist; what the staging
        // folder itself holds is not checked.
        QCOMPARE(QDir(dir.filePath("update_tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{"files", "patch.zip"}));
    }

    void extractsFilesFoldersAndInsideLinks()
    {
        QTemporaryDir dir;
        const QString archive = dir.filePath("patch.zip");
        QVERIFY(kqtest::writeArchive(archive, {Entry{"tools/", {}, 0755, Entry::Dir},
                                               Entry{"tools/run.sh", "#!/bin/sh\n", 0755},
                                               Entry{"readme.txt", "hello", 0644},
                                               Entry{"tools/readme-link", {}, 0777, Entry::Symlink, "../readme.txt"}},
                                     true));
        QDir().mkpath(dir.filePath("files"));
        const ExtractResult result = extractArchive(archive, dir.filePath("files"));
        QVERIFY2(result.ok, qPrintable(result.detail));
        // The folder entry counts too, so four entries give 4.
        QCOMPARE(result.entries, 4);
        QCOMPARE(readFile(dir.filePath("files/readme.txt")), QByteArray("hello"));
        // The 0755 stored in the archive must come out as an owner run bit.
        QVERIFY(QFileInfo(dir.filePath("files/tools/run.sh")).permission(QFileDevice::ExeOwner));
        // Reading through the link gives the target's content, which proves the link resolves
        // inside the staging folder.
        QCOMPARE(readFile(dir.filePath("files/tools/readme-link")), QByteArray("hello"));
    }

    void damagedArchiveFails()
    {
        QTemporaryDir dir;
        const QString archive = dir.filePath("patch.zip");
        QVERIFY(kqtest::writeArchive(archive, {Entry{"a.txt", QByteArray(4000, 'a')}}));
        QFile file(archive);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray whole = file.readAll();
        // The archive is cut down to its first third, so the entry's data and the zip's closing
        // records are lost.
        file.resize(0);
        file.write(whole.left(whole.size() / 3));
        file.close();
        QDir().mkpath(dir.filePath("files"));
        QVERIFY(!extractArchive(archive, dir.filePath("files")).ok);
        writeFile(dir.filePath("junk.zip"), "this is not an archive at all");
        QVERIFY(!extractArchive(dir.filePath("junk.zip"), dir.filePath("files")).ok);
    }

    void skipList_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("launcher") << "torvak-launcher" << false;
        QTest::newRow("builder") << "builder/build_native.py" << false;
        QTest::newRow("built game") << "native/torvak.exe" << true;
        QTest::newRow("game data") << "game/default.xex" << true;
        QTest::newRow("runs") << "runs/online_1/torvak.log" << true;
        QTest::newRow("user") << "user/save.dat" << true;
        // The expectations show that the match ignores case and also takes folders like "User2".
        QTest::newRow("user2") << "User2/save.dat" << true;
        QTest::newRow("staging") << "update_tmp/x" << true;
        QTest::newRow("replays") << "replays/m.kqr" << true;
        QTest::newRow("profile") << "Profile/options.cfg" << true;
        QTest::newRow("custom profile") << "custom_profile/look.bin" << true;
        QTest::newRow("settings") << "launcher_native.ini" << true;
        QTest::newRow("settings of instance 2") << "Launcher_Native_2.INI" << true;
        // The settings file is skipped only at the top level; the same name in a subfolder is
        // installed.
        QTest::newRow("an ini of another name") << "tools/launcher_native.ini" << false;
        // A folder whose name merely begins like a skipped one is installed.
        QTest::newRow("a folder named like one") << "userguide/readme.txt" << false;
    }
    void skipList()
    {
        QFETCH(QString, path);
        QFETCH(bool, skipped);
        QCOMPARE(skippedByPatch(path), skipped);
    }

    void installsChangedFilesAndKeepsThePlayersOnes()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath("root");
        const QString files = dir.filePath("files");
        writeFile(root + "/torvak-launcher", "old launcher", kExecutable);
        writeFile(root + "/tools/menu_vs.bin", "same");
        writeFile(root + "/native/torvak.exe", "built game");
        writeFile(root + "/user/save.dat", "my save");
        writeFile(root + "/replays/m.kqr", "my replay");
        writeFile(root + "/launcher_native.ini", "[General]\nname=me\n");

        // The old launcher has the run bit and the staged one lacks it; the installed launcher is
        // expected to keep the run bit.
        writeFile(files + "/torvak-launcher", "new launcher", kReadWrite); // the archive lost the run bit
        writeFile(files + "/tools/menu_vs.bin", "same");
        writeFile(files + "/tools/new/helper.txt", "new file");
        writeFile(files + "/native/torvak.exe", "their game");
        writeFile(files + "/user/save.dat", "their save");
        writeFile(files + "/replays/m.kqr", "their replay");
        writeFile(files + "/launcher_native.ini", "[General]\nname=them\n");

        // A file whose staged content equals the installed one must not be rewritten, so its
        // modification time must stay the same.
        const QDateTime unchangedTime = QFileInfo(root + "/tools/menu_vs.bin").lastModified();
        const InstallResult result = installPatchFiles(root, files);
        QCOMPARE(result.error, QString());
        // Only changed or new files are listed, in sorted order ("too" sorts before "tor");
        // unchanged and skipped files are left out.
        QCOMPARE(result.installed, (QStringList{"tools/new/helper.txt", "torvak-launcher"}));
        QCOMPARE(readFile(root + "/torvak-launcher"), QByteArray("new launcher"));
        QVERIFY(QFileInfo(root + "/torvak-launcher").permission(QFileDevice::ExeOwner));
        QCOMPARE(readFile(root + "/tools/new/helper.txt"), QByteArray("new file"));
        QCOMPARE(QFileInfo(root + "/tools/menu_vs.bin").lastModified(), unchangedTime);
        // Skipped paths keep the player's content although the staged copies differ.
        QCOMPARE(readFile(root + "/native/torvak.exe"), QByteArray("built game"));
        QCOMPARE(readFile(root + "/user/save.dat"), QByteArray("my save"));
        QCOMPARE(readFile(root + "/replays/m.kqr"), QByteArray("my replay"));
        QCOMPARE(readFile(root + "/launcher_native.ini"), QByteArray("[General]\nname=me\n"));
        // No ".new" or ".old" is left behind.
        for (const QString& path : snapshot(root).keys())
            QVERIFY2(!path.endsWith(".new") && !path.endsWith(".old"), qPrintable(path));
    }

    void unchangedArchiveChangesNothing()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath("root");
        writeFile(root + "/torvak-launcher", "launcher", kExecutable);
        // The staged copy has no run bit, so an equal snapshot also proves that the installed
        // file's permissions were left alone.
        writeFile(dir.filePath("files/torvak-launcher"), "launcher");
        const auto before = snapshot(root);
        const InstallResult result = installPatchFiles(root, dir.filePath("files"));
        QCOMPARE(result.error, QString());
        QVERIFY(result.installed.isEmpty());
        QCOMPARE(snapshot(root), before);
    }

    void lockedFileRollsEverythingBack()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath("root");
        const QString files = dir.filePath("files");
        // "a_first.txt" sorts before the locked file, so it can be swapped in before the failure
        // and then has to be put back.
        writeFile(root + "/a_first.txt", "old a");
        // Read-only for the owner, so the install cannot replace this file and must fail on it.
        writeFile(root + "/tools/z_locked.bin", "old z", QFileDevice::ReadOwner | QFileDevice::ReadUser);
        writeFile(files + "/a_first.txt", "new a");
        // A folder that does not exist in the root yet; the roll-back must remove it again.
        writeFile(files + "/b_new/fresh.txt", "fresh");
        writeFile(files + "/tools/z_locked.bin", "new z");
        const auto before = snapshot(root);

        const InstallResult result = installPatchFiles(root, files);
        // The error names the failing file by its path relative to the root.
        QCOMPARE(result.error, QStringLiteral("tools/z_locked.bin is in use – close the game and try again."));
        QVERIFY(result.installed.isEmpty());
        // Byte for byte as before, new folders included.
        QCOMPARE(snapshot(root), before);
        // Gives the file its write bit back before the temporary folder is removed.
        QFile::setPermissions(root + "/tools/z_locked.bin", kReadWrite);
    }

    void cleansLeftoversOfTheRootOnly()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath("root");
        writeFile(root + "/torvak-launcher.old", "x");
        // A ".old" below the top level is not removed; only the root's own leftovers are.
        writeFile(root + "/tools/menu_vs.bin.old", "kept: not in the root");
        writeFile(root + "/update_tmp/files/a", "x");
        writeFile(root + "/keep.txt", "x");
        cleanUpdateLeftovers(root);
        QVERIFY(!QFileInfo::exists(root + "/torvak-launcher.old"));
        // The staging folder is removed with everything in it.
        QVERIFY(!QFileInfo::exists(root + "/update_tmp"));
        QVERIFY(QFileInfo::exists(root + "/tools/menu_vs.bin.old"));
        QVERIFY(QFileInfo::exists(root + "/keep.txt"));
    }
};

QTEST_GUILESS_MAIN(TestPatchInstall)
#include "tst_patch_install.moc"
