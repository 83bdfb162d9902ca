// SPDX-License-Identifier: MIT
#include "mapping.h"

#include <QStringList>

namespace kq {

// The list is a function-local static, built on the first call and kept for the program's life, so
// callers may hold the reference. joystickIniText writes one line per entry in this order, and
// defaultInput is used when no "mm_" + name setting exists.
const QList<StickField>& stickFields()
{
    static const QList<StickField> fields = {
        {"Up", "Up", "POV Up"},
        {"Down", "Down", "POV Down"},
        {"Left", "Left", "POV Left"},
        {"Right", "Right", "POV Right"},
        {"X", "X / Square  (1)", "Button 1"},
        {"Y", "Y / Triangle  (2)", "Button 4"},
        {"A", "A / Cross  (3)", "Button 2"},
        {"B", "B / Circle  (4)", "Button 3"},
        {"LB", "LB / L1", "Button 5"},
        {"RB", "RB / R1", "Button 6"},
        {"LT", "LT / L2", "Button 7"},
        {"RT", "RT / R2", "Button 8"},
        {"Back", "Back / Share", "Button 9"},
        {"Start", "Start / Options", "Button 10"},
        {"LS", "LS / L3", "Button 11"},
        {"RS", "RS / R3", "Button 12"},
    };
    return fields;
}

const QList<GameButton>& gameButtons()
{
    // The names are both the suffix of the "pad_" setting key and the key in the pad map text.
    // "BACK" and "START" are upper case here but "Back" and "Start" in the stick fields, so their
    // setting keys differ.
    static const QList<GameButton> buttons = {
        {"A", "A / Cross"}, {"B", "B / Circle"}, {"X", "X / Square"},      {"Y", "Y / Triangle"},
        {"LB", "LB / L1"},  {"RB", "RB / R1"},   {"LT", "LT / L2"},        {"RT", "RT / R2"},
        {"LS", "LS / L3"},  {"RS", "RS / R3"},   {"BACK", "Back / Share"}, {"START", "Start / Options"},
    };
    return buttons;
}

const QList<ActionChoice>& actionChoices()
{
    // Each value is an OR of pad bits, for example 0xc000 = Punch1 0x4000 | Punch2 0x8000. -1
    // makes padMapText leave the button out, so the game keeps its default. 0 is written as "=0",
    // which explicitly binds nothing.
    static const QList<ActionChoice> choices = {
        {-1, "Default"},
        {0x4000, "1  Left punch"},
        {0x8000, "2  Right punch"},
        {0x1000, "3  Left kick"},
        {0x2000, "4  Right kick"},
        {0xc000, "1+2"},
        {0x3000, "3+4"},
        {0x5000, "1+3"},
        {0xa000, "2+4"},
        {0x9000, "2+3"},
        {0x6000, "1+4"},
        {0xf000, "1+2+3+4"},
        {0x10, "Start"},
        {0, "Nothing"},
    };
    return choices;
}

const QList<KeyAction>& keyActions()
{
    // The defaults 87, 83, 65, 68 and 85, 73, 74, 75 are the letter codes of W S A D and U I J K;
    // 13 is Enter and 8 is Backspace. The combination actions default to 0, so keyMapText leaves
    // them out until they are bound. Their masks match actionChoices.
    static const QList<KeyAction> actions = {
        {"up", "Up", 0x1, 87},
        {"down", "Down", 0x2, 83},
        {"left", "Left", 0x4, 65},
        {"right", "Right", 0x8, 68},
        {"lp", "1  Left punch", 0x4000, 85},
        {"rp", "2  Right punch", 0x8000, 73},
        {"lk", "3  Left kick", 0x1000, 74},
        {"rk", "4  Right kick", 0x2000, 75},
        {"lprp", "1+2", 0xc000, 0},
        {"lkrk", "3+4", 0x3000, 0},
        {"lplk", "1+3", 0x5000, 0},
        {"rprk", "2+4", 0xa000, 0},
        {"rplk", "2+3", 0x9000, 0},
        {"lprk", "1+4", 0x6000, 0},
        {"all", "1+2+3+4", 0xf000, 0},
        {"start", "Start", 0x10, 13},
        {"select", "Select / Back", 0x20, 8},
    };
    return actions;
}

const QList<KeyboardPreset>& keyboardPresets()
{
    // The list order (1, 2, 3, 0) differs from the value order. The value, not the position,
    // identifies a preset.
    static const QList<KeyboardPreset> presets = {
        {1, "WASD + UIJK",
         "Move W A S D  \u00b7  LP U  \u00b7  RP I  \u00b7  LK J  \u00b7  RK K  \u00b7  START Enter  \u00b7  "
         "SELECT "
         "Backspace"},
        {2, "Arrows + numpad",
         "Move arrows  \u00b7  LP Num 4  \u00b7  RP Num 5  \u00b7  LK Num 1  \u00b7  RK Num 2  \u00b7  START "
         "Num +  "
         "\u00b7  SELECT Num -"},
        {3, "Custom", "Your own keys below: click a field, then press the key."},
        {0, "Off", "Controller only"},
    };
    return presets;
}

int presetKey(int preset, const QString& action)
{
    // One action's key under preset 1 (wasd) and under preset 2 (arrows).
    struct Binding
    {
        const char* action;
        int wasd;
        int arrows;
    };
    // Arrows 37..40; numeric keypad 1, 2, 4, 5 are 0x61, 0x62, 0x64, 0x65; Num + 0x6B, Num - 0x6D.
    static const Binding bindings[] = {
        {"up", 87, 38},   {"down", 83, 40}, {"left", 65, 37}, {"right", 68, 39},   {"lp", 85, 0x64},
        {"rp", 73, 0x65}, {"lk", 74, 0x61}, {"rk", 75, 0x62}, {"start", 13, 0x6B}, {"select", 8, 0x6D},
    };
    // Linear search over ten entries. The combination actions are not listed and fall through to
    // 0. Example: presetKey(2, "lp") gives 0x64 (Num 4), and presetKey(1, "lp") gives 85, the same
    // as the keyActions default.
    for (const Binding& b : bindings) {
        if (action == QLatin1String(b.action))
            return preset == 1 ? b.wasd : preset == 2 ? b.arrows : 0;
    }
    // An unknown action gives 0. A preset other than 1 or 2 also gives 0 when the action is found,
    // so Custom and Off are never answered here.
    return 0;
}

QString padBackendFrom(const QString& stored)
{
    // The comparison is case-sensitive: "SDL", an empty string or any other text selects
    // "mmjoystick".
    return stored == QLatin1String("sdl") ? QStringLiteral("sdl") : QStringLiteral("mmjoystick");
}

QString padBackend(const SettingsStore& store)
{
    // The default passed to value only matters when the key is missing. padBackendFrom normalises
    // whatever is stored.
    return padBackendFrom(
        store.value(QStringLiteral("pad_backend"), QStringLiteral("mmjoystick")).toString());
}

namespace {
// toInt gives 0 with ok false for text that is not a number. Checking ok returns the fallback
// instead of treating the value as 0.
int intSetting(const SettingsStore& store, const QString& key, int fallback)
{
    bool ok = false;
    const int value = store.value(key, fallback).toInt(&ok);
    return ok ? value : fallback;
}
} // namespace

QString padMapText(const SettingsStore& store, const QString& prefix)
{
    QStringList parts;
    for (const GameButton& button : gameButtons()) {
        const QString name = QLatin1String(button.name);
        // A missing or non-numeric setting gives -1, so the button is skipped and the game keeps
        // its default.
        const int value = intSetting(store, prefix + QStringLiteral("pad_") + name, -1);
        // 0 is kept because it means "Nothing", and any negative value is dropped. The value is
        // written as lowercase hex without a prefix: 0xc000 gives "A=c000".
        if (value >= 0)
            parts << QStringLiteral("%1=%2").arg(name, QString::number(value, 16));
    }
    return parts.join(QLatin1Char(','));
}

QString keyMapText(const SettingsStore& store)
{
    QStringList parts;
    for (const KeyAction& action : keyActions()) {
        // An action with no setting uses its default key, so the unset movement and punch keys
        // still appear in the map.
        const int vk =
            intSetting(store, QStringLiteral("kb_") + QLatin1String(action.name), action.defaultKey);
        // Example: "up" with default 87 and mask 0x1 becomes "57:1". Storing 0 for an action
        // removes it from the map.
        if (vk != 0)
            parts << QStringLiteral("%1:%2").arg(QString::number(vk, 16), QString::number(action.mask, 16));
    }
    return parts.join(QLatin1Char(','));
}

} // namespace kq
