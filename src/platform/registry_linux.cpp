// SPDX-License-Identifier: MIT
// Registry stand-in: one INI file per hive under the user's configuration folder, the key
// path becoming the group ("Software/KQDudazeDezava/Launchers").
#include "platform.h"

#include <QSettings>

namespace kq::platform {

namespace {
struct Location
{
    QString file;
    QString group;
};

Location locate(const std::string& keyPath)
{
    QString path = QString::fromStdString(keyPath);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    const QString hive = slash < 0 ? path : path.left(slash);
    const QString group = slash < 0 ? QString() : path.mid(slash + 1);
    // Not QStandardPaths: without "HOME" it would name "/.config".
    const QString base = QString::fromStdString(userConfigFolder());
    if (base.isEmpty())
        return {};
    return {base + QStringLiteral("/torvak-registry/") + hive + QStringLiteral(".ini"), group};
}
} // namespace

bool setUserRegistryValue(const std::string& keyPath, const std::string& name, const std::string& value)
{
    const Location where = locate(keyPath);
    if (where.file.isEmpty())
        return false;
    QSettings store(where.file, QSettings::IniFormat);
    store.beginGroup(where.group);
    // The file is rewritten (and flushed to disk) only when the value changes.
    const QString text = QString::fromStdString(value);
    if (const QVariant stored = store.value(QString::fromStdString(name)); stored.isValid() && stored.toString() == text)
        return true;
    store.setValue(QString::fromStdString(name), text);
    store.endGroup();
    store.sync();
    return store.status() == QSettings::NoError;
}

std::optional<std::string> userRegistryValue(const std::string& keyPath, const std::string& name)
{
    const Location where = locate(keyPath);
    if (where.file.isEmpty())
        return std::nullopt;
    QSettings store(where.file, QSettings::IniFormat);
    store.beginGroup(where.group);
    const QVariant value = store.value(QString::fromStdString(name));
    if (!value.isValid())
        return std::nullopt;
    return value.toString().toStdString();
}

} // namespace kq::platform
