// SPDX-License-Identifier: MIT
// The player's profile as the server sees it ("profile") and the greeting that extends it
// ("hello"). The fields themselves are the catalogue's records (msg::ProfileFields, msg::Hello);
// this is where the launcher fills them in.
#pragma once

#include "net/lobby/messages_session.h"

#include <QString>

namespace kq {

struct LauncherSettings;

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
msg::ProfileFields profileFieldsFrom(const LauncherSettings& settings, bool wifi, bool voiceOn);

/// The profile part a link without a profile source greets with: the settings' default fighter.
msg::ProfileFields defaultProfileFields();

/// The greeting: the profile part with this installation's identity; "proto", "private_lobbies",
/// "version", "edition" and "relay" are the record's constants.
msg::Hello helloMessage(const msg::ProfileFields& profile, const HelloIdentity& identity);

} // namespace kq
