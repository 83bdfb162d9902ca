// SPDX-License-Identifier: MIT
// The player's profile as the server sees it ("profile") and the greeting that extends it
// ("hello").
#pragma once

#include <QJsonObject>
#include <QString>

namespace kq {

struct LauncherSettings;

/// The profile part shared by "profile" and "hello".
struct ProfileFields
{
    int charIndex = 16;
    int costume = 0;
    QString custom; ///< the look used with that fighter and costume, empty when none
    int side = 0;
    QString region;
    bool regionLock = false;
    bool strict = false;
    bool wifi = false;
    bool noWifi = false;
    bool voice = false;
};

/// What the greeting says about this installation beyond the profile.
struct HelloIdentity
{
    QString clientId;
    QString machine;
    QString build; ///< game build fingerprint, empty while there is no built game
    QString tzRegion;
};

/// The costume the player chose for a fighter: fighters 11 and 12 have one costume, the others
/// take their "costumes" entry (default 0).
int chosenCostume(const LauncherSettings& settings, int fighter);

/// The look in use for a fighter and costume: empty when switched off ("custom_looks_off"),
/// else the "custom_looks" entry under "%1_%2".
QString activeLook(const LauncherSettings& settings, int fighter, int costume);

/// The profile part from the loaded settings; Wi-Fi and voice come from their own owners.
ProfileFields profileFieldsFrom(const LauncherSettings& settings, bool wifi, bool voiceOn);

/// {"t":"profile", "char", "costume", "custom", "side", "region", "region_lock", "strict",
/// "wifi", "no_wifi", "voice"}
QJsonObject profileMessage(const ProfileFields& profile);

/// The profile message with "t" "hello" and "proto" 2, "private_lobbies" true, "version" "3.4.0",
/// "client_id", "machine", "build", "edition" "kq", "tz_region" and "relay" 2 added.
QJsonObject helloMessage(const ProfileFields& profile, const HelloIdentity& identity);

} // namespace kq
