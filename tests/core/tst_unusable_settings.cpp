// SPDX-License-Identifier: MIT
// Settings files the launcher must not read (huge, or a pipe or device in the file's place) are
// moved aside before the start reads them; a store that cannot be written says so.
#include "core/settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace kq;

class TestUnusableSettings : public QObject
{
    Q_OBJECT
private slots:
    void setAside_data();
    void setAside();
    void failedWriteIsReported();
};

void TestUnusableSettings::setAside_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("moved");
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("ordinary") << "ordinary" << false;
    QTest::newRow("at the limit") << "limit" << false;
    QTest::newRow("over the limit") << "over" << true;
    QTest::newRow("fifo") << "fifo" << true;
    QTest::newRow("link to a device") << "device" << true;
}

void TestUnusableSettings::setAside()
{
    QFETCH(QString, kind);
    QFETCH(bool, moved);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("launcher_native.ini"));
    QByteArray content = "[General]\nname=Ann\n";
    if (kind == QLatin1String("limit") || kind == QLatin1String("over")) {
        content += QByteArray("junk=") + QByteArray(kSettingsFileLimit, 'x');
        content.truncate(kSettingsFileLimit + (kind == QLatin1String("over") ? 1 : 0));
    }
    if (kind == QLatin1String("ordinary") || kind == QLatin1String("limit") || kind == QLatin1String("over")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("device")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    }

    const QDateTime now(QDate(2026, 12, 14), QTime(3, 4, 5));
    const auto done = setAsideUnusableSettings(path, now);
    QCOMPARE(done.has_value(), moved);
    if (!moved) {
        if (kind != QLatin1String("missing"))
            QCOMPARE(QFileInfo(path).size(), qint64(content.size()));
        return;
    }
    const QString kept = path + QStringLiteral(".set-aside-20261214-030405");
    QCOMPARE(done->keptAs, kept);
    QCOMPARE(done->regular, kind == QLatin1String("over"));
    // The old file is kept whole under its new name; the start finds no settings file and
    // begins from defaults.
    QVERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());
    QVERIFY(QFileInfo(kept).isSymLink() || QFileInfo::exists(kept));
    if (kind == QLatin1String("over"))
        QCOMPARE(QFileInfo(kept).size(), qint64(content.size()));
    const QString text = setAsideText(*done);
    QVERIFY2(text.contains(QDir::toNativeSeparators(kept)), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("default settings")), qPrintable(text));
    // Nothing left to move at the next start.
    QVERIFY(!setAsideUnusableSettings(path, now));
    SettingsStore store(path);
    QVERIFY(store.setValue(QStringLiteral("name"), QStringLiteral("Bo")));
    QCOMPARE(store.value(QStringLiteral("name")).toString(), QStringLiteral("Bo"));
}

void TestUnusableSettings::failedWriteIsReported()
{
    // A folder that is a file can never hold the settings, whoever runs the test.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const SettingsStore broken(blocker.fileName() + QStringLiteral("/launcher_native.ini"));
    QVERIFY(!broken.setValue(QStringLiteral("session"), QStringLiteral("tok")));
    const SettingsStore fine(dir.filePath(QStringLiteral("launcher_native.ini")));
    QVERIFY(fine.setValue(QStringLiteral("session"), QStringLiteral("tok")));
}

QTEST_GUILESS_MAIN(TestUnusableSettings)
#include "tst_unusable_settings.moc"
