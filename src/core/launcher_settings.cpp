// SPDX-License-Identifier: MIT
#include "launcher_settings.h"

#include "instance.h"
#include "version.h"

#include <QJsonDocument>
#include <QUuid>
#include <algorithm>

namespace kq {

namespace {
using T = SettingKey::Type;

// Text that does not parse as JSON, or parses as an array or scalar, yields an empty object. A
// damaged stored value therefore loads as {} instead of failing.
QJsonObject jsonObject(const QVariant& value)
{
    const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

// The compact form keeps the stored object on one line in the settings file.
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// toInt fails on an absent key or non-number text, and then the fallback is used; e.g. a stored
// "abc" for delay gives 1.
int intOr(const QVariant& value, int fallback)
{
    bool ok = false;
    const int v = value.toInt(&ok);
    return ok ? v : fallback;
}

// Accepts true/false and 1/0 in any letter case, with surrounding spaces. Anything else, such as
// "yes", and an absent key give the fallback.
bool flagOr(const QVariant& value, bool fallback)
{
    if (!value.isValid())
        return fallback;
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return fallback;
}
} // namespace

// Built once, on first call. load() reads its keys by name and does not consult this table, and
// for game_port it uses the instance port instead of this 7000.
const std::vector<SettingKey>& settingKeys()
{
    static const std::vector<SettingKey> table = {
        {"char_index", T::Int, 16},
        {"costumes", T::Json, QStringLiteral("{}")},
        {"custom_looks", T::Json, QStringLiteral("{}")},
        {"custom_looks_off", T::Json, QStringLiteral("{}")},
        {"delay", T::Int, 1},
        {"keys", T::Int, 1},
        {"game_port", T::Int, 7000},
        {"name", T::Text, QString()},
        {"session", T::Text, QString()},
        {"account", T::Text, QString()},
        {"client_id", T::Text, QString()},
        {"max_ping", T::Int, 150},
        {"board_region", T::Text, QStringLiteral("ALL")},
        {"only_open_lobbies", T::Flag, false},
        {"lobby_all_regions", T::Flag, true},
        {"show_private_lobbies_222", T::Flag, false},
        {"blur", T::Flag, false},
        {"fx_crowd", T::Flag, true},
        {"fx_snow", T::Flag, true},
        {"fx_particles", T::Flag, true},
        {"fx_glow", T::Flag, true},
        {"vibration", T::Flag, false},
        {"stage_music", T::Flag, true},
        {"host_music", T::Flag, true},
        {"match_sound_mode", T::Int, 1},
        {"match_sound_file", T::Text, QString()},
        {"display_borderless_215", T::Flag, false},
        {"fullscreen", T::Flag, true},
        {"borderless", T::Flag, true},
        {"res_scale", T::Int, 1},
        {"render_3d", T::Int, 0},
        {"small_shadows", T::Flag, false},
        {"gpu", T::Text, QString()},
        {"side", T::Int, 0},
        {"region", T::Text, QString()},
        {"region_lock", T::Flag, false},
        {"strict_mm", T::Flag, false},
        {"no_wifi_mm", T::Flag, false},
        {"ui_style", T::Text, QStringLiteral("classic")},
        {"ui_asked_version", T::Text, QString()},
        {"offline_mode", T::Flag, false},
        {"monitor", T::Int, 0},
        {"streamer_mode", T::Flag, false},
        {"pad_icons", T::Int, -1},
        {"kb_nav", T::Flag, false},
        {"vol_master", T::Int, 100},
        {"vol_music", T::Int, 100},
        {"vol_sfx", T::Int, 100},
        {"built_at", T::DateTime, QVariant()},
        {"built_from", T::Text, QVariant()},
        {"built_version", T::Text, QVariant()},
        {"practice_char", T::Int, -1},
        {"practice_opp", T::Int, -1},
        {"practice_costume", T::Int, 0},
        {"practice_opp_costume", T::Int, 0},
        {"practice_custom_look", T::Flag, true},
        {"practice_stage", T::Int, -1},
        {"practice_frame_data", T::Flag, true},
        {"voice_on", T::Flag, false},
        {"voice_proximity", T::Flag, false},
        {"voice_mode", T::Text, QStringLiteral("ptt")},
        {"voice_key", T::Int, 86},
        {"voice_gate", T::Int, 12},
        {"voice_mic", T::Int, 100},
        {"voice_volume", T::Int, 100},
        {"voice_input", T::Text, QString()},
        {"voice_output", T::Text, QString()},
        {"lobby/mode", T::Text, QStringLiteral("versus")},
        {"lobby/team_size", T::Int, 3},
        {"lobby/health", T::Text, QStringLiteral("plus1")},
        {"offline/health", T::Text, QStringLiteral("plus1")},
        {"mm_device", T::Int, 1},
        {"pad_backend", T::Text, QStringLiteral("mmjoystick")},
    };
    return table;
}

int sanitizedCharIndex(int value, std::optional<int> testChar)
{
    // Out-of-range stored values clamp to the nearest end, e.g. 50 becomes 42. A test override
    // then replaces the result; Switches only keeps overrides within 0..42.
    int index = std::clamp(value, 0, 42);
    if (testChar)
        index = *testChar;
    // Indices 39 and 40 are never kept; both map to 16, the same as the default, and this also
    // applies to a test override.
    if (index == 39 || index == 40)
        index = 16;
    return index;
}

bool isRegionCode(const QString& region)
{
    static const QStringList codes = {QStringLiteral("SA"),  QStringLiteral("ME"),   QStringLiteral("SEA"),
                                      QStringLiteral("EU"),  QStringLiteral("USA"),  QStringLiteral("ASIA"),
                                      QStringLiteral("OCE"), QStringLiteral("AF")};
    // The match is exact and case-sensitive, so "eu" or " EU" is not a region code.
    return codes.contains(region);
}

QString historyKey(const QString& account, bool guest)
{
    // Guests and an empty account share "history_guest". Accounts are lower-cased, so differently
    // cased spellings of one account share a key.
    return QStringLiteral("history_") + ((guest || account.isEmpty()) ? QStringLiteral("guest") : account.toLower());
}

void LauncherSettings::load(const SettingsStore& store, const SettingsContext& ctx)
{
    // Every read and write below goes through this one handle, and the sync at the end flushes it.
    auto file = store.open();
    QSettings& s = *file;
    auto str = [&](const char* key, const QString& fallback = {}) {
        return s.value(QLatin1String(key), fallback).toString();
    };
    auto num = [&](const char* key, int fallback) { return intOr(s.value(QLatin1String(key)), fallback); };
    auto flg = [&](const char* key, bool fallback) { return flagOr(s.value(QLatin1String(key)), fallback); };

    // Read with default 16 before the test override and the 39/40 mapping are applied.
    charIndex = sanitizedCharIndex(num("char_index", 16), ctx.testChar);
    costumes = jsonObject(s.value(QStringLiteral("costumes")));
    customLooks = jsonObject(s.value(QStringLiteral("custom_looks")));
    customLooksOff = jsonObject(s.value(QStringLiteral("custom_looks_off")));
    delay = std::clamp(num("delay", 1), 0, 3);
    keys = std::clamp(num("keys", 1), 0, 3);
    // The default depends on the instance: 7000 for instance 1, 7002 for instance 2. A stored port
    // outside 1..65535 also falls back to it.
    const int portDefault = defaultGamePort(ctx.instance);
    gamePort = num("game_port", portDefault);
    if (gamePort < 1 || gamePort > 65535)
        gamePort = portDefault;
    // For login name "user", instance 3 defaults its name to "user3", and instance 1 uses the
    // login name alone.
    const QString nameDefault = ctx.osUserName + (ctx.instance >= 2 ? QString::number(ctx.instance) : QString());
    name = str("name", nameDefault);
    session = str("session");
    // A handed-off session replaces the stored one. It is written back only when it differs, which
    // avoids rewriting the file.
    if (!ctx.handoffSession.isEmpty()) {
        if (session != ctx.handoffSession)
            s.setValue(QStringLiteral("session"), ctx.handoffSession);
        session = ctx.handoffSession;
    }
    account = str("account");
    settingsTab = ctx.settingsTab;
    maxPing = std::clamp(num("max_ping", 150), 0, 1000);
    boardRegion = str("board_region", QStringLiteral("ALL"));
    onlyOpenLobbies = flg("only_open_lobbies", false);
    lobbyAllRegions = flg("lobby_all_regions", true);
    showPrivateLobbies = flg("show_private_lobbies_222", false);
    blur = flg("blur", false);
    fxCrowd = flg("fx_crowd", true);
    fxSnow = flg("fx_snow", true);
    fxParticles = flg("fx_particles", true);
    fxGlow = flg("fx_glow", true);
    // Removing a key that is not there would still rewrite the file.
    if (s.contains(QStringLiteral("low_effects")))
        s.remove(QStringLiteral("low_effects"));
    vibration = flg("vibration", false);
    stageMusic = flg("stage_music", true);
    hostMusic = flg("host_music", true);
    matchSoundMode = std::clamp(num("match_sound_mode", 1), 0, 2);
    matchSoundFile = str("match_sound_file");
    // One-time migration: until the marker is set, fullscreen and borderless are forced to true in
    // the file. The marker then records that this has run, so later choices by the user survive.
    if (!flg("display_borderless_215", false)) {
        s.setValue(QStringLiteral("fullscreen"), true);
        s.setValue(QStringLiteral("borderless"), true);
        s.setValue(QStringLiteral("display_borderless_215"), true);
    }
    // The console interface always forces fullscreen. Otherwise the stored value applies unless
    // the windowed switch is set. Borderless can only be true when fullscreen is.
    fullscreen = ctx.consoleUi || (flg("fullscreen", true) && !ctx.windowed);
    borderless = fullscreen ? flg("borderless", true) : false;
    resScale = std::clamp(num("res_scale", 1), 1, 3);
    render3d = std::clamp(num("render_3d", 0), 0, 2);
    smallShadows = flg("small_shadows", false);
    gpu = str("gpu");
    side = std::clamp(num("side", 0), 0, 2);
    // A stored region that is not a known code, including an empty one, is replaced in memory by
    // the time-zone region and is not written back.
    region = str("region", ctx.timeZoneRegion);
    if (!isRegionCode(region))
        region = ctx.timeZoneRegion;
    regionLock = flg("region_lock", false);
    strictMm = flg("strict_mm", false);
    noWifiMm = flg("no_wifi_mm", false);
    offlineMode = flg("offline_mode", false);
    // The question is asked when forced, or when the stored ui_asked_version differs from this
    // launcher's version, the launcher is not offline and nothing rules the question out.
    askInterface = ctx.askInterfaceForced ||
                   (str("ui_asked_version") != QLatin1String(kLauncherVersion) && !offlineMode &&
                    ctx.askInterfaceAllowed);
    clientId = str("client_id");
    if (clientId.isEmpty()) {
        // A missing id is generated once and saved, so it stays the same on later starts. The
        // context can supply a fixed generator.
        clientId = ctx.newClientId ? ctx.newClientId() : QUuid::createUuid().toString(QUuid::WithoutBraces);
        s.setValue(QStringLiteral("client_id"), clientId);
    }
    // Flushes the migration, handoff-session and client-id writes made above.
    s.sync();
}

// The keys match the settings file except "strict" and "no_wifi", which map to strict_mm and
// no_wifi_mm.
QJsonObject LauncherSettings::onlineSettings() const
{
    return QJsonObject{
        {QStringLiteral("char_index"), charIndex}, {QStringLiteral("costumes"), costumes},
        {QStringLiteral("delay"), delay},          {QStringLiteral("keys"), keys},
        {QStringLiteral("max_ping"), maxPing},     {QStringLiteral("side"), side},
        {QStringLiteral("region"), region},        {QStringLiteral("region_lock"), regionLock},
        {QStringLiteral("strict"), strictMm},      {QStringLiteral("no_wifi"), noWifiMm},
    };
}

LauncherSettings::ServerApplyResult LauncherSettings::applyServerSettings(const QJsonObject& d,
                                                                          const SettingsStore& store,
                                                                          const SettingsContext& ctx)
{
    ServerApplyResult result;
    // An empty object means the server has no copy. Nothing local changes, and the caller is told
    // to upload its own.
    if (d.isEmpty()) {
        result.sendOwnCopy = true;
        return result;
    }
    auto file = store.open();
    QSettings& s = *file;
    auto has = [&](const char* key) { return d.contains(QLatin1String(key)); };
    auto clampedInt = [&](const char* key, int lo, int hi) {
        const QJsonValue v = d.value(QLatin1String(key));
        // Large or fractional numbers clamp rather than wrap.
        return static_cast<int>(std::clamp(v.toDouble(), static_cast<double>(lo), static_cast<double>(hi)));
    };

    if (has("char_index"))
        charIndex = sanitizedCharIndex(clampedInt("char_index", 0, 42), ctx.testChar);
    // Costumes that are present but not an object are ignored. Only an accepted object is stored
    // and reported as changed.
    if (has("costumes") && d.value(QLatin1String("costumes")).isObject()) {
        costumes = d.value(QLatin1String("costumes")).toObject();
        s.setValue(QStringLiteral("costumes"), compact(costumes));
        result.costumesChanged = true;
    }
    if (has("delay"))
        delay = clampedInt("delay", 0, 3);
    if (has("keys"))
        keys = clampedInt("keys", 0, 3);
    if (has("max_ping")) {
        maxPing = clampedInt("max_ping", 0, 1000);
        s.setValue(QStringLiteral("max_ping"), maxPing);
    }
    if (has("side")) {
        side = clampedInt("side", 0, 2);
        s.setValue(QStringLiteral("side"), side);
    }
    // A region from the server that is not a known code is ignored, and the local one is kept.
    if (has("region") && isRegionCode(d.value(QLatin1String("region")).toString()))
        region = d.value(QLatin1String("region")).toString();
    // toBool yields false for a non-boolean value, so a present but malformed field clears the
    // flag.
    if (has("region_lock"))
        regionLock = d.value(QLatin1String("region_lock")).toBool();
    if (has("strict"))
        strictMm = d.value(QLatin1String("strict")).toBool();
    if (has("no_wifi"))
        noWifiMm = d.value(QLatin1String("no_wifi")).toBool();

    // These are written whether or not the server sent them, so the file matches the merged
    // values. max_ping and side are written above, and only when present.
    s.setValue(QStringLiteral("no_wifi_mm"), noWifiMm);
    s.setValue(QStringLiteral("region"), region);
    s.setValue(QStringLiteral("region_lock"), regionLock);
    s.setValue(QStringLiteral("strict_mm"), strictMm);
    s.setValue(QStringLiteral("char_index"), charIndex);
    s.setValue(QStringLiteral("delay"), delay);
    s.setValue(QStringLiteral("keys"), keys);
    s.sync();
    return result;
}

} // namespace kq
