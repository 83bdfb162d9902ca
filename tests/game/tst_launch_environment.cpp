// SPDX-License-Identifier: MIT
#include "game/launch_environment.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

using namespace kq;

// Covers how the game's environment variables and command-line arguments are assembled from
// settings and launch facts.
class TestLaunchEnvironment : public QObject
{
    Q_OBJECT
private slots:
    void baseStripsGameVariables();
    void settings_data();
    void settings();
    void valuesFromStore();
    void parkedVariables_data();
    void parkedVariables();
    void arguments_data();
    void arguments();
    void adapterIndex_data();
    void adapterIndex();
    void fullscreen_data();
    void fullscreen();
};

// The fourteen listed variables are removed. Other variables survive, including KQ_LAUNCHER_PID,
// so a shared KQ_ prefix alone is not enough to strip a variable.
void TestLaunchEnvironment::baseStripsGameVariables()
{
    QProcessEnvironment launcher;
    for (const char* name : {"KQ_NET", "KQ_NET_HOLD", "KQ_NET_PLAYER", "KQ_NET_REMOTE", "KQ_NET_LOCAL_PORT",
                             "KQ_NET_SEED", "KQ_NET_STATUS", "KQ_NET_CMD", "KQ_CHAR_P1", "KQ_CHAR_P2",
                             "KQ_STAGE", "KQ_ROUNDS", "KQ_SNAP_EXCLUDE_FILE", "KQ_PRACTICE"})
        launcher.insert(QLatin1String(name), QStringLiteral("leak"));
    launcher.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin"));
    launcher.insert(QStringLiteral("KQ_LAUNCHER_PID"), QStringLiteral("42"));
    const QProcessEnvironment env = baseGameEnvironment(launcher);
    QStringList keys = env.keys();
    keys.sort();
    // Sorting the keys first makes the comparison independent of environment order.
    QCOMPARE(keys, (QStringList{QStringLiteral("KQ_LAUNCHER_PID"), QStringLiteral("PATH")}));
}

// With full false, only the "always" set is expected, whatever was changed. With full true the
// defaults add KQ_NO_BLUR and KQ_NO_VIBRATION, because blur and vibration are off by default.
void TestLaunchEnvironment::settings_data()
{
    QTest::addColumn<QString>("change"); // which value is changed from the defaults
    QTest::addColumn<bool>("full");
    QTest::addColumn<QStringList>("expected"); // NAME=value, sorted; "-NAME" must be absent

    const QStringList always{QStringLiteral("KQ_KEYMAP=57:1"),
                             QStringLiteral("KQ_PAD_MAP="),
                             QStringLiteral("TORVAK_FRAME_PROBE_ATTEMPTS=0"),
                             QStringLiteral("TORVAK_INTERNAL_RESOLUTION=1024x576"),
                             QStringLiteral("TORVAK_OFFSCREEN_RESOLUTION=1024x1024"),
                             QStringLiteral("VRT_GPU_VSYNC=1")};
    const QStringList defaultsFull =
        always + QStringList{QStringLiteral("KQ_NO_BLUR=1"), QStringLiteral("KQ_NO_VIBRATION=1")};
    QTest::newRow("defaults, look editor") << "" << false << always;
    QTest::newRow("defaults") << "" << true << defaultsFull;
    // Setting render3d to 2 with small shadows replaces both resolution values in the full set.
    QTest::newRow("render 2, small shadows")
        << "render" << true
        << (QStringList(defaultsFull) << QStringLiteral("TORVAK_INTERNAL_RESOLUTION=640x360")
                                      << QStringLiteral("TORVAK_OFFSCREEN_RESOLUTION=512x512"));
    // Each disabled effect adds KQ_FX_*=1. Stage music off adds KQ_NO_MUSIC=1, and host music off
    // adds KQ_HOST_MUSIC=0.
    QTest::newRow("effects off") << "fx" << true
                                 << (QStringList(defaultsFull)
                                     << QStringLiteral("KQ_FX_CROWD=1") << QStringLiteral("KQ_FX_SNOW=1")
                                     << QStringLiteral("KQ_FX_PARTICLES=1") << QStringLiteral("KQ_FX_GLOW=1")
                                     << QStringLiteral("KQ_NO_MUSIC=1") << QStringLiteral("KQ_HOST_MUSIC=0"));
    QTest::newRow("effects off, look editor") << "fx" << false << always;
    // -5 is clamped and passed as 0, and 0 is passed as well. 150 is left out, as is the default
    // 100, which never appears in the defaults row.
    QTest::newRow("volumes") << "vol" << true
                             << (QStringList(defaultsFull)
                                 << QStringLiteral("KQ_VOL_MASTER=0") << QStringLiteral("KQ_VOL_MUSIC=0")
                                 << QStringLiteral("-KQ_VOL_SFX"));
    // Turning blur and vibration on drops both KQ_NO_* flags, leaving only the "always" set.
    QTest::newRow("blur and vibration on") << "onflags" << true << always;
}

void TestLaunchEnvironment::settings()
{
    QFETCH(QString, change);
    QFETCH(bool, full);
    QFETCH(QStringList, expected);
    GameSettingsValues v;
    // The key map is fixed so that KQ_KEYMAP is predictable. The pad map stays empty and still
    // appears, as "KQ_PAD_MAP=" with an empty value.
    v.keyMap = QStringLiteral("57:1");
    if (change == QLatin1String("render")) {
        v.render3d = 2;
        v.smallShadows = true;
    } else if (change == QLatin1String("fx")) {
        v.fxCrowd = v.fxSnow = v.fxParticles = v.fxGlow = false;
        v.stageMusic = false;
        v.hostMusic = false;
    } else if (change == QLatin1String("vol")) {
        v.volMaster = -5; // clamped to 0
        v.volMusic = 0;
        v.volSfx = 150; // only values below 100 are passed
    } else if (change == QLatin1String("onflags")) {
        v.blur = true;
        v.vibration = true;
    }
    QProcessEnvironment env;
    // A KQ_BALANCE value set beforehand must be removed by addGameSettings.
    env.insert(QStringLiteral("KQ_BALANCE"), QStringLiteral("x"));
    addGameSettings(env, v, full);
    QVERIFY(!env.contains(QStringLiteral("KQ_BALANCE")));
    // Later entries override earlier ones.
    QMap<QString, QString> wanted;
    for (const QString& entry : expected) {
        if (entry.startsWith(QLatin1Char('-'))) {
            QVERIFY2(!env.contains(entry.mid(1)), qPrintable(entry));
            continue;
        }
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        wanted.insert(entry.left(eq), entry.mid(eq + 1));
    }
    QStringList keys = env.keys();
    keys.sort();
    // The whole key set is compared, so any unexpected extra variable fails the row.
    QCOMPARE(keys, wanted.keys());
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it)
        QCOMPARE(env.value(it.key()), it.value());
}

// render_3d 7 comes back as 2, so it is capped. Keys that were never stored keep their defaults,
// such as fxCrowd true and volMaster 100. pad_* values are written in hex as NAME=value joined by
// commas, zero included, and an unset key map gets the default list shown.
void TestLaunchEnvironment::valuesFromStore()
{
    QTemporaryDir dir;
    const SettingsStore store(dir.filePath(QStringLiteral("launcher_native.ini")));
    store.setValue(QStringLiteral("render_3d"), 7);
    store.setValue(QStringLiteral("fx_snow"), false);
    store.setValue(QStringLiteral("vol_sfx"), 30);
    store.setValue(QStringLiteral("pad_A"), 0xc000);
    store.setValue(QStringLiteral("pad_B"), 0);
    const GameSettingsValues v = GameSettingsValues::fromStore(store);
    QCOMPARE(v.render3d, 2);
    QVERIFY(!v.fxSnow);
    QVERIFY(v.fxCrowd);
    QCOMPARE(v.volSfx, 30);
    QCOMPARE(v.volMaster, 100);
    QCOMPARE(v.padMap, QStringLiteral("A=c000,B=0"));
    QCOMPARE(v.keyMap, QStringLiteral("57:1,53:2,41:4,44:8,55:4000,49:8000,4a:1000,4b:2000,d:10,8:20"));
}

void TestLaunchEnvironment::parkedVariables_data()
{
    QTest::addColumn<bool>("oneProcess");
    QTest::addColumn<bool>("parkSnap");
    QTest::addColumn<bool>("shippedExclude");
    QTest::newRow("plain") << false << false << false;
    QTest::newRow("park snapshot switch") << false << true << true;
    QTest::newRow("one process") << true << false << true;
}

void TestLaunchEnvironment::parkedVariables()
{
    QFETCH(bool, oneProcess);
    QFETCH(bool, parkSnap);
    QFETCH(bool, shippedExclude);
    QTemporaryDir dir;
    const QString root = dir.path();
    // An empty netplay_exclude.txt in tools is enough for its path to be chosen over the runs
    // fallback.
    if (shippedExclude) {
        QDir(root).mkpath(QStringLiteral("tools"));
        QFile f(root + QStringLiteral("/tools/netplay_exclude.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    ParkedGameFacts facts;
    facts.root = root;
    facts.instance = 2;
    facts.oneProcess = oneProcess;
    facts.parkSnapSwitch = parkSnap;
    facts.runDir = root + QStringLiteral("/runs/online_2");
    facts.statusFile = facts.runDir + QStringLiteral("/status.txt");
    facts.commandFile = facts.runDir + QStringLiteral("/cmd.txt");
    facts.searchFile = facts.runDir + QStringLiteral("/searching.txt");
    QProcessEnvironment env;
    // Default settings are passed, so VRT_GPU_VSYNC=1 comes from them.
    addParkedGameVariables(env, facts, GameSettingsValues());
    QCOMPARE(env.value(QStringLiteral("KQ_NET")), QStringLiteral("1"));
    QCOMPARE(env.value(QStringLiteral("KQ_NET_HOLD")), QStringLiteral("1"));
    // KQ_PARK_SNAP is present when either flag is set, while KQ_ONE_PROCESS needs oneProcess
    // itself.
    QCOMPARE(env.contains(QStringLiteral("KQ_PARK_SNAP")), oneProcess || parkSnap);
    QCOMPARE(env.contains(QStringLiteral("KQ_ONE_PROCESS")), oneProcess);
    // value() gives an empty QString for an absent key, so outside one-process mode this expects
    // no practice file. In one-process mode the file name carries the instance number 2.
    QCOMPARE(env.value(QStringLiteral("KQ_PRACTICE_STATE")),
             oneProcess ? root + QStringLiteral("/practice_state_2.txt") : QString());
    QCOMPARE(env.value(QStringLiteral("KQ_PLAY")), root + QStringLiteral("/tools/menu_vs.bin"));
    for (const char* one : {"KQ_FIX_SEED", "KQ_VIRTUAL_TB", "KQ_SOUND_SEPARATE"})
        QCOMPARE(env.value(QLatin1String(one)), QStringLiteral("1"));
    QCOMPARE(env.value(QStringLiteral("KQ_SNAP_EXCLUDE_FILE")),
             root + (shippedExclude ? QStringLiteral("/tools/netplay_exclude.txt")
                                    : QStringLiteral("/runs/exclude_jobpool.txt")));
    QCOMPARE(env.value(QStringLiteral("KQ_NET_STATUS")), facts.statusFile);
    QCOMPARE(env.value(QStringLiteral("KQ_NET_CMD")), facts.commandFile);
    QCOMPARE(env.value(QStringLiteral("KQ_SEARCH_FILE")), facts.searchFile);
    QCOMPARE(env.value(QStringLiteral("KQ_NET_DUMP_DIR")), facts.runDir);
    QCOMPARE(env.value(QStringLiteral("VRT_GPU_VSYNC")), QStringLiteral("1"));
    // Per-match settings such as player, remote address, port and seed are never set at the parked
    // stage.
    for (const char* never : {"KQ_NET_PLAYER", "KQ_NET_REMOTE", "KQ_NET_LOCAL_PORT", "KQ_NET_SEED"})
        QVERIFY(!env.contains(QLatin1String(never)));
}

void TestLaunchEnvironment::arguments_data()
{
    QTest::addColumn<bool>("fullscreen");
    QTest::addColumn<bool>("wine");
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("adapter");
    QTest::addColumn<QStringList>("input");
    QTest::newRow("defaults") << true << false << 1 << -1
                              << QStringList{QStringLiteral("--input_backend=sdl")};
    QTest::newRow("windowed, wine, ultra, adapter 1")
        << false << true << 3 << 1
        << QStringList{QStringLiteral("--input_backend=mmjoystick"),
                       QStringLiteral("--mmjoystick_config=/r/c.ini")};
    // A scale of 9 is clamped to 3, adapter 0 is passed as given, and no input arguments are
    // added.
    QTest::newRow("scale out of range") << true << false << 9 << 0 << QStringList{};
}

void TestLaunchEnvironment::arguments()
{
    QFETCH(bool, fullscreen);
    QFETCH(bool, wine);
    QFETCH(int, scale);
    QFETCH(int, adapter);
    QFETCH(QStringList, input);
    GameArgumentFacts f;
    f.gameDataDir = QStringLiteral("/r/native/game");
    f.userDir = QStringLiteral("/r/runs/online_1/user");
    f.runDir = QStringLiteral("/r/runs/online_1");
    f.fullscreen = fullscreen;
    f.underWine = wine;
    f.resScale = scale;
    f.adapterIndex = adapter;
    f.inputArguments = input;
    // The expected scale comes from the same 1..3 clamp, so 9 gives 3.
    const int clamped = std::clamp(scale, 1, 3);
    // The order is fixed and QCOMPARE checks it. The cache and log paths are built from runDir,
    // wine selects rtv over rov, the adapter appears even when it is -1, and the input arguments
    // come last.
    QStringList expected{
        QStringLiteral("--game_data_root=/r/native/game"),
        QStringLiteral("--user_data_root=/r/runs/online_1/user"),
        QStringLiteral("--cache_root=/r/runs/online_1/cache"),
        QStringLiteral("--log_file=/r/runs/online_1/torvak.log"),
        fullscreen ? QStringLiteral("--fullscreen=true") : QStringLiteral("--fullscreen=false"),
        QStringLiteral("--d3d12_allow_variable_refresh_rate_and_tearing=false"),
        QStringLiteral("--async_shader_compilation=true"),
        wine ? QStringLiteral("--render_target_path_d3d12=rtv")
             : QStringLiteral("--render_target_path_d3d12=rov"),
        QStringLiteral("--draw_resolution_scale_x=%1").arg(clamped),
        QStringLiteral("--draw_resolution_scale_y=%1").arg(clamped),
        QStringLiteral("--d3d12_adapter=%1").arg(adapter),
    };
    expected << input;
    QCOMPARE(gameArguments(f), expected);
}

// An exact, case-sensitive name match returns the index paired with that name, here 2, not the
// position 1 in the list. An empty or unknown name gives -1.
void TestLaunchEnvironment::adapterIndex_data()
{
    QTest::addColumn<QString>("gpu");
    QTest::addColumn<int>("index");
    QTest::newRow("empty setting") << "" << -1;
    QTest::newRow("present") << "Radeon RX" << 2;
    QTest::newRow("absent") << "GeForce 9999" << -1;
    QTest::newRow("case matters") << "radeon rx" << -1;
}

void TestLaunchEnvironment::adapterIndex()
{
    QFETCH(QString, gpu);
    const QList<QPair<int, QString>> adapters{{0, QStringLiteral("Intel UHD")},
                                              {2, QStringLiteral("Radeon RX")}};
    QTEST(adapterIndexFor(gpu, adapters), "index");
}

// The console setting forces fullscreen even with the windowed switch. Otherwise the result is the
// setting, unless the windowed switch is on.
void TestLaunchEnvironment::fullscreen_data()
{
    QTest::addColumn<bool>("setting");
    QTest::addColumn<bool>("console");
    QTest::addColumn<bool>("windowed");
    QTest::addColumn<bool>("result");
    QTest::newRow("classic on") << true << false << false << true;
    QTest::newRow("classic, windowed switch") << true << false << true << false;
    QTest::newRow("classic off") << false << false << false << false;
    QTest::newRow("console always") << false << true << true << true;
}

void TestLaunchEnvironment::fullscreen()
{
    QFETCH(bool, setting);
    QFETCH(bool, console);
    QFETCH(bool, windowed);
    QTEST(effectiveFullscreen(setting, console, windowed), "result");
}

QTEST_GUILESS_MAIN(TestLaunchEnvironment)
#include "tst_launch_environment.moc"
