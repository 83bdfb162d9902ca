// SPDX-License-Identifier: MIT
#include "settings_store.h"

#include "installation.h"
#include "instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kq {

namespace {
// The writer replaces the file through a temporary that keeps the existing file's mode, so it
// is enough to create the file with owner-only permissions and tighten an older one.
void ensurePrivateFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    struct stat info{};
    if (::stat(native.constData(), &info) == 0 && (info.st_mode & 077) != 0)
        ::chmod(native.constData(), info.st_mode & 0700);
}
} // namespace

SettingsStore SettingsStore::forInstance(int instance)
{
    return SettingsStore(rootPath(settingsFileName(instance)));
}

std::unique_ptr<QSettings> SettingsStore::open() const
{
    ensurePrivateFile(m_path);
    return std::make_unique<QSettings>(m_path, QSettings::IniFormat);
}

QVariant SettingsStore::value(const QString& key, const QVariant& fallback) const
{
    if (!QFileInfo::exists(m_path))
        return fallback;
    QSettings store(m_path, QSettings::IniFormat);
    return store.value(key, fallback);
}

bool SettingsStore::contains(const QString& key) const
{
    if (!QFileInfo::exists(m_path))
        return false;
    QSettings store(m_path, QSettings::IniFormat);
    return store.contains(key);
}

bool SettingsStore::setValue(const QString& key, const QVariant& value) const
{
    auto store = open();
    store->setValue(key, value);
    store->sync();
    return store->status() == QSettings::NoError;
}

void SettingsStore::remove(const QString& key) const
{
    if (!QFileInfo::exists(m_path))
        return;
    auto store = open();
    store->remove(key);
    store->sync();
}

} // namespace kq
