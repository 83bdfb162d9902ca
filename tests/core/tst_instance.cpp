// SPDX-License-Identifier: MIT
#include "core/installation.h"
#include "core/instance.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kq;

// Tests the instance-number helpers: reading --instance from an argument list, the file names,
// ports and title suffix derived from a number, the upper limit that keeps ports within sixteen
// bits, and how the installation root is found by looking upward from the launcher folder for
// marker files.
class TestInstance : public QObject
{
    Q_OBJECT
private slots:
    void instanceFromArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<qint64>("instance");
        QTest::newRow("absent") << QStringList{"launcher"} << qint64(1);
        // Zero, negative, unparsable and missing values all fall back to instance 1, the same as
        // no flag at all.
        QTest::newRow("zero") << QStringList{"launcher", "--instance", "0"} << qint64(1);
        QTest::newRow("one") << QStringList{"launcher", "--instance", "1"} << qint64(1);
        QTest::newRow("negative") << QStringList{"launcher", "--instance", "-4"} << qint64(1);
        QTest::newRow("not a number") << QStringList{"launcher", "--instance", "abc"} << qint64(1);
        QTest::newRow("three") << QStringList{"launcher", "--instance", "3"} << qint64(3);
        QTest::newRow("missing value") << QStringList{"launcher", "--instance"} << qint64(1);
        // A value beyond 32 bits comes back unchanged rather than falling back to 1, so
        // instanceNumberAllowed can refuse it; the column is qint64 so that the value fits.
        QTest::newRow("huge kept for refusal") << QStringList{"launcher", "--instance", "99999999999"}
                                               << qint64(99999999999);
    }
    void instanceFromArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(qint64, instance);
        QCOMPARE(instanceNumberFromArguments(args), instance);
    }

    void derivedNames()
    {
        // Instance 1 keeps the plain name and gets no title suffix, while any other instance
        // carries its number, for example _3 and " (3)".
        QCOMPARE(settingsFileName(1), QStringLiteral("launcher_native.ini"));
        QCOMPARE(settingsFileName(3), QStringLiteral("launcher_native_3.ini"));
        // Instance 2 gets 7002 rather than 7001, which leaves room for the voice port one above
        // each game port.
        QCOMPARE(defaultGamePort(1), 7000);
        QCOMPARE(defaultGamePort(2), 7002);
        QCOMPARE(instanceTitleSuffix(1), QString());
        QCOMPARE(instanceTitleSuffix(3), QStringLiteral(" (3)"));
    }

    void portsMustFitSixteenBits()
    {
        QVERIFY(instanceNumberAllowed(1));
        QVERIFY(instanceNumberAllowed(kMaxInstanceNumber));
        // The voice port sits one above the game port.
        QVERIFY(defaultGamePort(static_cast<int>(kMaxInstanceNumber)) + 1 <= 65535);
        // Checked on both sides of the limit: the first refused number is also the first whose
        // voice port would pass 65535.
        QVERIFY(!instanceNumberAllowed(kMaxInstanceNumber + 1));
        QVERIFY(defaultGamePort(static_cast<int>(kMaxInstanceNumber + 1)) + 1 > 65535);
    }

    void installationRootRule_data()
    {
        QTest::addColumn<QString>("marker");   // created relative to the temp folder
        QTest::addColumn<QString>("launcher"); // launcher folder relative to the temp folder
        QTest::addColumn<QString>("root");     // expected root relative to the temp folder
        // With no marker file, the launcher's own folder is the root.
        QTest::newRow("none: own folder") << QString() << "a/b/c" << "a/b/c";
        QTest::newRow("own folder") << "a/b/c/torvak.exe" << "a/b/c" << "a/b/c";
        QTest::newRow("parent build") << "a/b/build/torvak.exe" << "a/b/c" << "a/b";
        QTest::newRow("grandparent builder") << "a/builder/build_native.py" << "a/b/c" << "a";
        // A marker four levels above the launcher file, at the temp folder itself, is not
        // searched, so the root stays at the launcher folder.
        QTest::newRow("too far up") << "builder/build_native.py" << "a/b/c" << "a/b/c";
        // Two markers separated by '|'; the one in a/b is nearer to a/b/c than the one in a, so
        // a/b wins.
        QTest::newRow("nearest wins") << "a/torvak.exe|a/b/torvak.exe" << "a/b/c" << "a/b";
    }
    void installationRootRule()
    {
        QFETCH(QString, marker);
        QFETCH(QString, launcher);
        QFETCH(QString, root);
        QTemporaryDir tmp;
        QDir base(tmp.path());
        base.mkpath(launcher);
        // SkipEmptyParts makes an empty marker column create no file at all.
        for (const QString& m : marker.split('|', Qt::SkipEmptyParts)) {
            // Creates the marker's parent folders first, because opening the QFile for writing
            // does not create them.
            base.mkpath(QFileInfo(base.filePath(m)).path());
            QFile f(base.filePath(m));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Only the existence of the empty marker file matters. The expected path is cleaned so
        // that separators match the form installationRootFor returns.
        QCOMPARE(installationRootFor(base.filePath(launcher)), QDir::cleanPath(base.filePath(root)));
    }
};

QTEST_GUILESS_MAIN(TestInstance)
#include "tst_instance.moc"
