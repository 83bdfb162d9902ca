// SPDX-License-Identifier: MIT
#include "file_modes.h"

#include "secrets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kq::server {

namespace {
/// A secret shorter than this is refused.
constexpr qsizetype kMinSecretBytes = 32;

QString systemError()
{
    // Reads errno as the failed system call left it, so it must be called before anything else
    // that may change errno.
    return QString::fromLocal8Bit(std::strerror(errno));
}
} // namespace

bool makePrivate(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info
    {
    };
    // stat and chmod follow symbolic links, so a link would have its target changed;
    // preparePrivateFolder skips links for this reason.
    if (::stat(native.constData(), &info) != 0)
        return false;
    // Folders need the search bit, hence 0700 against 0600 for files. The comparison covers all
    // 07777 bits, so a setuid, setgid or sticky bit also triggers the chmod.
    const mode_t mode = S_ISDIR(info.st_mode) ? 0700 : 0600;
    if ((info.st_mode & 07777) == mode)
        return true;
    return ::chmod(native.constData(), mode) == 0;
}

bool preparePrivateFolder(const QString& path, QString* error)
{
    // mkpath also succeeds when the folder exists, in which case the folder is only tightened.
    if (!QDir().mkpath(path) || !makePrivate(path)) {
        if (error)
            *error = QStringLiteral("cannot create the data folder %1").arg(path);
        return false;
    }
    // What an older version left readable by others inside it.
    const QDir dir(path);
    // Only direct entries are handled, not deeper levels, and a failure on one of them does not
    // fail the call.
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!entry.isSymLink())
            makePrivate(entry.filePath());
    }
    return true;
}

bool createPrivateFile(const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    // Without O_TRUNC an existing file keeps its contents. The 0600 given to open is reduced by
    // the umask and ignored for an existing file, so fchmod sets the mode explicitly.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2").arg(path, systemError());
        return false;
    }
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!ok && error)
        *error = QStringLiteral("cannot restrict %1: %2").arg(path, systemError());
    return ok;
}

std::optional<QByteArray> loadCodeSecret(const QString& file, const QString& dataDir, QString* error)
{
    // Fills the error text when one is wanted and yields nullopt.
    auto fail = [&](const QString& text) -> std::optional<QByteArray> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    QString path = file;
    if (path.isEmpty()) {
        // Neither a file nor a data folder: the key lives in this process only, so codes keyed
        // with it cannot be checked after a restart.
        if (dataDir.isEmpty())
            return randomKey();
        path = QDir(dataDir).filePath(QStringLiteral("code_secret"));
        if (!QFileInfo::exists(path)) {
            // Made with O_EXCL: two servers starting on one folder agree on the first one's.
            const QByteArray native = QFile::encodeName(path);
            const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                // The key is stored as hex text, so the file is plain text; the read below uses
                // that text as the secret without decoding it.
                const QByteArray secret = randomKey().toHex();
                const bool written = ::write(fd, secret.constData(), static_cast<size_t>(secret.size())) ==
                                     static_cast<ssize_t>(secret.size());
                const bool synced = ::fsync(fd) == 0;
                ::close(fd);
                // A short write or failed fsync removes the file, so a later start creates it anew
                // instead of reading a cut-off secret.
                if (!written || !synced) {
                    QFile::remove(path);
                    return fail(QStringLiteral("cannot write the code secret %1").arg(path));
                }
            } else if (errno != EEXIST) {
                // EEXIST means another process made the file between the exists check and open;
                // its secret is read below like any existing file.
                return fail(QStringLiteral("cannot create the code secret %1: %2").arg(path, systemError()));
            }
        }
        // The result is not checked: an existing file whose mode cannot be changed is still read.
        makePrivate(path);
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the code secret %1").arg(path));
    // Trimmed so that surrounding whitespace such as a final newline is not part of the secret;
    // the length check counts bytes after trimming.
    const QByteArray secret = in.readAll().trimmed();
    if (secret.size() < kMinSecretBytes)
        return fail(
            QStringLiteral("the code secret %1 is shorter than %2 bytes").arg(path).arg(kMinSecretBytes));
    return secret;
}

} // namespace kq::server
