// SPDX-License-Identifier: MIT
// The controls the game receives at each start: which physical input is which controller
// button, which game action each controller button performs, and the keyboard layout. Key
// values are Windows virtual-key codes wherever they are stored or handed to the game.
#pragma once

#include "core/settings_store.h"

#include <QList>
#include <QString>

namespace kq {

/// Game actions: bits of the game's pad word (the XInput button positions).
namespace pad {
inline constexpr int Up = 0x1, Down = 0x2, Left = 0x4, Right = 0x8, Start = 0x10, Back = 0x20;
inline constexpr int Kick1 = 0x1000, Kick2 = 0x2000, Punch1 = 0x4000, Punch2 = 0x8000;
} // namespace pad

struct StickField
{
    const char* name;
    const char* caption;
    const char* defaultInput; ///< "Button n", "POV Up" ..., or an axis direction such as "Z+"
};
/// The 16 joystick fields in the order of "controls_mmjoystick.ini".
const QList<StickField>& stickFields();

struct GameButton
{
    const char* name;
    const char* caption;
};
/// The 12 controller buttons whose game action can be chosen ("pad_" + name).
const QList<GameButton>& gameButtons();

struct ActionChoice
{
    int value; ///< game mask; -1 the game's default
    const char* text;
};
/// The 14 entries of a game-button drop-down, in order.
const QList<ActionChoice>& actionChoices();

struct KeyAction
{
    const char* name;
    const char* caption;
    int mask;
    int defaultKey; ///< virtual key of "kb_" + name; 0 none
};
/// The 17 keyboard actions, in the order of the key map text.
const QList<KeyAction>& keyActions();

struct KeyboardPreset
{
    int value;
    const char* text;
    const char* description;
};
/// Presets in drop-down order: 1, 2, 3, 0.
const QList<KeyboardPreset>& keyboardPresets();

/// The virtual key of an action in the fixed presets 1 ("WASD + UIJK") and 2 ("Arrows +
/// numpad"); 0 when the preset does not bind it.
int presetKey(int preset, const QString& action);

/// "sdl" for exactly "sdl", otherwise "mmjoystick".
QString padBackendFrom(const QString& stored);
QString padBackend(const SettingsStore& store);

/// "A=c000,B=0": each game button whose setting under prefix + "pad_" + name is 0 or more.
/// prefix is "" for the online controls and "offline/p1/" for an offline player.
QString padMapText(const SettingsStore& store, const QString& prefix = QString());

/// "57:1,53:2,...": virtual key and mask of each key action whose "kb_" value is not 0.
QString keyMapText(const SettingsStore& store);

} // namespace kq
