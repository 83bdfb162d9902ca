// SPDX-License-Identifier: MIT
#include "core/early_settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kq;
using platform::Monitor;

// The declaration lets a vector of monitors be a QTest column type.
Q_DECLARE_METATYPE(std::vector<Monitor>)

namespace {
// The parent folders are created first so the file can be written several levels down in the
// temporary folder.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}
} // namespace

class TestEarlySettings : public QObject
{
    Q_OBJECT
private slots:
    // The monitor at launchMonitor decides the scale. An index out of range, a negative index or
    // an empty rectangle falls back to the primary monitor. An 800x599 screen or no monitor at all
    // gives no scale.
    void scale_data()
    {
        QTest::addColumn<std::vector<Monitor>>("monitors");
        QTest::addColumn<int>("launchMonitor");
        QTest::addColumn<QString>("scale"); // empty: none
        const Monitor full{0, 0, 1920, 1080, true};
        const Monitor hd{0, 0, 1280, 720, true};
        const Monitor small{0, 0, 800, 599, true};
        const Monitor wide{1920, 0, 2560, 1080, false};
        QTest::newRow("1920x1080") << std::vector<Monitor>{full} << 0 << "1.350";
        QTest::newRow("1280x720") << std::vector<Monitor>{hd} << 0 << "0.900";
        QTest::newRow("800x599") << std::vector<Monitor>{small} << 0 << "";
        QTest::newRow("second monitor") << std::vector<Monitor>{full, wide} << 1 << "1.350";
        QTest::newRow("index out of range") << std::vector<Monitor>{hd, full} << 5 << "0.900";
        QTest::newRow("negative index") << std::vector<Monitor>{hd, full} << -1 << "0.900";
        // Index 1 has a 0x0 rectangle, so the primary 1280x720 decides and the scale is 0.900.
        QTest::newRow("empty rectangle uses primary")
            << std::vector<Monitor>{hd, Monitor{0, 0, 0, 0, false}} << 1 << "0.900";
        QTest::newRow("no monitors") << std::vector<Monitor>{} << 0 << "";
    }
    void scale()
    {
        QFETCH(std::vector<Monitor>, monitors);
        QFETCH(int, launchMonitor);
        QFETCH(QString, scale);
        // value_or maps "no scale" to an empty string so the rows can write "".
        QCOMPARE(consoleScaleFactor(monitors, launchMonitor).value_or(QString()), scale);
    }

    // launcher_native.ini is found four parents above the exe folder. Instance 2 reads
    // launcher_native_2.ini instead. The environment overrides the style and monitor from the
    // file, and a user scale, KQ_LAUNCHER_WINDOWED or a true fourth argument removes our scale.
    void readsStyleMonitorAndScale()
    {
        QTemporaryDir tmp;
        const QString exeDir = tmp.filePath("a/b/c/d/e");
        QDir().mkpath(exeDir);
        // Four parents up is still found; the file of instance 2 is a different one.
        writeFile(tmp.filePath("a/launcher_native.ini"), "[General]\nui_style=console\nmonitor=1\n");
        writeFile(tmp.filePath("a/launcher_native_2.ini"), "[General]\nui_style=classic\n");
        // Monitor 1 is the non-primary 1920x1080, so monitor=1 from the file yields 1.350.
        const auto monitors = [] { return std::vector<Monitor>{{0, 0, 1280, 720, true}, {0, 0, 1920, 1080, false}}; };

        QProcessEnvironment env;
        EarlySettings one = readEarlySettings({"l"}, env, exeDir, false, monitors);
        QVERIFY(one.consoleUi);
        QCOMPARE(one.launchMonitor, 1);
        QCOMPARE(one.scaleFactor.value_or(QString()), QStringLiteral("1.350"));

        EarlySettings two = readEarlySettings({"l", "--instance", "2"}, env, exeDir, false, monitors);
        QCOMPARE(two.instance, 2);
        QVERIFY(!two.consoleUi);
        // The classic style gives no scale factor at all.
        QVERIFY(!two.scaleFactor);

        env.insert("KQ_LAUNCHER_UI", "classic");
        QVERIFY(!readEarlySettings({"l"}, env, exeDir, false, monitors).consoleUi);
        env.insert("KQ_LAUNCHER_UI", "console");
        env.insert("KQ_LAUNCHER_SCREEN", "0");
        // The environment wins over instance 2's classic file: console style and monitor 0, the
        // 1280x720, give 0.900.
        EarlySettings switched = readEarlySettings({"l", "--instance", "2"}, env, exeDir, false, monitors);
        QVERIFY(switched.consoleUi);
        QCOMPARE(switched.launchMonitor, 0);
        QCOMPARE(switched.scaleFactor.value_or(QString()), QStringLiteral("0.900"));

        // A scale the user set, a windowed launcher or docking switched off: no scale of ours.
        for (const char* name : {"QT_SCALE_FACTOR", "KQ_LAUNCHER_WINDOWED"}) {
            // Each name is tried on its own copy, so one of them does not carry over to the next
            // pass.
            QProcessEnvironment withUserScale = env;
            withUserScale.insert(name, "2");
            QVERIFY(!readEarlySettings({"l"}, withUserScale, exeDir, false, monitors).scaleFactor);
        }
        QVERIFY(!readEarlySettings({"l"}, env, exeDir, true, monitors).scaleFactor);
    }

    // Five parents up is one too far. The file is not found, settingsFile stays empty and the
    // defaults apply: not console and monitor 0.
    void fileTooFarUpOrMissingGivesDefaults()
    {
        QTemporaryDir tmp;
        const QString exeDir = tmp.filePath("a/b/c/d/e/f");
        QDir().mkpath(exeDir);
        writeFile(tmp.filePath("a/launcher_native.ini"), "[General]\nui_style=console\nmonitor=2\n");
        EarlySettings early = readEarlySettings({"l"}, QProcessEnvironment(), exeDir, false,
                                                [] { return std::vector<Monitor>{}; });
        QVERIFY(early.settingsFile.isEmpty());
        QVERIFY(!early.consoleUi);
        QCOMPARE(early.launchMonitor, 0);
    }

    // A style longer than fifteen characters is not taken as console, even though it begins with
    // "console".
    void styleReadsAtMostFifteenCharacters()
    {
        QTemporaryDir tmp;
        writeFile(tmp.filePath("launcher_native.ini"), "[General]\nui_style=consoleconsoleconsole\n");
        QVERIFY(!readEarlySettings({"l"}, QProcessEnvironment(), tmp.path(), false,
                                   [] { return std::vector<Monitor>{}; })
                     .consoleUi);
    }
};

QTEST_GUILESS_MAIN(TestEarlySettings)
#include "tst_early_settings.moc"
