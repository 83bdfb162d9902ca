// SPDX-License-Identifier: MIT
// Writes small archives with chosen entries for the extraction and installation tests.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

namespace kqtest {

struct Entry
{
    // Directories, symlinks, FIFOs and hard links carry no data; only File entries write the bytes
    // in data.
    enum Kind { File, Dir, Symlink, Hardlink, Fifo };
    Entry() = default;
    Entry(QString p, QByteArray d = {}, int m = 0644, Kind k = File, QString l = {})
        : path(std::move(p)), data(std::move(d)), mode(m), kind(k), link(std::move(l))
    {
    }
    QString path;
    QByteArray data;
    int mode = 0644;
    Kind kind = File;
    // Used only by Symlink and Hardlink; it is stored as given, so a relative target is kept
    // relative.
    QString link; ///< target of a link
};

/// Writes the entries as a zip (or a tar when `tar` is set); false when libarchive refused.
inline bool writeArchive(const QString& path, const QList<Entry>& entries, bool tar = false)
{
    archive* a = archive_write_new();
    if (tar)
        archive_write_set_format_pax_restricted(a);
    else
        archive_write_set_format_zip(a);
    // The archive's own file name is passed in the local 8-bit encoding, while entry names below
    // are stored as UTF-8.
    if (archive_write_open_filename(a, path.toLocal8Bit().constData()) != ARCHIVE_OK) {
        archive_write_free(a);
        return false;
    }
    bool ok = true;
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        // The path is stored exactly as given, so paths with "..", absolute paths or drive letters
        // can be written to test the extractor's refusals.
        archive_entry_set_pathname(entry, e.path.toUtf8().constData());
        switch (e.kind) {
        case Entry::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, e.data.size());
            break;
        case Entry::Dir:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case Entry::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.link.toUtf8().constData());
            break;
        case Entry::Hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.link.toUtf8().constData());
            // A hard link entry is a regular file with size zero that points at an earlier name,
            // so no data follows its header.
            archive_entry_set_size(entry, 0);
            break;
        case Entry::Fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        }
        archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
        // Once one header fails, ok stays false and no further data is written, but the loop still
        // frees each entry.
        ok = ok && archive_write_header(a, entry) == ARCHIVE_OK;
        // Empty files get a size-zero header and no data call.
        if (e.kind == Entry::File && !e.data.isEmpty())
            ok = ok && archive_write_data(a, e.data.constData(), static_cast<size_t>(e.data.size())) == e.data.size();
        archive_entry_free(entry);
    }
    // Closing comes first in the expression so that it always runs, even after an earlier failure.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

} // namespace kqtest
