// SPDX-License-Identifier: MIT
#include "greeting.h"

#include "core/launcher_settings.h"
#include "core/version.h"

namespace kq {

int chosenCostume(const LauncherSettings& settings, int fighter)
{
    if (fighter == 11 || fighter == 12)
        return 0;
    return settings.costumes.value(QString::number(fighter)).toInt(0);
}

QString activeLook(const LauncherSettings& settings, int fighter, int costume)
{
    const QString key = QStringLiteral("%1_%2").arg(fighter).arg(costume);
    if (settings.customLooksOff.contains(key))
        return {};
    return settings.customLooks.value(key).toString();
}

ProfileFields profileFieldsFrom(const LauncherSettings& settings, bool wifi, bool voiceOn)
{
    ProfileFields p;
    p.charIndex = settings.charIndex;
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

QJsonObject profileMessage(const ProfileFields& p)
{
    return QJsonObject{
        {QStringLiteral("t"), QStringLiteral("profile")},
        {QStringLiteral("char"), p.charIndex},
        {QStringLiteral("costume"), p.costume},
        {QStringLiteral("custom"), p.custom},
        {QStringLiteral("side"), p.side},
        {QStringLiteral("region"), p.region},
        {QStringLiteral("region_lock"), p.regionLock},
        {QStringLiteral("strict"), p.strict},
        {QStringLiteral("wifi"), p.wifi},
        {QStringLiteral("no_wifi"), p.noWifi},
        {QStringLiteral("voice"), p.voice},
    };
}

QJsonObject helloMessage(const ProfileFields& profile, const HelloIdentity& identity)
{
    QJsonObject hello = profileMessage(profile);
    hello.insert(QStringLiteral("t"), QStringLiteral("hello"));
    hello.insert(QStringLiteral("proto"), 2);
    hello.insert(QStringLiteral("private_lobbies"), true);
    hello.insert(QStringLiteral("version"), QLatin1String(kLauncherVersion));
    hello.insert(QStringLiteral("client_id"), identity.clientId);
    hello.insert(QStringLiteral("machine"), identity.machine);
    hello.insert(QStringLiteral("build"), identity.build);
    hello.insert(QStringLiteral("edition"), QStringLiteral("kq"));
    hello.insert(QStringLiteral("tz_region"), identity.tzRegion);
    hello.insert(QStringLiteral("relay"), 2);
    return hello;
}

} // namespace kq
