// SPDX-License-Identifier: MIT
#include "launch_environment.h"

#include "input/mapping.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace kq {

namespace {
// Builds a game run's environment and command line. fromStore reads the settings into
// GameSettingsValues, falling back to defaults. baseGameEnvironment strips the variables that
// steer a run from the launcher's environment. addParkedGameVariables then adds the parked game's
// fixed variables and finishes by calling addGameSettings with full set. gameArguments assembles
// the command-line flags from GameArgumentFacts, and two small helpers give an adapter index and
// the full-screen choice.
bool flag(const SettingsStore& store, const char* key, bool fallback)
{
    return store.value(QLatin1String(key), fallback).toBool();
}

// Falls back both when the key is absent and when the stored value does not convert to an int; a
// stored "loud" yields fallback.
int number(const SettingsStore& store, const char* key, int fallback)
{
    bool ok = false;
    const int value = store.value(QLatin1String(key), fallback).toInt(&ok);
    return ok ? value : fallback;
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}
} // namespace

GameSettingsValues GameSettingsValues::fromStore(const SettingsStore& store)
{
    GameSettingsValues v;
    // Clamped to the three entries of addGameSettings' resolution table; a stored 5 becomes 2 and
    // -1 becomes 0.
    v.render3d = std::clamp(number(store, "render_3d", 0), 0, 2);
    v.smallShadows = flag(store, "small_shadows", false);
    v.blur = flag(store, "blur", false);
    v.fxCrowd = flag(store, "fx_crowd", true);
    v.fxSnow = flag(store, "fx_snow", true);
    v.fxParticles = flag(store, "fx_particles", true);
    v.fxGlow = flag(store, "fx_glow", true);
    v.vibration = flag(store, "vibration", false);
    // Volumes stay unclamped here; addGameSettings clamps them only when it writes them.
    v.volMaster = number(store, "vol_master", 100);
    v.volMusic = number(store, "vol_music", 100);
    v.volSfx = number(store, "vol_sfx", 100);
    v.stageMusic = flag(store, "stage_music", true);
    v.hostMusic = flag(store, "host_music", true);
    v.padMap = padMapText(store);
    v.keyMap = keyMapText(store);
    return v;
}

QProcessEnvironment baseGameEnvironment(const QProcessEnvironment& launcherEnvironment)
{
    // The copy loses each listed name so a launcher started with one of them cannot steer the run;
    // removing a name that is not set does nothing.
    QProcessEnvironment env = launcherEnvironment;
    for (const char* name : {"KQ_NET", "KQ_NET_HOLD", "KQ_NET_PLAYER", "KQ_NET_REMOTE", "KQ_NET_LOCAL_PORT",
                             "KQ_NET_SEED", "KQ_NET_STATUS", "KQ_NET_CMD", "KQ_CHAR_P1", "KQ_CHAR_P2",
                             "KQ_STAGE", "KQ_ROUNDS", "KQ_SNAP_EXCLUDE_FILE", "KQ_PRACTICE"})
        env.remove(QLatin1String(name));
    return env;
}

void addGameSettings(QProcessEnvironment& env, const GameSettingsValues& v, bool full)
{
    auto one = [&env](const char* name) { env.insert(QLatin1String(name), QStringLiteral("1")); };
    // Removed on both the full and the look-editor path.
    env.remove(QStringLiteral("KQ_BALANCE"));
    env.insert(QStringLiteral("KQ_PAD_MAP"), v.padMap);
    // render3d picks the internal resolution; 1 gives "768x432".
    static const char* const internal[] = {"1024x576", "768x432", "640x360"};
    env.insert(QStringLiteral("TORVAK_INTERNAL_RESOLUTION"),
               QLatin1String(internal[std::clamp(v.render3d, 0, 2)]));
    env.insert(QStringLiteral("TORVAK_OFFSCREEN_RESOLUTION"),
               v.smallShadows ? QStringLiteral("512x512") : QStringLiteral("1024x1024"));
    env.insert(QStringLiteral("TORVAK_FRAME_PROBE_ATTEMPTS"), QStringLiteral("0"));
    env.insert(QStringLiteral("KQ_KEYMAP"), v.keyMap);
    env.insert(QStringLiteral("VRT_GPU_VSYNC"), QStringLiteral("1"));
    // With full false, only the variables set above reach the game.
    if (!full)
        return;
    // Each effect is written only when it is off, as a variable set to "1"; a setting that is on
    // adds no variable.
    if (!v.blur)
        one("KQ_NO_BLUR");
    if (!v.fxCrowd)
        one("KQ_FX_CROWD");
    if (!v.fxSnow)
        one("KQ_FX_SNOW");
    if (!v.fxParticles)
        one("KQ_FX_PARTICLES");
    if (!v.fxGlow)
        one("KQ_FX_GLOW");
    if (!v.vibration)
        one("KQ_NO_VIBRATION");
    // Only levels below 100 are written, clamped at 0: 80 gives "80", -5 gives "0", and 150 adds
    // nothing.
    auto volume = [&env](const char* name, int level) {
        if (level < 100)
            env.insert(QLatin1String(name), QString::number(std::clamp(level, 0, 100)));
    };
    volume("KQ_VOL_MASTER", v.volMaster);
    volume("KQ_VOL_MUSIC", v.volMusic);
    volume("KQ_VOL_SFX", v.volSfx);
    if (!v.stageMusic)
        one("KQ_NO_MUSIC");
    if (!v.hostMusic)
        env.insert(QStringLiteral("KQ_HOST_MUSIC"), QStringLiteral("0"));
}

QString snapExcludeFile(const QString& root)
{
    // The shipped list wins when it exists; the run list's path is returned without checking that
    // it exists.
    const QString shipped = root + QStringLiteral("/tools/netplay_exclude.txt");
    return QFileInfo::exists(shipped) ? shipped : root + QStringLiteral("/runs/exclude_jobpool.txt");
}

void addParkedGameVariables(QProcessEnvironment& env, const ParkedGameFacts& f,
                            const GameSettingsValues& values)
{
    env.insert(QStringLiteral("KQ_NET"), QStringLiteral("1"));
    env.insert(QStringLiteral("KQ_NET_HOLD"), QStringLiteral("1"));
    if (f.parkSnapSwitch || f.oneProcess)
        env.insert(QStringLiteral("KQ_PARK_SNAP"), QStringLiteral("1"));
    if (f.oneProcess) {
        env.insert(QStringLiteral("KQ_ONE_PROCESS"), QStringLiteral("1"));
        // One state file per instance; instance 2 gives "practice_state_2.txt" under the root,
        // with native separators.
        env.insert(QStringLiteral("KQ_PRACTICE_STATE"),
                   native(f.root + QStringLiteral("/practice_state_%1.txt").arg(f.instance)));
    }
    env.insert(QStringLiteral("KQ_PLAY"), native(f.root + QStringLiteral("/tools/menu_vs.bin")));
    env.insert(QStringLiteral("KQ_FIX_SEED"), QStringLiteral("1"));
    env.insert(QStringLiteral("KQ_VIRTUAL_TB"), QStringLiteral("1"));
    env.insert(QStringLiteral("KQ_SOUND_SEPARATE"), QStringLiteral("1"));
    env.insert(QStringLiteral("KQ_SNAP_EXCLUDE_FILE"), native(snapExcludeFile(f.root)));
    env.insert(QStringLiteral("KQ_NET_STATUS"), native(f.statusFile));
    env.insert(QStringLiteral("KQ_NET_CMD"), native(f.commandFile));
    env.insert(QStringLiteral("KQ_SEARCH_FILE"), native(f.searchFile));
    env.insert(QStringLiteral("KQ_NET_DUMP_DIR"), native(f.runDir));
    // Settings go in last, with full set.
    addGameSettings(env, values, true);
}

QStringList gameArguments(const GameArgumentFacts& f)
{
    // resScale is clamped to 1..3 for both axes, so 5 gives 3; underWine selects the "rtv"
    // render-target path.
    QStringList args{
        QStringLiteral("--game_data_root=") + native(f.gameDataDir),
        QStringLiteral("--user_data_root=") + native(f.userDir),
        QStringLiteral("--cache_root=") + native(f.runDir + QStringLiteral("/cache")),
        QStringLiteral("--log_file=") + native(f.runDir + QStringLiteral("/torvak.log")),
        QStringLiteral("--fullscreen=") + (f.fullscreen ? QStringLiteral("true") : QStringLiteral("false")),
        QStringLiteral("--d3d12_allow_variable_refresh_rate_and_tearing=false"),
        QStringLiteral("--async_shader_compilation=true"),
        QStringLiteral("--render_target_path_d3d12=") +
            (f.underWine ? QStringLiteral("rtv") : QStringLiteral("rov")),
        QStringLiteral("--draw_resolution_scale_x=%1").arg(std::clamp(f.resScale, 1, 3)),
        QStringLiteral("--draw_resolution_scale_y=%1").arg(std::clamp(f.resScale, 1, 3)),
        QStringLiteral("--d3d12_adapter=%1").arg(f.adapterIndex),
    };
    args << f.inputArguments;
    return args;
}

int adapterIndexFor(const QString& gpu, const QList<QPair<int, QString>>& adapters)
{
    // An empty gpu returns -1 without searching; otherwise the first adapter whose description
    // matches wins.
    if (gpu.isEmpty())
        return -1;
    for (const auto& [index, description] : adapters) {
        if (description == gpu)
            return index;
    }
    return -1;
}

bool effectiveFullscreen(bool setting, bool consoleUi, bool windowedSwitch)
{
    // The console interface forces full screen; otherwise the windowed switch overrides the
    // setting.
    return consoleUi || (setting && !windowedSwitch);
}

} // namespace kq
