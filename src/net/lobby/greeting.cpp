// SPDX-License-Identifier: MIT
#include "greeting.h"

#include "core/launcher_settings.h"

namespace kq {

int chosenCostume(const LauncherSettings& settings, int fighter)
{
    // Fighters 11 and 12 give 0 without reading the settings at all.
    if (fighter == 11 || fighter == 12)
        return 0;
    // The costumes map is keyed by the fighter's number as text, so fighter 3 reads the entry "3";
    // a missing or non-numeric entry gives 0 through toInt's default.
    return settings.costumes.value(QString::number(fighter)).toInt(0);
}

QString activeLook(const LauncherSettings& settings, int fighter, int costume)
{
    // Fighter 4 with costume 2 gives the key "4_2". The same key is checked in the off list first,
    // so a switched-off look wins over a stored one.
    const QString key = QStringLiteral("%1_%2").arg(fighter).arg(costume);
    if (settings.customLooksOff.contains(key))
        return {};
    return settings.customLooks.value(key).toString();
}

msg::ProfileFields profileFieldsFrom(const LauncherSettings& settings, bool wifi, bool voiceOn)
{
    msg::ProfileFields p;
    p.fighter = settings.charIndex;
    // The costume is worked out before the look because the look's key needs both.
    p.costume = chosenCostume(settings, settings.charIndex);
    p.custom = activeLook(settings, settings.charIndex, p.costume);
    p.side = settings.side;
    p.region = settings.region;
    p.regionLock = settings.regionLock;
    p.strict = settings.strictMm;
    p.wifi = wifi;
    p.noWifi = settings.noWifiMm;
    p.voice = voiceOn;
    return p;
}

msg::ProfileFields defaultProfileFields()
{
    msg::ProfileFields p;
    // A default-constructed LauncherSettings supplies the fighter. Every other field keeps the
    // record's own defaults.
    p.fighter = LauncherSettings{}.charIndex;
    return p;
}

msg::Hello helloMessage(const msg::ProfileFields& profile, const HelloIdentity& identity)
{
    msg::Hello hello;
    hello.profile = profile;
    hello.clientId = identity.clientId;
    hello.machine = identity.machine;
    hello.build = identity.build;
    hello.tzRegion = identity.tzRegion;
    return hello;
}

} // namespace kq
