// SPDX-License-Identifier: MIT
#include "input/mapping.h"
#include "input/mapping_files.h"
#include "input/mapping_keys.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace kq;

namespace {
// Reads a whole file for byte-exact comparisons; if the file cannot be opened it returns an empty
// array, so a missing file makes the comparison fail instead of stopping the test.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Each test writes its settings to its own ini file inside one temporary directory owned by the
// test object, so data rows and test functions never see each other's values.
class TestMapping : public QObject
{
    Q_OBJECT
private:
    // Shared root for the per-test ini files and for the joystick ini files that writeJoystickIni
    // and offlineInputArguments create.
    QTemporaryDir m_dir;
    // Wraps a file under m_dir in a SettingsStore; callers build the name from the data tag so
    // that each row starts from an empty file.
    SettingsStore store(const QString& name) const { return SettingsStore(m_dir.filePath(name)); }

private slots:
    void tables();
    void padMap_data();
    void padMap();
    void keyMap_data();
    void keyMap();
    void presetKeys();
    void backend_data();
    void backend();
    void joystickIni();
    void joystickIniPerInstance();
    void inputArguments();
    void offline_data();
    void offline();
    void offlineIniText();
    void swapTwiceRestores();
    void keyNames_data();
    void keyNames();
    void qtKeys_data();
    void qtKeys();
};

void TestMapping::tables()
{
    // Pins the sizes of the tables the mapping code walks, so adding or dropping an entry has to
    // be made on purpose.
    QCOMPARE(stickFields().size(), 16);
    QCOMPARE(gameButtons().size(), 12);
    QCOMPARE(actionChoices().size(), 14);
    QCOMPARE(keyActions().size(), 17);
    QCOMPARE(keyboardPresets().size(), 4);
    // The first preset carries the value 1 and the last the value 0.
    QCOMPARE(keyboardPresets().first().value, 1);
    QCOMPARE(keyboardPresets().last().value, 0);
}

void TestMapping::padMap_data()
{
    // Each entry is split at its first '=' and the value is stored as an int, so "pad_A=49152"
    // stores key pad_A with 49152.
    QTest::addColumn<QStringList>("settings"); // key=value
    QTest::addColumn<QString>("text");
    // With nothing stored the text is empty: only buttons whose value differs from the default are
    // written.
    QTest::newRow("defaults") << QStringList{} << "";
    // Values are written in lower-case hex without a prefix: 49152 is 0xc000, so it appears as
    // "A=c000", and B=0 is written as "B=0".
    QTest::newRow("A 1+2, B nothing")
        << QStringList{QStringLiteral("pad_A=49152"), QStringLiteral("pad_B=0")} << "A=c000,B=0";
    // START=0 appears in the text, while BACK=-1 produces no entry.
    QTest::newRow("START nothing differs from default")
        << QStringList{QStringLiteral("pad_START=0"), QStringLiteral("pad_BACK=-1")} << "START=0";
    // Entries follow the button table, not the order of the stored keys: X (16384 = 0x4000) comes
    // before RS (16 = 0x10).
    QTest::newRow("table order, not settings order")
        << QStringList{QStringLiteral("pad_RS=16"), QStringLiteral("pad_X=16384")} << "X=4000,RS=10";
}

void TestMapping::padMap()
{
    QFETCH(QStringList, settings);
    const SettingsStore s = store(QStringLiteral("pad_%1.ini").arg(QTest::currentDataTag()));
    for (const QString& kv : settings)
        s.setValue(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1).toInt());
    QTEST(padMapText(s), "text");
}

void TestMapping::keyMap_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QString>("text");
    // Each entry is a hex key code, a colon and a hex mask; these are the entries produced when
    // nothing is stored.
    QTest::newRow("defaults") << QStringList{}
                              << "57:1,53:2,41:4,44:8,55:4000,49:8000,4a:1000,4b:2000,d:10,8:20";
    // kb_up=0 drops the 57:1 entry, kb_lp=100 (0x64) replaces 55 in the 4000 entry, and kb_all=32
    // (0x20) adds 20:f000, which is placed before d:10.
    QTest::newRow("custom key removed, combo added")
        << QStringList{QStringLiteral("kb_up=0"), QStringLiteral("kb_all=32"), QStringLiteral("kb_lp=100")}
        << "53:2,41:4,44:8,64:4000,49:8000,4a:1000,4b:2000,20:f000,d:10,8:20";
}

void TestMapping::keyMap()
{
    QFETCH(QStringList, settings);
    const SettingsStore s = store(QStringLiteral("kb_%1.ini").arg(QTest::currentDataTag()));
    for (const QString& kv : settings)
        s.setValue(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1).toInt());
    QTEST(keyMapText(s), "text");
}

void TestMapping::presetKeys()
{
    // The first argument picks a preset and the second a key name; a preset can give 0 for a name,
    // as preset 3 does for "up" and preset 1 does for "all".
    QCOMPARE(presetKey(1, QStringLiteral("lp")), 85);
    QCOMPARE(presetKey(2, QStringLiteral("lp")), 0x64);
    QCOMPARE(presetKey(2, QStringLiteral("start")), 0x6B);
    QCOMPARE(presetKey(3, QStringLiteral("up")), 0);
    QCOMPARE(presetKey(1, QStringLiteral("all")), 0);
}

void TestMapping::backend_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("backend");
    // Only the exact lower-case string "sdl" selects the sdl backend; "SDL" and the empty string
    // fall back to mmjoystick.
    QTest::newRow("sdl") << "sdl"
                         << "sdl";
    QTest::newRow("default") << "mmjoystick"
                             << "mmjoystick";
    QTest::newRow("anything else") << "SDL"
                                   << "mmjoystick";
    QTest::newRow("empty") << ""
                           << "mmjoystick";
}

void TestMapping::backend()
{
    QFETCH(QString, stored);
    QTEST(padBackendFrom(stored), "backend");
}

void TestMapping::joystickIni()
{
    const SettingsStore s = store(QStringLiteral("joy.ini"));
    s.setValue(QStringLiteral("mm_device"), 2);
    s.setValue(QStringLiteral("mm_X"), QStringLiteral("Z+"));
    // The returned path is the file written: a comment header, the Device line from mm_device,
    // then one line per control in a fixed order.
    const QString path = writeJoystickIni(m_dir.path(), 1, s);
    QCOMPARE(path, m_dir.filePath(QStringLiteral("controls_mmjoystick.ini")));
    // mm_X replaces only the X line; every other control keeps its built-in text.
    QCOMPARE(
        read(path),
        QByteArray("; written by the launcher (Settings -> CONTROLLER)\n"
                   "Device = 2\n"
                   "Up = POV Up\nDown = POV Down\nLeft = POV Left\nRight = POV Right\n"
                   "X = Z+\nY = Button 4\nA = Button 2\nB = Button 3\n"
                   "LB = Button 5\nRB = Button 6\nLT = Button 7\nRT = Button 8\n"
                   "Back = Button 9\nStart = Button 10\nLS = Button 11\nRS = Button 12\n"
                   "Guide = Button 13\n"
                   "Left Stick Left = X-\nLeft Stick Right = X+\nLeft Stick Down = Y+\nLeft Stick Up = Y-\n"
                   "Right Stick Left = Z-\nRight Stick Right = Z+\nRight Stick Down = R+\n"
                   "Right Stick Up = R-\n"));
    // writeJoystickIni does not create a missing target folder; when the write fails it returns an
    // empty path.
    QVERIFY(writeJoystickIni(m_dir.filePath(QStringLiteral("missing/folder")), 1, s).isEmpty());
}

void TestMapping::joystickIniPerInstance()
{
    // Instance 1 uses the bare name and later instances add _N, so parallel instances get separate
    // files.
    QCOMPARE(joystickIniName(1), QStringLiteral("controls_mmjoystick.ini"));
    QCOMPARE(joystickIniName(2), QStringLiteral("controls_mmjoystick_2.ini"));
    // Offline names carry _p plus the first argument, and add _N from the second argument only
    // when it is above 1.
    QCOMPARE(offlineJoystickIniName(1, 1), QStringLiteral("controls_mmjoystick_offline_p1.ini"));
    QCOMPARE(offlineJoystickIniName(2, 3), QStringLiteral("controls_mmjoystick_offline_p2_3.ini"));
    const SettingsStore one = store(QStringLiteral("i1.ini"));
    const SettingsStore two = store(QStringLiteral("i2.ini"));
    one.setValue(QStringLiteral("mm_device"), 1);
    two.setValue(QStringLiteral("mm_device"), 4);
    const QString p1 = writeJoystickIni(m_dir.path(), 1, one);
    const QString p2 = writeJoystickIni(m_dir.path(), 2, two);
    // Each instance writes its own file with its own Device line, so two instances do not
    // overwrite each other.
    QVERIFY(p1 != p2);
    QVERIFY(read(p1).contains("Device = 1\n"));
    QVERIFY(read(p2).contains("Device = 4\n"));
}

void TestMapping::inputArguments()
{
    const SettingsStore s = store(QStringLiteral("args.ini"));
    // With no pad_backend stored the backend is mmjoystick and a second argument points the game
    // at this instance's joystick ini.
    QCOMPARE(kq::inputArguments(m_dir.path(), 1, s),
             (QStringList{QStringLiteral("--input_backend=mmjoystick"),
                          QStringLiteral("--mmjoystick_config=") +
                              m_dir.filePath(QStringLiteral("controls_mmjoystick.ini"))}));
    s.setValue(QStringLiteral("pad_backend"), QStringLiteral("sdl"));
    // With the sdl backend no joystick config argument is added.
    QCOMPARE(kq::inputArguments(m_dir.path(), 1, s), QStringList{QStringLiteral("--input_backend=sdl")});
}

void TestMapping::offline_data()
{
    // p1 and p2 are device strings of the form kind:index; keys and kb are the values expected in
    // KQ_NET_KEYS and KQ_OFFLINE_KB.
    QTest::addColumn<QString>("p1");
    QTest::addColumn<QString>("p2");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("kb");
    // Pad indices are passed one higher: xi:0 becomes xi1 and xi:3 becomes xi4; with no keyboard
    // player KQ_OFFLINE_KB is -1.
    QTest::newRow("pads") << "xi:0"
                          << "xi:3"
                          << QStringList{QStringLiteral("--input_p1=xi1"), QStringLiteral("--input_p2=xi4")}
                          << "0"
                          << "-1";
    // A joystick player gets the seat number, not the device index (mm:5 in seat 2 gives mm2),
    // plus a config2 argument naming the p2 offline ini; a keyboard seat is passed as none.
    QTest::newRow("joystick p2 takes the seat number")
        << "kb"
        << "mm:5"
        << QStringList{QStringLiteral("--input_p1=none"), QStringLiteral("--input_p2=mm2"),
                       QStringLiteral("--mmjoystick_config2=%ROOT%/controls_mmjoystick_offline_p2.ini")}
        << "3"
        << "0";
    // Player 1's joystick config uses the unnumbered --mmjoystick_config switch and directly
    // follows --input_p1; an empty device gives none.
    QTest::newRow("joystick p1")
        << "mm:0"
        << ""
        << QStringList{QStringLiteral("--input_p1=mm1"),
                       QStringLiteral("--mmjoystick_config=%ROOT%/controls_mmjoystick_offline_p1.ini"),
                       QStringLiteral("--input_p2=none")}
        << "0"
        << "-1";
    // Here KQ_OFFLINE_KB is 1 with the keyboard in seat 2, and 0 in the row where it is in seat 1.
    QTest::newRow("keyboard p2") << ""
                                 << "kb"
                                 << QStringList{QStringLiteral("--input_p1=none"),
                                                QStringLiteral("--input_p2=none")}
                                 << "3"
                                 << "1";
    // A non-numeric index ("xi:x") or an empty one ("mm:") yields none, with the same environment
    // values as a row that has no keyboard.
    QTest::newRow("broken device id")
        << "xi:x"
        << "mm:" << QStringList{QStringLiteral("--input_p1=none"), QStringLiteral("--input_p2=none")} << "0"
        << "-1";
}

void TestMapping::offline()
{
    QFETCH(QString, p1);
    QFETCH(QString, p2);
    QFETCH(QStringList, args);
    // The data tag becomes part of the file name, with blanks turned into underscores.
    const SettingsStore s = store(QStringLiteral("off_%1.ini")
                                      .arg(QTest::currentDataTag())
                                      .replace(QLatin1Char(' '), QLatin1Char('_')));
    s.setValue(QStringLiteral("offline/p1/device"), p1);
    s.setValue(QStringLiteral("offline/p2/device"), p2);
    // Both players get a keymap so the test can tell whose keymap lands in KQ_KEYMAP.
    s.setValue(QStringLiteral("offline/p1/keymap"), QStringLiteral("57:1"));
    s.setValue(QStringLiteral("offline/p2/keymap"), QStringLiteral("26:1"));
    // Only player 1 has a pad_A value; 0x3000 becomes "A=3000" in KQ_PAD_MAP in every row,
    // whatever device player 1 uses.
    s.setValue(QStringLiteral("offline/p1/pad_A"), 0x3000);
    QProcessEnvironment env;
    // Starts from an empty environment so that every variable checked below was set by
    // offlineInputArguments.
    const QStringList got = offlineInputArguments(m_dir.path(), 1, s, env);
    QStringList expected;
    for (QString a : args)
        expected << a.replace(QStringLiteral("%ROOT%"), m_dir.path());
    QCOMPARE(got, expected);
    QTEST(env.value(QStringLiteral("KQ_NET_KEYS")), "keys");
    QTEST(env.value(QStringLiteral("KQ_OFFLINE_KB")), "kb");
    QCOMPARE(env.value(QStringLiteral("KQ_PAD_MAP")), QStringLiteral("A=3000"));
    // The "<absent>" default is returned only when the variable is missing, so matching an empty
    // string proves KQ_PAD_MAP2 is set, to an empty value.
    QCOMPARE(env.value(QStringLiteral("KQ_PAD_MAP2"), QStringLiteral("<absent>")), QString());
    // KQ_KEYMAP takes the keymap of whichever player is on the keyboard.
    if (p1 == QLatin1String("kb"))
        QCOMPARE(env.value(QStringLiteral("KQ_KEYMAP")), QStringLiteral("57:1"));
    if (p2 == QLatin1String("kb"))
        QCOMPARE(env.value(QStringLiteral("KQ_KEYMAP")), QStringLiteral("26:1"));
}

void TestMapping::offlineIniText()
{
    const SettingsStore s = store(QStringLiteral("offini.ini"));
    s.setValue(QStringLiteral("offline/p2/mm_A"), QStringLiteral("Button 2"));
    // Overrides are read from the offline/p2 group, so mm_A changes only the A line.
    const QByteArray text = offlineJoystickIniText(s, 2, 3);
    // Unset controls read "Button 32", and only the left-stick lines are written, never the
    // right-stick ones.
    QVERIFY(text.startsWith("; written by the launcher (OFFLINE -> BUTTON MAPPING, player 2)\nDevice = 4\n"
                            "Up = Button 32\n"));
    QVERIFY(text.contains("\nA = Button 2\n"));
    QVERIFY(
        text.endsWith("Guide = Button 32\nLeft Stick Left = X-\nLeft Stick Right = X+\nLeft Stick Down = Y+\n"
                      "Left Stick Up = Y-\n"));
    QVERIFY(!text.contains("Right Stick"));
}

void TestMapping::swapTwiceRestores()
{
    const SettingsStore s = store(QStringLiteral("swap.ini"));
    s.setValue(QStringLiteral("offline/p1/device"), QStringLiteral("kb"));
    s.setValue(QStringLiteral("offline/p1/keymap"), QStringLiteral("57:1"));
    s.setValue(QStringLiteral("offline/p2/device"), QStringLiteral("xi:1"));
    s.setValue(QStringLiteral("offline/p2/pad_A"), 16);
    // Swapping exchanges the two groups whole: a key present on only one side moves across and is
    // removed from where it was.
    swapOfflinePlayers(s);
    QCOMPARE(s.value(QStringLiteral("offline/p1/device")).toString(), QStringLiteral("xi:1"));
    QCOMPARE(s.value(QStringLiteral("offline/p1/pad_A")).toInt(), 16);
    QVERIFY(!s.contains(QStringLiteral("offline/p1/keymap")));
    QCOMPARE(s.value(QStringLiteral("offline/p2/keymap")).toString(), QStringLiteral("57:1"));
    // A second swap brings every key back to its starting player.
    swapOfflinePlayers(s);
    QCOMPARE(s.value(QStringLiteral("offline/p1/device")).toString(), QStringLiteral("kb"));
    QCOMPARE(s.value(QStringLiteral("offline/p2/pad_A")).toInt(), 16);
    QVERIFY(!s.contains(QStringLiteral("offline/p2/keymap")));
}

void TestMapping::keyNames_data()
{
    QTest::addColumn<int>("vk");
    QTest::addColumn<QString>("name");
    // Code 0 is shown as an en dash.
    QTest::newRow("none") << 0 << "\u2013";
    QTest::newRow("letter") << 87 << "W";
    QTest::newRow("digit") << 0x35 << "5";
    QTest::newRow("enter") << 13 << "Enter";
    QTest::newRow("numpad 4") << 0x64 << "Num 4";
    QTest::newRow("right ctrl") << 163 << "Right Ctrl";
    QTest::newRow("F12") << 0x7B << "F12";
    // A code with no name is shown as "VK " plus its decimal value.
    QTest::newRow("unnamed") << 0xE8 << "VK 232";
}

void TestMapping::keyNames()
{
    QFETCH(int, vk);
    QTEST(keyName(vk), "name");
}

void TestMapping::qtKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("keypad");
    QTest::addColumn<uint>("scan");
    QTest::addColumn<int>("vk");
    QTest::newRow("W") << int(Qt::Key_W) << false << 0u << 87;
    QTest::newRow("return") << int(Qt::Key_Return) << false << 0u << 13;
    // The keypad flag separates keys that share a Qt key: plus gives 0x6B on the keypad and 0xBB
    // on the main row, 4 gives 0x64 on the keypad.
    QTest::newRow("keypad 4") << int(Qt::Key_4) << true << 0u << 0x64;
    QTest::newRow("keypad plus") << int(Qt::Key_Plus) << true << 0u << 0x6B;
    QTest::newRow("main plus") << int(Qt::Key_Plus) << false << 0u << 0xBB;
    QTest::newRow("left arrow") << int(Qt::Key_Left) << false << 0u << 0x25;
    // The scan code decides between the two control keys: 105 gives 0xA3 and 37 gives 0x11.
    QTest::newRow("right control") << int(Qt::Key_Control) << false << 105u << 0xA3;
    QTest::newRow("left control") << int(Qt::Key_Control) << false << 37u << 0x11;
    QTest::newRow("F1") << int(Qt::Key_F1) << false << 0u << 0x70;
    // A Qt key with no virtual-key code maps to 0.
    QTest::newRow("no code") << int(Qt::Key_VolumeUp) << false << 0u << 0;
}

void TestMapping::qtKeys()
{
    QFETCH(int, key);
    QFETCH(bool, keypad);
    QFETCH(uint, scan);
    QTEST(virtualKeyFromQtKey(key, keypad, scan), "vk");
}

QTEST_GUILESS_MAIN(TestMapping)
#include "tst_mapping.moc"
