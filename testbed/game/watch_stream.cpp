// SPDX-License-Identifier: MIT
#include "watch_stream.h"

#include <QByteArray>
#include <QtEndian>

namespace standin {

namespace {
// Hash records go out for every 60th frame record; the mark size is larger than the fields filled
// in, and the rest stays zero.
constexpr int kFrameBytes = 28;
constexpr int kHashBytes = 16;
constexpr int kMarkBytes = 56;
constexpr quint32 kHashEvery = 60;

// Writes four little-endian bytes at offset; the caller sizes the array so that offset + 4 fits.
void put32(QByteArray& out, int offset, quint32 value)
{
    qToLittleEndian<quint32>(value, out.data() + offset);
}

// Closing first lets the same QFile be reopened under a new name; Unbuffered hands each write to
// the file at once instead of holding it in a Qt buffer, so the launcher can read records while
// the match runs.
bool openTruncated(QFile& file, const QString& path)
{
    file.close();
    file.setFileName(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}
} // namespace

void SpectatorStream::open(const QString& path)
{
    // Any earlier recording gets its end record and is closed before the new one starts, and
    // numbering restarts at 0.
    finish();
    m_next = 0;
    if (path.isEmpty())
        return;
    // If the frame file cannot be opened, nothing is recorded; a side file that fails to open just
    // stays closed, and its writes are skipped.
    if (!openTruncated(m_frames, path))
        return;
    openTruncated(m_hashes, path + QStringLiteral(".hash"));
    openTruncated(m_marks, path + QStringLiteral(".marks"));
}

void SpectatorStream::frame(int game, int gameFrame, quint32 checksum, int round, int wins1, int wins2)
{
    if (!isOpen())
        return;
    QByteArray record(kFrameBytes, '\0');
    put32(record, 0, m_next);
    put32(record, 4, static_cast<quint32>(game));
    put32(record, 8, checksum);
    put32(record, 12, static_cast<quint32>(gameFrame));
    // Only the low byte is kept, so values above 255 wrap.
    record[16] = static_cast<char>(round);
    record[17] = static_cast<char>(wins1);
    record[18] = static_cast<char>(wins2);
    // Flag bit 0 says the fight runs; every record written here sets it.
    record[19] = 1;
    m_frames.write(record);
    // With kHashEvery 60, hash records follow frame records 0, 60, 120 and so on, each carrying
    // that record's checksum.
    if (m_hashes.isOpen() && m_next % kHashEvery == 0) {
        QByteArray hash(kHashBytes, '\0');
        put32(hash, 0, m_next);
        put32(hash, 4, checksum);
        put32(hash, 8, static_cast<quint32>(game));
        m_hashes.write(hash);
    }
    ++m_next;
}

void SpectatorStream::mark(bool start, int game, quint32 seed)
{
    if (!m_marks.isOpen())
        return;
    QByteArray mark(kMarkBytes, '\0');
    put32(mark, 0, start ? 1U : 2U);
    // The mark's position is the next frame index, i.e. the count of frame records written so far.
    put32(mark, 4, m_next);
    put32(mark, 8, seed);                        // "lcg"
    put32(mark, 12, static_cast<quint32>(game)); // "crt"
    m_marks.write(mark);                         // flags 0: no state block
}

// The end record is written only while the frame file is open, so a second call, or one on a
// stream never opened, adds nothing.
void SpectatorStream::finish()
{
    if (m_frames.isOpen()) {
        QByteArray end(kFrameBytes, '\0');
        put32(end, 0, 0xFFFFFFFFU);
        m_frames.write(end);
    }
    m_frames.close();
    m_hashes.close();
    m_marks.close();
}

} // namespace standin
