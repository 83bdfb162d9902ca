// SPDX-License-Identifier: MIT
// The updater as a whole inside the test process, against a feed of the test's own: the check
// finds the release, "--update-test" installs it at once and writes "update_result.txt", and
// every refusal (digest, signature, download, archive, a second installer) leaves the
// installation as it was.
#include "archive_maker.h"
#include "canned_feed.h"
#include "update/patch_signature.h"
#include "update/updater.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace kq;
using kqtest::Entry;

namespace {

// Reads a whole file and returns an empty array when it cannot be opened, so a missing file
// compares equal to an empty one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Snapshot of a tree: each entry, hidden ones included, as its relative path, a space and the
// first 40 hex digits (20 bytes) of its content. The list is sorted, so two snapshots compare
// equal regardless of iteration order.
QStringList treeOf(const QString& root)
{
    QStringList result;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        result.append(QDir(root).relativeFilePath(path) + ' ' + QString::fromLatin1(readFile(path).toHex().left(40)));
    }
    result.sort();
    return result;
}

// Records what the hooks saw in one run: quit is set by the quit hook, gameStopped by the stopGame
// hook.
struct Run
{
    QString result;
    bool quit = false;
    bool gameStopped = false;
};

} // namespace

// Runs the Updater in-process against a canned feed, with hooks standing in for quitting the
// launcher, stopping and starting the game, the busy check and dialogs.
class TestUpdater : public QObject
{
    Q_OBJECT
private slots:
    // Instance 3 restarts with "--instance 3"; instances 0 and 1 restart with no arguments.
    void restartKeepsTheInstance()
    {
        QCOMPARE(restartArguments(1), QStringList());
        QCOMPARE(restartArguments(0), QStringList());
        QCOMPARE(restartArguments(3), (QStringList{"--instance", "3"}));
    }

    // Each row names a variant that changes the feed, the signing setup or the lock, and gives the
    // exact text expected in update_result.txt.
    void testRun_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("expected");
        QTest::newRow("good") << "good" << "ok 3.4.1";
        QTest::newRow("digest only in the second look-up") << "late digest" << "ok 3.4.1";
        QTest::newRow("wrong digest") << "wrong digest" << "The downloaded file is damaged (checksum mismatch).";
        QTest::newRow("no digest") << "no digest"
                                   << "GitHub gave no checksum for the update - not installed. Try again later.";
        QTest::newRow("missing download") << "missing" << "The download failed (HTTP 404).";
        QTest::newRow("escaping archive") << "escape" << "Extracting the update failed.";
        QTest::newRow("signed") << "signed" << "ok 3.4.1";
        QTest::newRow("unsigned for a keyed launcher") << "unsigned" << "The update is not signed - not installed.";
        QTest::newRow("signed for another release") << "other tag"
                                                    << "The update's signature is not valid - not installed.";
        QTest::newRow("second installer") << "locked" << "Another Torvak Online launcher is installing the update. "
                                                         "Start this one again when it is done.";
    }
    // Builds a root with one tool file and an ini, plus an archive that replaces the tool, adds
    // docs/new.txt and carries a changed ini. It then runs a check in update-test mode until the
    // quit hook fires.
    void testRun()
    {
        QFETCH(QString, variant);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString root = dir.filePath("root");
        QDir().mkpath(root + "/tools");
        // Any existing file will do as the old tool content; the test's own source is one that
        // QFINDTESTDATA can locate.
        QFile::copy(QFINDTESTDATA("tst_updater.cpp"), root + "/tools/menu_vs.bin");
        { QFile f(root + "/launcher_native.ini"); f.open(QIODevice::WriteOnly); f.write("[General]\n"); }
        // Taken before anything runs; every refused variant must leave exactly this tree.
        const QStringList before = treeOf(root);

        const QString archive = dir.filePath("patch.zip");
        QList<Entry> entries{Entry{"tools/menu_vs.bin", "new menu"}, Entry{"docs/new.txt", "new"},
                             Entry{"launcher_native.ini", "[General]\nname=patched\n"}};
        // This entry climbs out of the root. The whole archive must be refused, and no escape.txt
        // may appear next to the root.
        if (variant == "escape")
            entries.append(Entry{"../escape.txt", "outside"});
        QVERIFY(kqtest::writeArchive(archive, entries));

        kqtest::CannedFeed feed;
        feed.patch = readFile(archive);
        const SigningKeys keys = newSigningKeys();
        // Hex SHA-256 of the exact patch bytes. A signature binds this digest to a tag, so a
        // signature for 3.4.2 on the 3.4.1 release must be rejected.
        const QByteArray digest = QCryptographicHash::hash(feed.patch, QCryptographicHash::Sha256).toHex();
        if (variant == "wrong digest")
            feed.digestField = "sha256:" + QString(64, 'e');
        if (variant == "no digest")
            feed.digestField = "none";
        if (variant == "missing")
            feed.missingPatch = true;
        if (variant == "signed")
            feed.signature = signPatch(keys.seedHex, "3.4.1", digest);
        if (variant == "other tag")
            feed.signature = signPatch(keys.seedHex, "3.4.2", digest);

        UpdaterSetup setup;
        setup.root = root;
        setup.executablePath = root + "/torvak-launcher";
        setup.updateTest = true;
        setup.feedOverride = feed.feedUrl();
        // Only these three variants give the launcher a public key. Without a key, an unsigned
        // patch installs, as in the "good" row.
        if (variant == "signed" || variant == "unsigned" || variant == "other tag")
            setup.publicKeyHex = keys.publicKeyHex;
        Updater updater(setup);
        Run run;
        UpdaterHooks hooks;
        hooks.quit = [&run] { run.quit = true; };
        // The game goes away on a later turn of the event loop, as a real one does.
        hooks.stopGame = [&run](std::function<void()> stopped) {
            run.gameStopped = true;
            QTimer::singleShot(0, std::move(stopped));
        };
        updater.setHooks(hooks);

        // A second lock on the same path acts as the other installer. Holding it before the check
        // makes the updater's own attempt to lock fail.
        QLockFile other(root + "/update.lock");
        if (variant == "locked")
            QVERIFY(other.tryLock(0));
        // The check sees no digest; the download's second look-up finds it.
        feed.digestLate = variant == "late digest";
        updater.checkForUpdate();
        // Every row, success or refusal, waits on the quit hook, so this single wait covers them
        // all.
        QTRY_VERIFY_WITH_TIMEOUT(run.quit, 20000);
        if (variant == "locked")
            other.unlock();
        QCOMPARE(QString::fromUtf8(readFile(root + "/update_result.txt")), expected);
        QFile::remove(root + "/update_result.txt");
        // Whatever the outcome: no install running, no update_tmp staging folder, no lock file,
        // and nothing written outside the root.
        QVERIFY(!updater.updateInstalling());
        QVERIFY(!QFileInfo::exists(root + "/update_tmp"));
        QVERIFY(!QFileInfo::exists(root + "/update.lock"));
        QVERIFY(!QFileInfo::exists(dir.filePath("escape.txt")));
        if (expected.startsWith("ok ")) {
            QCOMPARE(readFile(root + "/tools/menu_vs.bin"), QByteArray("new menu"));
            QCOMPARE(readFile(root + "/docs/new.txt"), QByteArray("new"));
            // The local ini is expected to keep its content rather than take the archive's
            // version.
            QCOMPARE(readFile(root + "/launcher_native.ini"), QByteArray("[General]\n"));
            QVERIFY(run.gameStopped);
        } else {
            // Any refusal leaves the paths and the leading bytes of every file unchanged.
            QCOMPARE(treeOf(root), before);
        }
    }

    // A download held at 100 of 1000 bytes keeps the updater in the downloading state, so its
    // texts and percentage can be read.
    void progressAndStatusWhileDownloading()
    {
        QTemporaryDir dir;
        kqtest::CannedFeed feed;
        feed.patch = "unused";
        feed.stallBody = QByteArray(100, 'x'); // 100 of 1000 bytes, then nothing
        UpdaterSetup setup;
        setup.root = dir.path();
        setup.feedOverride = feed.feedUrl();
        Updater updater(setup);
        // Counts stateChanged emissions; by the end, at least three are expected.
        QSignalSpy states(&updater, &Updater::stateChanged);
        QCOMPARE(updater.buttonText(), QStringLiteral("Patch notes"));
        updater.checkForUpdate();
        QTRY_VERIFY(!updater.updateUrl().isEmpty());
        QCOMPARE(updater.buttonText(), QStringLiteral("Update available – 3.4.1"));
        QCOMPARE(updater.updateTag(), QStringLiteral("3.4.1"));
        QCOMPARE(updater.updateApiUrl(), feed.feedUrl());
        // Known: a second check does nothing.
        const int before = feed.requests;
        updater.checkForUpdate();
        QTest::qWait(100);
        QCOMPARE(feed.requests, before);

        updater.installUpdate();
        QVERIFY(updater.updateInstalling());
        // 100 / 1000 gives 10 %; the status and the button text are the same string.
        QTRY_COMPARE(updater.updateStatus(), QStringLiteral("Downloading… 10 %"));
        QCOMPARE(updater.buttonText(), QStringLiteral("Downloading… 10 %"));
        QCOMPARE(updater.downloadPercent(), 10);
        updater.installUpdate(); // ignored while one runs
        QVERIFY(states.count() >= 3);
    }

    // Without a known offer, installUpdate does nothing, not even show a dialog. With an offer and
    // the busy hook returning true, it shows a dialog instead of starting.
    void busyLauncherRefusesToInstall()
    {
        QTemporaryDir dir;
        UpdaterSetup setup;
        setup.root = dir.path();
        Updater updater(setup);
        QString dialog;
        UpdaterHooks hooks;
        hooks.busy = [] { return true; };
        // The third argument is what runs after the dialog's OK; this test ignores it.
        hooks.showDialog = [&dialog](const QString& title, const QString& text, std::function<void()>) {
            dialog = title + ": " + text;
        };
        updater.setHooks(hooks);
        updater.installUpdate(); // nothing known: nothing happens
        QCOMPARE(dialog, QString());
        UpdateOffer offer;
        offer.tag = "3.4.1";
        offer.url = "http://127.0.0.1:1/patch.zip";
        updater.takeCheckResult(offer);
        updater.installUpdate();
        QCOMPARE(dialog, QStringLiteral("Update: Finish the match / the build first."));
        QVERIFY(!updater.updateInstalling());
    }

    // A 404 for the patch must show up in the dialog, the status and the button text alike. It
    // must also start the game again and keep the offer known.
    void failedInstallationShowsItsErrorAndStartsTheGameAgain()
    {
        QTemporaryDir dir;
        kqtest::CannedFeed feed;
        feed.missingPatch = true;
        UpdaterSetup setup;
        setup.root = dir.path();
        setup.feedOverride = feed.feedUrl();
        Updater updater(setup);
        QString dialog;
        bool gameStarted = false;
        UpdaterHooks hooks;
        hooks.startGame = [&gameStarted] { gameStarted = true; };
        hooks.showDialog = [&dialog](const QString& title, const QString& text, std::function<void()> closed) {
            QVERIFY(!closed); // a failure only informs: nothing follows the OK
            dialog = title + ": " + text;
        };
        updater.setHooks(hooks);
        updater.checkForUpdate();
        QTRY_VERIFY(!updater.updateUrl().isEmpty());
        updater.installUpdate();
        QTRY_VERIFY(!updater.updateInstalling());
        QCOMPARE(dialog, QStringLiteral("Update: The download failed (HTTP 404)."));
        QCOMPARE(updater.updateStatus(), QStringLiteral("The download failed (HTTP 404)."));
        QCOMPARE(updater.buttonText(), QStringLiteral("The download failed (HTTP 404)."));
        QVERIFY(gameStarted);
        // The update stays known: the player may try again.
        QCOMPARE(updater.updateTag(), QStringLiteral("3.4.1"));
    }

    // First pass: the leftovers, a staging folder and a .old launcher, survive a check while
    // another lock holder exists. Second pass without the lock: the check deletes them.
    void checkClearsLeftoversUnlessAnotherInstallerRuns()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        const auto leave = [&root] {
            QDir().mkpath(root + "/update_tmp/files");
            QFile f(root + "/torvak-launcher.old");
            f.open(QIODevice::WriteOnly);
        };
        UpdaterSetup setup;
        setup.root = root;
        setup.feedOverride = "http://127.0.0.1:1/latest";
        {
            leave();
            QLockFile other(root + "/update.lock");
            QVERIFY(other.tryLock(0));
            Updater updater(setup);
            updater.checkForUpdate();
            // Checked right after checkForUpdate returns, so the test expects skipping or cleaning
            // to be finished within the call.
            QVERIFY(QFileInfo::exists(root + "/update_tmp"));
            QVERIFY(QFileInfo::exists(root + "/torvak-launcher.old"));
        }
        Updater updater(setup);
        updater.checkForUpdate();
        QVERIFY(!QFileInfo::exists(root + "/update_tmp"));
        QVERIFY(!QFileInfo::exists(root + "/torvak-launcher.old"));
    }
};

// The test uses no widgets, so a core application is enough.
QTEST_GUILESS_MAIN(TestUpdater)
#include "tst_updater.moc"
