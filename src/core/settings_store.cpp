// SPDX-License-Identifier: MIT
#include "settings_store.h"

#include "installation.h"
#include "instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <algorithm>
#include <cstdio>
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

namespace {
/// What one read of a settings file found, and the file it was read from (size, time, inode):
/// reads of an unchanged file are answered from it instead of parsing the file again.
struct Snapshot
{
    qint64 size = -1;
    qint64 mtimeNs = -1;
    quint64 inode = 0;
    quint64 device = 0;
    QHash<QString, QVariant> values;
};

QMutex g_snapshotLock;
QHash<QString, Snapshot>& snapshots()
{
    static QHash<QString, Snapshot> cache;
    return cache;
}

/// The file's values, parsed again only when the file changed. Nothing when it is missing.
std::optional<QHash<QString, QVariant>> currentValues(const QString& path)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    const qint64 mtimeNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    QMutexLocker lock(&g_snapshotLock);
    Snapshot& snap = snapshots()[path];
    if (snap.size != info.st_size || snap.mtimeNs != mtimeNs || snap.inode != info.st_ino ||
        snap.device != info.st_dev) {
        QSettings store(path, QSettings::IniFormat);
        snap.values.clear();
        for (const QString& key : store.allKeys())
            snap.values.insert(key, store.value(key));
        snap.size = info.st_size;
        snap.mtimeNs = mtimeNs;
        snap.inode = info.st_ino;
        snap.device = info.st_dev;
    }
    return snap.values;
}

/// A value the file already holds in the text it would be written as.
bool alreadyStored(const QVariant& current, const QVariant& wanted)
{
    if (!current.isValid() || current.typeId() != QMetaType::QString)
        return false;
    switch (wanted.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return current.toString() == wanted.toString();
    default:
        return false;
    }
}
} // namespace

QVariant SettingsStore::value(const QString& key, const QVariant& fallback) const
{
    const auto values = currentValues(m_path);
    if (!values)
        return fallback;
    return values->value(key, fallback);
}

bool SettingsStore::contains(const QString& key) const
{
    const auto values = currentValues(m_path);
    return values && values->contains(key);
}

bool SettingsStore::setValue(const QString& key, const QVariant& value) const
{
    // The file is written only when the value changes.
    if (const auto values = currentValues(m_path); values && alreadyStored(values->value(key), value))
        return true;
    auto store = open();
    store->setValue(key, value);
    store->sync();
    return store->status() == QSettings::NoError;
}

void SettingsStore::remove(const QString& key) const
{
    // A key the file does not hold (nor a group of that name) leaves the file untouched.
    const auto values = currentValues(m_path);
    if (!values)
        return;
    const QString group = key + QLatin1Char('/');
    if (!values->contains(key) &&
        std::none_of(values->keyBegin(), values->keyEnd(), [&](const QString& k) { return k.startsWith(group); }))
        return;
    auto store = open();
    store->remove(key);
    store->sync();
}

std::optional<SetAsideSettings> setAsideUnusableSettings(const QString& path, const QDateTime& now)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info{};
    // lstat: a link to a device is as unusable as the device, and it is the link that moves.
    if (::lstat(native.constData(), &info) != 0)
        return std::nullopt;
    SetAsideSettings done;
    done.path = path;
    done.regular = S_ISREG(info.st_mode);
    done.size = static_cast<qint64>(info.st_size);
    if (done.regular && done.size <= kSettingsFileLimit)
        return std::nullopt;
    const QString target = path + QStringLiteral(".set-aside-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (::rename(native.constData(), QFile::encodeName(target).constData()) == 0)
        done.keptAs = target;
    return done;
}

QString setAsideText(const SetAsideSettings& done)
{
    const QString what = done.regular
                             ? QStringLiteral("The settings file %1 is %2 MB, far larger than a settings file ever is.")
                                   .arg(QDir::toNativeSeparators(done.path))
                                   .arg(double(done.size) / (1024.0 * 1024.0), 0, 'f', 1)
                             : QStringLiteral("The settings file %1 is not a regular file.")
                                   .arg(QDir::toNativeSeparators(done.path));
    if (done.keptAs.isEmpty()) {
        return what + QStringLiteral(" It could not be moved aside: move or delete it, then start Torvak Online "
                                     "again.");
    }
    return what + QStringLiteral(" It was kept as %1 and the launcher starts with default settings.")
                      .arg(QDir::toNativeSeparators(done.keptAs));
}

} // namespace kq
