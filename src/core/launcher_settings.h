// SPDX-License-Identifier: MIT
// Every setting the launcher keeps, with its default and its load rule. The values are read
// once when the main window is built; each change is written back at once by the part that
// owns it, and the online subset is also sent to the server.
#pragma once

#include "settings_store.h"

#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

namespace kq {

/// One row of the key table: name, stored type and default. Defaults that depend on the
/// instance or the machine are filled in by defaultsFor().
struct SettingKey
{
    enum class Type { Int, Flag, Text, Json, DateTime };
    const char* name;
    Type type;
    QVariant fallback;
};

/// Every fixed key of the settings file (run-time key families such as "pad_%1" belong to the
/// parts that build them).
const std::vector<SettingKey>& settingKeys();

struct SettingsContext
{
    int instance = 1;
    QString osUserName;        ///< the user's login name
    QString timeZoneRegion;    ///< default of "region"
    bool consoleUi = false;
    bool windowed = false;     ///< KQ_LAUNCHER_WINDOWED
    std::optional<int> testChar;
    std::optional<int> settingsTab;
    QString handoffSession;    ///< KQ_HANDOFF_SESSION, taken out of the environment at start
    bool askInterfaceAllowed = true; ///< no option or switch rules the interface question out
    bool askInterfaceForced = false; ///< KQ_LAUNCHER_ASK_UI
    std::function<QString()> newClientId; ///< a fresh random id (tests pass a fixed one)
};

struct LauncherSettings
{
    int charIndex = 16;
    QJsonObject costumes, customLooks, customLooksOff;
    int delay = 1;
    int keys = 1;
    int gamePort = 7000;
    QString name;
    QString session;
    QString account;
    std::optional<int> settingsTab;
    int maxPing = 150;
    QString boardRegion = QStringLiteral("ALL");
    bool onlyOpenLobbies = false;
    bool lobbyAllRegions = true;
    bool showPrivateLobbies = false;
    bool blur = false, fxCrowd = true, fxSnow = true, fxParticles = true, fxGlow = true;
    bool vibration = false;
    bool stageMusic = true, hostMusic = true;
    int matchSoundMode = 1;
    QString matchSoundFile;
    bool fullscreen = true;   ///< effective value (console, "KQ_LAUNCHER_WINDOWED" applied)
    bool borderless = true;   ///< effective value
    int resScale = 1;
    int render3d = 0;
    bool smallShadows = false;
    QString gpu;
    int side = 0;
    QString region;
    bool regionLock = false;
    bool strictMm = false;
    bool noWifiMm = false;
    bool offlineMode = false;
    bool askInterface = false; ///< the interface-choice question is asked at this start
    QString clientId;

    /// Loads every key in its fixed order, writing the first-start values (migration marker,
    /// "client_id") and deleting obsolete keys.
    void load(const SettingsStore& store, const SettingsContext& context);

    /// The "data" object of the "settings" message.
    QJsonObject onlineSettings() const;

    struct ServerApplyResult
    {
        bool sendOwnCopy = false;     ///< the server had none: send ours
        bool costumesChanged = false; ///< refresh the costume state
    };
    /// Takes the server's copy of the online subset at login; present fields win.
    ServerApplyResult applyServerSettings(const QJsonObject& data, const SettingsStore& store,
                                          const SettingsContext& context);
};

/// "history_" and the account in lower case, or "history_guest".
QString historyKey(const QString& account, bool guest);

/// A fighter index made safe: 0..42, the test override, and 39 or 40 become 16.
int sanitizedCharIndex(int value, std::optional<int> testChar);

bool isRegionCode(const QString& region);

} // namespace kq
