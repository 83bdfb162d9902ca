// SPDX-License-Identifier: MIT
#include "archive_extract.h"

#include "platform/late_library.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <sys/stat.h>

namespace kq {

namespace {

/// libarchive, opened when the first update is unpacked: the launcher starts without it.
#define KQ_ARCHIVE_FUNCTIONS(X) \
    X(archive_entry_copy_pathname) \
    X(archive_entry_filetype) \
    X(archive_entry_hardlink) \
    X(archive_entry_hardlink_utf8) \
    X(archive_entry_pathname) \
    X(archive_entry_pathname_utf8) \
    X(archive_entry_pathname_w) \
    X(archive_entry_perm) \
    X(archive_entry_set_hardlink_utf8) \
    X(archive_entry_set_perm) \
    X(archive_entry_size) \
    X(archive_entry_symlink) \
    X(archive_entry_symlink_utf8) \
    X(archive_error_string) \
    X(archive_read_data_block) \
    X(archive_read_free) \
    X(archive_read_new) \
    X(archive_read_next_header) \
    X(archive_read_open_filename) \
    X(archive_read_support_filter_all) \
    X(archive_read_support_format_all) \
    X(archive_write_close) \
    X(archive_write_data_block) \
    X(archive_write_disk_new) \
    X(archive_write_disk_set_options) \
    X(archive_write_finish_entry) \
    X(archive_write_free) \
    X(archive_write_header)

// Each libarchive function in the list becomes a member called through `la->`; bindArchive fills
// the members when the table opens the library.
struct ArchiveLib
{
    KQ_ARCHIVE_FUNCTIONS(KQ_LATE_FUNCTION)
};
KQ_LATE_BINDER(bindArchive, ArchiveLib, KQ_ARCHIVE_FUNCTIONS)

platform::LateTable<ArchiveLib>& archiveLib()
{
    // As a function-local static, the table is built on the first call and reused for the rest of
    // the process; get() gives null when loading failed, and error() tells why.
    static platform::LateTable<ArchiveLib> table({KQ_LIBARCHIVE_SONAME}, bindArchive);
    return table;
}

// The deleters carry the table because freeing must go through the bound pointers as well.
struct ReaderDeleter
{
    const ArchiveLib* la;
    void operator()(archive* a) const { la->archive_read_free(a); }
};
struct WriterDeleter
{
    const ArchiveLib* la;
    void operator()(archive* a) const { la->archive_write_free(a); }
};

// The wide name is tried first, then UTF-8, then the raw bytes in the local encoding. An entry
// with no name yields an empty string, which unsafeEntryPath refuses as "empty path".
QString entryPathOf(const ArchiveLib* la, archive_entry* entry)
{
    if (const wchar_t* wide = la->archive_entry_pathname_w(entry))
        return QString::fromWCharArray(wide);
    if (const char* utf8 = la->archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    const char* raw = la->archive_entry_pathname(entry);
    return raw ? QString::fromLocal8Bit(raw) : QString();
}

QString linkTargetOf(const char* utf8, const char* raw)
{
    if (utf8)
        return QString::fromUtf8(utf8);
    return raw ? QString::fromLocal8Bit(raw) : QString();
}

/// The path's steps after normalising separators; nullopt-like empty list for "." paths.
QStringList stepsOf(const QString& path)
{
    // For example, "a\\.\\b/" gives ["a","b"], while "./" and "." give an empty list.
    QString normal = path;
    normal.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList steps = normal.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    steps.removeAll(QStringLiteral("."));
    return steps;
}

} // namespace

QString unsafeEntryPath(const QString& path)
{
    // The checks run in order and the first match names the reason. "C:x" is a drive path, and
    // "a/../b" is refused for "..", even though it would resolve inside. "./." passes the earlier
    // checks and is refused as empty.
    QString normal = path;
    normal.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (normal.isEmpty())
        return QStringLiteral("empty path");
    if (normal.startsWith(QLatin1Char('/')))
        return QStringLiteral("absolute path");
    if (normal.size() >= 2 && normal.at(1) == QLatin1Char(':'))
        return QStringLiteral("drive path");
    if (normal.contains(QChar(0)))
        return QStringLiteral("NUL in path");
    const QStringList steps = normal.split(QLatin1Char('/'));
    for (const QString& step : steps) {
        if (step == QLatin1String(".."))
            return QStringLiteral("\"..\" in path");
    }
    if (stepsOf(normal).isEmpty())
        return QStringLiteral("empty path");
    return {};
}

bool linkStaysInside(const QString& entryPath, const QString& linkTarget)
{
    // A target that is empty, absolute or has a drive letter is refused before any walking.
    QString target = linkTarget;
    target.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')) ||
        (target.size() >= 2 && target.at(1) == QLatin1Char(':')))
        return false;
    // Walk from the link's own folder; a step above the target folder leaves it.
    QStringList where = stepsOf(entryPath);
    if (!where.isEmpty())
        where.removeLast();
    for (const QString& step : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("."))
            continue;
        if (step == QLatin1String("..")) {
            if (where.isEmpty())
                return false;
            where.removeLast();
        } else {
            where.append(step);
        }
    }
    // Only stepping above the root counts: a target that goes up and then down again is accepted.
    return true;
}

ExtractResult extractArchive(const QString& archivePath, const QString& targetDir)
{
    ExtractResult result;
    const ArchiveLib* la = archiveLib().get();
    // Without libarchive nothing is written, and detail carries the loader's message.
    if (!la) {
        result.detail =
            QStringLiteral("cannot unpack archives: %1").arg(QString::fromStdString(archiveLib().error()));
        return result;
    }
    // The unique_ptrs free the reader and the writer on every return below, including early
    // refusals.
    std::unique_ptr<archive, ReaderDeleter> reader(la->archive_read_new(), ReaderDeleter{la});
    la->archive_read_support_format_all(reader.get());
    la->archive_read_support_filter_all(reader.get());
    std::unique_ptr<archive, WriterDeleter> writer(la->archive_write_disk_new(), WriterDeleter{la});
    // Belt and braces beside the checks below: never write through a link, never "..".
    la->archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    // The archive is read in blocks of 64 KiB.
    const QByteArray file = QFile::encodeName(archivePath);
    if (la->archive_read_open_filename(reader.get(), file.constData(), 64 * 1024) != ARCHIVE_OK) {
        result.detail = QStringLiteral("cannot open the archive: %1").arg(QString::fromUtf8(la->archive_error_string(reader.get())));
        return result;
    }
    // An absolute base makes every destination built below independent of the current directory.
    const QString base = QDir(targetDir).absolutePath();
    archive_entry* entry = nullptr;
    for (;;) {
        const int next = la->archive_read_next_header(reader.get(), &entry);
        if (next == ARCHIVE_EOF)
            break;
        // ARCHIVE_WARN counts as a readable header; any other code stops the whole extraction, and
        // the entries written so far remain.
        if (next != ARCHIVE_OK && next != ARCHIVE_WARN) {
            result.detail = QStringLiteral("damaged archive: %1").arg(QString::fromUtf8(la->archive_error_string(reader.get())));
            return result;
        }
        const QString path = entryPathOf(la, entry);
        // The first refused entry ends the extraction; earlier entries stay on disk, as the header
        // comment says.
        if (const QString unsafe = unsafeEntryPath(path); !unsafe.isEmpty()) {
            result.detail = QStringLiteral("refused entry \"%1\": %2").arg(path, unsafe);
            return result;
        }
        const mode_t type = la->archive_entry_filetype(entry);
        // The hard-link test comes before the file-type test, so a hard-link entry is handled here
        // whatever type it reports. Its target names an earlier entry; it must pass the same path
        // rule and is then rewritten to an absolute path under base.
        if (const char* hard = la->archive_entry_hardlink(entry)) {
            const QString target = linkTargetOf(la->archive_entry_hardlink_utf8(entry), hard);
            if (!unsafeEntryPath(target).isEmpty()) {
                result.detail = QStringLiteral("refused link \"%1\" -> \"%2\"").arg(path, target);
                return result;
            }
            la->archive_entry_set_hardlink_utf8(entry, QFile::encodeName(base + QLatin1Char('/') + stepsOf(target).join(QLatin1Char('/'))).constData());
        } else if (type == AE_IFLNK) {
            // A symbolic link keeps its relative target as written; it is only checked, never
            // rewritten.
            const QString target = linkTargetOf(la->archive_entry_symlink_utf8(entry), la->archive_entry_symlink(entry));
            if (!linkStaysInside(path, target)) {
                result.detail = QStringLiteral("refused link \"%1\" -> \"%2\"").arg(path, target);
                return result;
            }
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            // Devices, fifos, sockets and any other type end the extraction.
            result.detail = QStringLiteral("refused entry \"%1\": not a file, folder or link").arg(path);
            return result;
        }
        // Plain permissions only: no set-id or sticky bits from an archive; owners stay ours.
        la->archive_entry_set_perm(entry, la->archive_entry_perm(entry) & 0777);
        // Rewriting the name to an absolute path under base makes the disk writer place the entry
        // in targetDir rather than the current directory.
        const QString destination = base + QLatin1Char('/') + stepsOf(path).join(QLatin1Char('/'));
        la->archive_entry_copy_pathname(entry, QFile::encodeName(destination).constData());
        // Results of ARCHIVE_WARN or better continue; only lower codes stop the extraction.
        if (la->archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            result.detail = QStringLiteral("cannot write \"%1\": %2").arg(path, QString::fromUtf8(la->archive_error_string(writer.get())));
            return result;
        }
        // Only regular files with a positive size carry data; folders, links and empty files go
        // straight to finish_entry.
        if (la->archive_entry_size(entry) > 0 && type == AE_IFREG) {
            const void* buffer = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                // Each block comes with its offset, and the writer is given the same offset, so
                // gaps between blocks keep their place.
                const int read = la->archive_read_data_block(reader.get(), &buffer, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read < ARCHIVE_WARN) {
                    result.detail = QStringLiteral("damaged entry \"%1\": %2").arg(path, QString::fromUtf8(la->archive_error_string(reader.get())));
                    return result;
                }
                if (la->archive_write_data_block(writer.get(), buffer, size, offset) < ARCHIVE_WARN) {
                    result.detail = QStringLiteral("cannot write \"%1\": %2").arg(path, QString::fromUtf8(la->archive_error_string(writer.get())));
                    return result;
                }
            }
        }
        if (la->archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            result.detail = QStringLiteral("cannot finish \"%1\": %2").arg(path, QString::fromUtf8(la->archive_error_string(writer.get())));
            return result;
        }
        // The count includes folders and links as well as files.
        ++result.entries;
    }
    // Closing can still fail after every entry has finished; such a failure leaves ok false.
    if (la->archive_write_close(writer.get()) != ARCHIVE_OK) {
        result.detail = QStringLiteral("cannot finish writing: %1").arg(QString::fromUtf8(la->archive_error_string(writer.get())));
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace kq
