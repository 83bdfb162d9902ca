// SPDX-License-Identifier: MIT
// The updater's decisions without a network: the version rule, the release chosen from the
// feed on each channel, the digest forms, the feed addresses and the patch notes.
#include "update/release_feed.h"
#include "update/release_version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace kq;

namespace {

QJsonObject release(const QString& tag, bool withPatch = true, bool draft = false, const QString& digest = {})
{
    QJsonArray assets;
    if (withPatch) {
        QJsonObject patch{{"name", QString::fromLatin1(kPatchAssetName)},
                          {"browser_download_url", QStringLiteral("https://dl.invalid/%1/patch.zip").arg(tag)}};
        if (!digest.isEmpty())
            patch.insert(QStringLiteral("digest"), digest);
        assets.append(patch);
    }
    // Every release also carries an unrelated asset, so the patch must be found by its name.
    assets.append(QJsonObject{{"name", "other.zip"}, {"browser_download_url", "https://dl.invalid/other.zip"}});
    // The body has spaces and a newline around it, which the patch notes are expected to trim.
    return QJsonObject{{"tag_name", tag}, {"draft", draft}, {"assets", assets},
                       {"published_at", "2025-05-02T18:00:00Z"}, {"body", QStringLiteral("  notes of %1 \n").arg(tag)}};
}

QByteArray doc(const QJsonObject& object)
{
    return QJsonDocument(object).toJson();
}

QByteArray doc(const QJsonArray& list)
{
    return QJsonDocument(list).toJson();
}

} // namespace

class TestUpdateRules : public QObject
{
    Q_OBJECT
private slots:
    void versionRule_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<qint64>("version");
        // The expected values read as the major number, then three digits each for minor and
        // patch, then four digits for the test number, with 9999 for an ordinary release: "3.4.1"
        // gives 3, 004, 001, 9999, that is 30040019999.
        QTest::newRow("running") << "3.4.0" << Q_INT64_C(30040009999);
        QTest::newRow("patch") << "3.4.1" << Q_INT64_C(30040019999);
        QTest::newRow("test with v") << "v3.5.0-test2" << Q_INT64_C(30050000002);
        QTest::newRow("test with dot") << "3.5.0-test.2" << Q_INT64_C(30050000002);
        QTest::newRow("test zero") << "3.5.0-test0" << Q_INT64_C(30050000000);
        QTest::newRow("largest test") << "3.5.0-test9998" << Q_INT64_C(30050009998);
        QTest::newRow("major only") << "v3" << Q_INT64_C(30000009999);
        QTest::newRow("major minor") << "3.4" << Q_INT64_C(30040009999);
        // Only the first three parts count; a fourth one is dropped.
        QTest::newRow("fourth part ignored") << "3.4.0.7" << Q_INT64_C(30040009999);
        QTest::newRow("leading zeros") << "03.004.001" << Q_INT64_C(30040019999);
        QTest::newRow("empty") << "" << Q_INT64_C(0);
        QTest::newRow("words") << "latest" << Q_INT64_C(0);
        QTest::newRow("letter part") << "3.x.1" << Q_INT64_C(0);
        QTest::newRow("empty part") << "3..4" << Q_INT64_C(0);
        // 0 means "no version", so a tag whose value would be zero is refused as well.
        QTest::newRow("zero base") << "0.0.0" << Q_INT64_C(0);
        QTest::newRow("two v") << "vv3.4.0" << Q_INT64_C(0);
        QTest::newRow("sign") << "+3.4.0" << Q_INT64_C(0);
        QTest::newRow("space") << "3.4.0 " << Q_INT64_C(0);
        QTest::newRow("test without number") << "3.5.0-test" << Q_INT64_C(0);
        // Test number 9999 would equal the ordinary release of the same base, so 9998 is the
        // largest one accepted.
        QTest::newRow("test too large") << "3.5.0-test9999" << Q_INT64_C(0);
        QTest::newRow("test with letters") << "3.5.0-test2b" << Q_INT64_C(0);
        QTest::newRow("test twice") << "3.5.0-test2-test3" << Q_INT64_C(0);
        QTest::newRow("upper-case TEST is no test") << "3.5.0-TEST1" << Q_INT64_C(0);
        QTest::newRow("other suffix") << "3.4.1-rc1" << Q_INT64_C(0);
        // A major number too large for the layout gives 0 instead of an overflowing value.
        QTest::newRow("overflow") << "99999999999999.0.0" << Q_INT64_C(0);
    }
    void versionRule()
    {
        QFETCH(QString, tag);
        QFETCH(qint64, version);
        QCOMPARE(releaseVersion(tag), version);
    }

    void versionOrder()
    {
        QVERIFY(releaseVersion("3.5.0-test1") > releaseVersion("3.4.9-test3"));
        // "3.4.0-test9" gives 30040000009, which is below the 30040009999 of "3.4.0", so a test
        // release sorts before the release of the same base.
        QVERIFY(releaseVersion("3.4.0-test9") < releaseVersion("3.4.0"));
        QVERIFY(releaseVersion("3.4.10") > releaseVersion("3.4.9"));
        // The running build is taken to be 3.4.0, which the offers and notes below are measured
        // against.
        QCOMPARE(runningReleaseVersion(), releaseVersion("3.4.0"));
    }

    void offeredRelease_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("testChannel");
        QTest::addColumn<QString>("offered"); // empty: nothing offered

        // A release is offered only when its version is above the running one.
        QTest::newRow("same version") << doc(release("3.4.0")) << false << "";
        QTest::newRow("older") << doc(release("3.3.9")) << false << "";
        QTest::newRow("newer patch") << doc(release("3.4.1")) << false << "3.4.1";
        QTest::newRow("no version") << doc(release("nightly")) << false << "";
        QTest::newRow("latest without patch asset") << doc(release("3.4.1", false)) << false << "";
        QTest::newRow("test release off the test channel") << doc(release("3.5.0-test1")) << false << "";
        QTest::newRow("test release on the test channel") << doc(release("3.5.0-test1")) << true << "3.5.0-test1";
        // A feed list is searched for the highest version, whatever its order in the list.
        QTest::newRow("test list: newest test wins")
            << doc(QJsonArray{release("3.4.9-test3"), release("3.5.0-test1"), release("3.4.2-test1")}) << true
            << "3.5.0-test1";
        // The test channel offers only test releases, even when an ordinary release is newer.
        QTest::newRow("test list skips ordinary releases")
            << doc(QJsonArray{release("3.6.0"), release("3.4.9-test3")}) << true << "3.4.9-test3";
        QTest::newRow("ordinary list skips test releases")
            << doc(QJsonArray{release("3.5.0-test1"), release("3.4.2")}) << false << "3.4.2";
        QTest::newRow("list: a release without the patch is never chosen")
            << doc(QJsonArray{release("3.5.0-test2", false), release("3.5.0-test1")}) << true << "3.5.0-test1";
        QTest::newRow("list: drafts are skipped")
            << doc(QJsonArray{release("3.5.0-test2", true, true), release("3.4.9-test3")}) << true << "3.4.9-test3";
        QTest::newRow("list: nothing newer") << doc(QJsonArray{release("3.4.0-test5")}) << true << "";
        QTest::newRow("empty list") << doc(QJsonArray{}) << true << "";
        QTest::newRow("not json") << QByteArray("<html>rate limited</html>") << false << "";
        // Valid JSON that is neither a release nor a list offers nothing.
        QTest::newRow("json text") << QByteArray("\"3.9.9\"") << false << "";
    }
    void offeredRelease()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, testChannel);
        QFETCH(QString, offered);
        const auto offer = chooseUpdate(document, testChannel, runningReleaseVersion());
        QCOMPARE(offer ? offer->tag : QString(), offered);
        if (offer)
            QCOMPARE(offer->url, QStringLiteral("https://dl.invalid/%1/patch.zip").arg(offered));
    }

    void digestForms_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("sha256");
        const QString hex = QString(64, QLatin1Char('a'));
        QTest::newRow("lower") << "sha256:" + hex << hex;
        QTest::newRow("upper is lowered") << "sha256:" + hex.toUpper() << hex;
        // Any prefix other than "sha256:" gives an empty digest.
        QTest::newRow("other algorithm") << "sha512:" + hex << "";
        QTest::newRow("short") << "sha256:" + hex.left(63) << "";
        QTest::newRow("not hex") << "sha256:" + QString(64, QLatin1Char('g')) << "";
        QTest::newRow("bare digest") << hex << "";
        QTest::newRow("empty") << "" << "";
    }
    void digestForms()
    {
        QFETCH(QString, field);
        QFETCH(QString, sha256);
        QCOMPARE(sha256OfDigestField(field), sha256);
        // Even a malformed digest field still yields an offer, with an empty digest.
        const auto offer = chooseUpdate(doc(release("3.4.1", true, false, field)), false, runningReleaseVersion());
        QVERIFY(offer);
        QCOMPARE(offer->sha256, sha256);
    }

    void secondLookUpFindsTheDownloadsDigest()
    {
        const QString hex = QString(64, QLatin1Char('b'));
        const QByteArray list = doc(QJsonArray{release("3.4.2", true, false, "sha256:" + QString(64, QLatin1Char('c'))),
                                               release("3.4.1", true, false, "sha256:" + hex)});
        // The release is found by its download address, not by its place in the list.
        QCOMPARE(digestForDownload(list, "https://dl.invalid/3.4.1/patch.zip"), hex);
        QCOMPARE(digestForDownload(doc(release("3.4.1", true, false, "sha256:" + hex)),
                                   "https://dl.invalid/3.4.1/patch.zip"),
                 hex);
        QCOMPARE(digestForDownload(list, "https://dl.invalid/3.9.9/patch.zip"), QString());
        // A matching release without a digest field gives an empty digest.
        QCOMPARE(digestForDownload(doc(release("3.4.1")), "https://dl.invalid/3.4.1/patch.zip"), QString());
        QCOMPARE(digestForDownload("not json", "https://dl.invalid/3.4.1/patch.zip"), QString());
    }

    void feedAddresses()
    {
        const QString builtIn = QString::fromLatin1(kBuiltInFeedAddress);
        QVERIFY(builtIn.startsWith("https://") && builtIn.endsWith("/releases/latest"));
        QCOMPARE(feedAddress({}, false), builtIn);
        // chopped(7) drops "/latest", so the test channel asks for the release list with
        // per_page=30.
        QCOMPARE(feedAddress({}, true), builtIn.chopped(7) + "?per_page=30");
        // The override replaces the whole address, on the test channel too.
        QCOMPARE(feedAddress("http://127.0.0.1:9/r/latest", true), QStringLiteral("http://127.0.0.1:9/r/latest"));
        // Only an address ending in "/releases/latest" is turned into a list of 15; any other
        // address is used as it is.
        QCOMPARE(notesAddress("http://127.0.0.1:9/repos/a/b/releases/latest"),
                 QStringLiteral("http://127.0.0.1:9/repos/a/b/releases?per_page=15"));
        QCOMPARE(notesAddress("http://127.0.0.1:9/feed"), QStringLiteral("http://127.0.0.1:9/feed"));
    }

    void patchNotes()
    {
        // The ordinary channel expects 3.4.1 left out as newer than the running build, the test
        // release left out, the draft 3.3.2 left out, and 3.4.0 and 3.3.1 kept.
        const QByteArray list = doc(QJsonArray{release("3.4.1"), release("3.4.0"), release("3.4.0-test2"),
                                               release("3.3.2", false, true), release("3.3.1")});
        const auto notes = patchNotesFrom(list, false, runningReleaseVersion());
        QVERIFY(notes);
        // Each section is "## tag", two spaces, a middle dot, two spaces and the date, then a
        // blank line, the trimmed body, and a "---" separator.
        QCOMPARE(*notes, QStringLiteral("## 3.4.0  ·  2025-05-02\n\nnotes of 3.4.0\n\n---\n\n"
                                        "## 3.3.1  ·  2025-05-02\n\nnotes of 3.3.1\n\n---\n\n"));
        const auto testNotes = patchNotesFrom(list, true, runningReleaseVersion());
        QVERIFY(testNotes);
        // On the test channel only the test release at or below the running build is expected.
        QVERIFY(testNotes->startsWith("## 3.4.0-test2  ·  "));
        QCOMPARE(testNotes->count("## "), 1);
        QVERIFY(!patchNotesFrom("{", false, runningReleaseVersion()));

        const QList<NotesSection> sections = splitPatchNotes(*notes);
        QCOMPARE(sections.size(), 2);
        QCOMPARE(sections[0].tag, QStringLiteral("3.4.0"));
        QCOMPARE(sections[1].tag, QStringLiteral("3.3.1"));
        // Split sections keep the heading and the body but drop the trailing separator and blank
        // lines.
        QCOMPARE(sections[1].markdown, QStringLiteral("## 3.3.1  ·  2025-05-02\n\nnotes of 3.3.1"));
        QVERIFY(splitPatchNotes(QString()).isEmpty());
    }

    void notesKeepPercentAndMarkdownAsGiven()
    {
        QJsonObject r = release("3.3.0");
        // A "%" and a "%1" in the body must come through unchanged, which rules out passing the
        // body through QString::arg.
        r.insert("body", "100% faster, %1 stays\n\n| a | b |\n|---|---|\n| 1 | 2 |");
        const auto notes = patchNotesFrom(doc(QJsonArray{r}), false, runningReleaseVersion());
        QVERIFY(notes);
        QVERIFY(notes->contains("100% faster, %1 stays"));
    }
};

QTEST_GUILESS_MAIN(TestUpdateRules)
#include "tst_update_rules.moc"
