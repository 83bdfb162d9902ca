// SPDX-License-Identifier: MIT
#include "mapping_files.h"

#include "mapping.h"

#include <QDir>
#include <QSaveFile>
#include <QSettings>

namespace kq {

namespace {
// Instance 1, and any instance below 2, gets no suffix; instance 2 gives "_2". So only instances
// from 2 up have their own file names.
QString instanceSuffix(int instance)
{
    return instance >= 2 ? QStringLiteral("_%1").arg(instance) : QString();
}

bool writeText(const QString& path, const QByteArray& text)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit. The game never
    // reads a half-written file, and a failed open or commit returns false with the old file left
    // in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    return file.commit();
}

QByteArray line(const QString& text)
{
    // UTF-8 with a bare '\n' line end for every line of the file.
    return text.toUtf8() + '\n';
}
} // namespace

QString joystickIniName(int instance)
{
    return QStringLiteral("controls_mmjoystick%1.ini").arg(instanceSuffix(instance));
}

QString offlineJoystickIniName(int player, int instance)
{
    return QStringLiteral("controls_mmjoystick_offline_p%1%2.ini").arg(player).arg(instanceSuffix(instance));
}

QByteArray joystickIniText(const SettingsStore& store)
{
    QByteArray text = line(QStringLiteral("; written by the launcher (Settings -> CONTROLLER)"));
    // mm_device defaults to 1. A stored value that is not a number becomes 0 through toInt.
    text += line(QStringLiteral("Device = %1").arg(store.value(QStringLiteral("mm_device"), 1).toInt()));
    for (const StickField& field : stickFields()) {
        const QString name = QLatin1String(field.name);
        // The stored input text is written verbatim after "name = ". An unset field gets its
        // default, such as "Button 1" for X.
        const QString input =
            store.value(QStringLiteral("mm_") + name, QLatin1String(field.defaultInput)).toString();
        text += line(QStringLiteral("%1 = %2").arg(name, input));
    }
    // These stick and Guide lines cannot be configured. Every online file ends with them after the
    // 16 fields.
    for (const char* fixed : {"Guide = Button 13", "Left Stick Left = X-", "Left Stick Right = X+",
                              "Left Stick Down = Y+", "Left Stick Up = Y-", "Right Stick Left = Z-",
                              "Right Stick Right = Z+", "Right Stick Down = R+", "Right Stick Up = R-"})
        text += line(QLatin1String(fixed));
    return text;
}

QByteArray offlineJoystickIniText(const SettingsStore& store, int player, int slot)
{
    // The same "offline/pN/" prefix that padMapText is given for the offline pad maps.
    const QString group = QStringLiteral("offline/p%1/").arg(player);
    QByteArray text =
        line(QStringLiteral("; written by the launcher (OFFLINE -> BUTTON MAPPING, player %1)").arg(player));
    // The slot is 0-based and the Device line is 1-based: slot 0 gives "Device = 1".
    text += line(QStringLiteral("Device = %1").arg(slot + 1));
    // This list has its own order (Start and Back follow Right) and its own default. Every unset
    // input becomes "Button 32", not the stickFields default.
    for (const char* name : {"Up", "Down", "Left", "Right", "Start", "Back", "X", "Y", "A", "B", "LB", "RB",
                             "LT", "RT", "LS", "RS"}) {
        const QString input =
            store.value(group + QStringLiteral("mm_") + QLatin1String(name), QStringLiteral("Button 32"))
                .toString();
        text += line(QStringLiteral("%1 = %2").arg(QLatin1String(name), input));
    }
    // Only the left stick is written here, and Guide also gets "Button 32".
    for (const char* fixed : {"Guide = Button 32", "Left Stick Left = X-", "Left Stick Right = X+",
                              "Left Stick Down = Y+", "Left Stick Up = Y-"})
        text += line(QLatin1String(fixed));
    return text;
}

QString writeJoystickIni(const QString& root, int instance, const SettingsStore& store)
{
    const QString path = QDir(root).filePath(joystickIniName(instance));
    // The empty result on failure makes inputArguments leave out the config argument.
    return writeText(path, joystickIniText(store)) ? path : QString();
}

QStringList inputArguments(const QString& root, int instance, const SettingsStore& store)
{
    const QString backend = padBackend(store);
    // The back end argument always comes first and is present for both back ends.
    QStringList args{QStringLiteral("--input_backend=") + backend};
    if (backend == QLatin1String("mmjoystick")) {
        // The file is rewritten on every call, so each start passes the current settings.
        const QString path = writeJoystickIni(root, instance, store);
        if (!path.isEmpty())
            args << QStringLiteral("--mmjoystick_config=") + QDir::toNativeSeparators(path);
    }
    return args;
}

QStringList offlineInputArguments(const QString& root, int instance, const SettingsStore& store,
                                  QProcessEnvironment& environment)
{
    QStringList args;
    int keyboardPlayer = -1;
    // Each player's "device" setting is "xi:N", "mm:N", "kb", or anything else, which falls
    // through to "none".
    for (int player = 1; player <= 2; ++player) {
        const QString group = QStringLiteral("offline/p%1/").arg(player);
        const QString device = store.value(group + QStringLiteral("device")).toString();
        bool ok = false;
        if (device.startsWith(QLatin1String("xi:"))) {
            // The stored user is 0-based and the game's is 1-based: "xi:0" gives "--input_p1=xi1".
            // Text after "xi:" that is not a number falls to the "none" branch.
            const int user = device.mid(3).toInt(&ok);
            if (ok) {
                args << QStringLiteral("--input_p%1=xi%2").arg(player).arg(user + 1);
                continue;
            }
        } else if (device.startsWith(QLatin1String("mm:"))) {
            const int slot = device.mid(3).toInt(&ok);
            if (ok) {
                // The game numbers joystick players by seat, not by device slot.
                args << QStringLiteral("--input_p%1=mm%1").arg(player);
                const QString path = QDir(root).filePath(offlineJoystickIniName(player, instance));
                if (writeText(path, offlineJoystickIniText(store, player, slot))) {
                    // Player 1 uses "--mmjoystick_config=" and player 2 uses
                    // "--mmjoystick_config2=". When the file cannot be written, only the config
                    // argument is missing.
                    args << QStringLiteral("--mmjoystick_config%1=%2")
                                .arg(player == 1 ? QString() : QStringLiteral("2"),
                                     QDir::toNativeSeparators(path));
                }
                continue;
            }
        }
        // Reached for "kb", an empty or unknown device, or a number that does not parse. The
        // keyboard seat also gets "none" here and is served through the environment instead.
        args << QStringLiteral("--input_p%1=none").arg(player);
        if (device == QLatin1String("kb")) {
            // keyboardPlayer is 0-based. When both seats are "kb", the later loop pass wins, so
            // player 2's seat and keymap are used.
            keyboardPlayer = player - 1;
            environment.insert(QStringLiteral("KQ_NET_KEYS"), QStringLiteral("3"));
            environment.insert(QStringLiteral("KQ_KEYMAP"),
                               store.value(group + QStringLiteral("keymap")).toString());
        }
    }
    // Both pad maps are set on every call, even for seats without a controller.
    environment.insert(QStringLiteral("KQ_PAD_MAP"), padMapText(store, QStringLiteral("offline/p1/")));
    environment.insert(QStringLiteral("KQ_PAD_MAP2"), padMapText(store, QStringLiteral("offline/p2/")));
    environment.insert(QStringLiteral("KQ_OFFLINE_KB"), QString::number(keyboardPlayer));
    // "0" is set only when no seat uses the keyboard. Otherwise the "3" set in the loop stays.
    if (keyboardPlayer < 0)
        environment.insert(QStringLiteral("KQ_NET_KEYS"), QStringLiteral("0"));
    return args;
}

void swapOfflinePlayers(const SettingsStore& store)
{
    // One settings object serves every read, removal and write, and sync at the end writes them
    // out together.
    auto settings = store.open();
    auto readGroup = [&settings](const QString& group) {
        QList<QPair<QString, QVariant>> values;
        settings->beginGroup(group);
        for (const QString& key : settings->allKeys())
            values.append({key, settings->value(key)});
        settings->endGroup();
        return values;
    };
    // Both groups are read completely before either is changed. Writing player 1's values first
    // would overwrite player 2's before they were read.
    const auto p1 = readGroup(QStringLiteral("offline/p1"));
    const auto p2 = readGroup(QStringLiteral("offline/p2"));
    // Removing both groups first means a key only one player had does not stay behind under its
    // old seat.
    settings->remove(QStringLiteral("offline/p1"));
    settings->remove(QStringLiteral("offline/p2"));
    for (const auto& [key, value] : p1)
        settings->setValue(QStringLiteral("offline/p2/") + key, value);
    for (const auto& [key, value] : p2)
        settings->setValue(QStringLiteral("offline/p1/") + key, value);
    settings->sync();
}

} // namespace kq
