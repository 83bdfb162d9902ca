// SPDX-License-Identifier: MIT
// Files the voice engine writes for tests: the played mix as a WAV file and an Ogg Opus dump of
// the sent stream. Each file is held by one engine only, also across processes: when the wanted
// name is taken by another engine, the next free of "name-2.ext" to "name-9.ext" is used.
#pragma once

#include "platform/platform.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>

namespace kq::voice {

class ExclusiveOutputFile
{
public:
    ~ExclusiveOutputFile();
    /// Creates (truncates) the wanted file or a free neighbour. False when none could be taken
    /// or created; `note` says what happened (also when another name was used).
    bool open(const QString& wantedPath, QString* note);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.fileName(); }
    QFile& file() { return m_file; }

private:
    std::unique_ptr<platform::SingleInstanceLock> m_lock;
    QFile m_file;
};

/// The played mix as 16-bit PCM at 48 kHz mono. A placeholder header is written at the start
/// and the real one at finish().
class TestOutputWav
{
public:
    bool open(const QString& wantedPath, QString* note);
    /// Appends samples (already clamped to -1..1) as sample × 32767.
    void write(const float* samples, int count);
    /// Rewrites the header with the data size and closes the file.
    void finish();
    bool isOpen() const { return m_out.isOpen(); }
    QString path() const { return m_out.path(); }
    qint64 dataBytes() const { return m_dataBytes; }

private:
    ExclusiveOutputFile m_out;
    qint64 m_dataBytes = 0;
    QByteArray m_scratch;
};

/// An Ogg Opus stream (RFC 7845) of mono 48 kHz Opus packets, one packet per page, for outside
/// decoders. The last packet is held back so that it can carry the end-of-stream mark.
class OggOpusDump
{
public:
    bool open(const QString& wantedPath, int preSkip, QString* note);
    /// One Opus packet that decodes to `samples` samples at 48 kHz.
    void writePacket(const QByteArray& opus, int samples);
    void finish();
    bool isOpen() const { return m_out.isOpen(); }
    QString path() const { return m_out.path(); }
    int packetsWritten() const { return m_packets; }

private:
    void writePage(const QByteArray& packet, quint8 flags, qint64 granule);

    ExclusiveOutputFile m_out;
    quint32 m_serial = 0x4b51564f; // "KQVO"
    quint32 m_pageSeq = 0;
    qint64 m_granule = 0;
    int m_packets = 0;
    QByteArray m_held;
    int m_heldSamples = 0;
};

/// The Ogg page checksum (CRC-32, polynomial 0x04C11DB7, not reflected, initial 0).
quint32 oggCrc(const QByteArray& page);

} // namespace kq::voice
