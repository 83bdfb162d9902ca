// SPDX-License-Identifier: MIT
#include "core/launch_options.h"
#include "platform/platform.h"

#include <QTest>

using namespace kq;

// Checks LaunchOptions::parse on argument lists, Switches::fromEnvironment on a hand-built
// environment, and a platform single-instance lock that only one holder gets at a time.
class TestOptions : public QObject
{
    Q_OBJECT
private slots:
    void commandLine()
    {
        // The first entry plays the program name, as in argv, and the value "/tmp/my copy.iso" is
        // one list element, so its space does not split it.
        const LaunchOptions o = LaunchOptions::parse(
            {"launcher", "--instance", "2", "--page", "settings", "--auto", "quick", "--auto-rematch", "3",
             "--auto-leave", "x", "--no-game", "--build-from", "/tmp/my copy.iso", "--practice-stage", "4",
             "--ui-chosen", "--start-practice", "--update-test"});
        QCOMPARE(o.instance, 2);
        QVERIFY(o.pageGiven);
        QCOMPARE(o.page, QStringLiteral("settings"));
        QVERIFY(o.autoRun);
        QCOMPARE(o.autoMode, QStringLiteral("quick"));
        QCOMPARE(o.autoRematch, 3);
        // "--auto-leave x" gives a value that is not a number, which leaves autoLeave at 0.
        QCOMPARE(o.autoLeave, 0);
        QVERIFY(o.noGame);
        QCOMPARE(o.buildFrom, QStringLiteral("/tmp/my copy.iso"));
        // value_or(-9) makes an unset practiceStage fail the comparison instead of passing by
        // chance.
        QCOMPARE(o.practiceStage.value_or(-9), 4);
        QVERIFY(o.uiChosen);
        QVERIFY(o.startPractice);
        QVERIFY(o.updateTest);
        QVERIFY(!o.startCustomize);

        // "--auto" takes no value when the next word is an option, so autoMode stays empty and
        // "--no-game" is still read as its own switch.
        const LaunchOptions bare = LaunchOptions::parse({"launcher", "--auto", "--no-game"});
        QVERIFY(bare.autoRun);
        QVERIFY(bare.autoMode.isEmpty());
        QVERIFY(bare.noGame);
        // An instance number as large as 99999999 is not kept; the result falls back to 1.
        QCOMPARE(LaunchOptions::parse({"launcher", "--instance", "99999999"}).instance, 1);

        // The command line's own answers, and options nobody knows (values are not options).
        const LaunchOptions odd = LaunchOptions::parse(
            {"launcher", "--build-from", "-copy.iso", "--frobnicate", "-v", "--auto", "--weird", "--help"});
        // "--help" and "-v" set these flags without being reported as unknown.
        QVERIFY(odd.help);
        QVERIFY(odd.version);
        // A word after "--build-from" is taken as its value even when it starts with a dash, so it
        // never lands in unknown.
        QCOMPARE(odd.buildFrom, QStringLiteral("-copy.iso"));
        // Unrecognised options are collected in the order they appear.
        QCOMPARE(odd.unknown, (QStringList{"--frobnicate", "--weird"}));
        QVERIFY(o.unknown.isEmpty());
    }

    void environmentSwitches()
    {
        QProcessEnvironment env;
        // An empty value still counts as set, which is all launcherUiSet records.
        env.insert("KQ_LAUNCHER_UI", "");
        env.insert("KQ_TEST_CHAR", "41");
        env.insert("KQ_LAUNCHER_TAB", "3");
        env.insert("KQ_LAUNCHER_ONE_PROCESS", "");
        env.insert("KQ_ROUNDS", "5");
        // "oops" does not parse, so testFirstTo keeps its default of 2 below, as the unset
        // netInput and testRematchTicks keep "live" and 80.
        env.insert("KQ_TEST_FT", "oops");
        Switches s = Switches::fromEnvironment(env);
        QVERIFY(s.launcherUiSet);
        QCOMPARE(s.testChar.value_or(-1), 41);
        QCOMPARE(s.settingsTab.value_or(-1), 3);
        QCOMPARE(s.rounds, QStringLiteral("5"));
        QCOMPARE(s.netInput, QStringLiteral("live"));
        QCOMPARE(s.testFirstTo, 2);
        QCOMPARE(s.testRematchTicks, 80);
        // With KQ_LAUNCHER_ONE_PROCESS present, one-process mode is on even when the caller's
        // default is false.
        QVERIFY(s.oneProcessMode(false));

        env.insert("KQ_TEST_CHAR", "43");
        // 43 is refused where 41 was taken, so testChar is left empty.
        QVERIFY(!Switches::fromEnvironment(env).testChar);

        QProcessEnvironment none;
        Switches plain = Switches::fromEnvironment(none);
        QVERIFY(!plain.launcherUiSet);
        // With neither variable set, oneProcessMode just returns the default it is given.
        QVERIFY(plain.oneProcessMode(true));
        QVERIFY(!plain.oneProcessMode(false));
        none.insert("KQ_LAUNCHER_NO_ONE_PROCESS", "1");
        // KQ_LAUNCHER_NO_ONE_PROCESS overrides a default of true.
        QVERIFY(!Switches::fromEnvironment(none).oneProcessMode(true));
    }

    void singleInstanceLockIsExclusive()
    {
        // The process id in the name keeps test runs in separate processes from contending for one
        // lock.
        const std::string name = "TorvakTestLock" + std::to_string(platform::currentProcessId());
        platform::SingleInstanceLock first(name);
        platform::SingleInstanceLock second(name);
        QVERIFY(first.tryAcquire());
        QVERIFY(!second.tryAcquire());
        // Once the first holder releases, the same name can be taken by the other object.
        first.release();
        QVERIFY(second.tryAcquire());
    }
};

QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
