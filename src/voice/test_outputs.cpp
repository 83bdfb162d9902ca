// SPDX-License-Identifier: MIT
#include "test_outputs.h"

#include "test_wav.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cmath>

namespace kq::voice {

namespace {
constexpr int kMaxNeighbours = 9;

// For n of 1 the wanted path is kept. For n from 2 to 9, "-n" goes before the last suffix:
// "out/a.b.wav" with n 3 gives "out/a.b-3.wav", and a name with no suffix just gains "-3".
QString candidatePath(const QString& wanted, int n)
{
    if (n == 1)
        return wanted;
    const QFileInfo info(wanted);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("-%1").arg(n) + suffix);
}

// One name per file, whatever relative path or symbolic link of the folder leads to it.
std::string lockNameFor(const QString& path)
{
    const QFileInfo info(path);
    // The canonical path resolves links and relative parts but is empty when the folder does not
    // exist, so the plain absolute path is used then.
    QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        folder = info.absolutePath();
    const QByteArray key = QDir(folder).filePath(info.fileName()).toUtf8();
    // Hashing gives a fixed-length name of hex digits whatever characters the path contains, which
    // keeps the lock name usable across processes.
    return "torvak_voice_out_" + QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().toStdString();
}
} // namespace

ExclusiveOutputFile::~ExclusiveOutputFile()
{
    close();
}

bool ExclusiveOutputFile::open(const QString& wantedPath, QString* note)
{
    close();
    // Tries the wanted name, then the "-2" to "-9" neighbours. A name whose lock is held elsewhere
    // moves on to the next one. A file that cannot be written ends the search at once, and its
    // lock is released when `lock` goes out of scope.
    for (int n = 1; n <= kMaxNeighbours; ++n) {
        const QString path = candidatePath(wantedPath, n);
        auto lock = std::make_unique<platform::SingleInstanceLock>(lockNameFor(path));
        if (!lock->tryAcquire())
            continue;
        // The file is opened and truncated only while this engine holds the lock for that name.
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            if (note)
                *note = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
        // The lock moves into the member only on success, so it lives exactly as long as the open
        // file.
        m_lock = std::move(lock);
        if (note)
            *note = n == 1 ? QString()
                           : QStringLiteral("%1 is written by another engine, using %2").arg(wantedPath, path);
        return true;
    }
    if (note)
        *note = QStringLiteral("%1 and its neighbours are written by other engines").arg(wantedPath);
    return false;
}

void ExclusiveOutputFile::close()
{
    if (m_file.isOpen())
        m_file.close();
    // The file is closed before the lock is released, so another engine can take the name only
    // once this one has stopped writing.
    m_lock.reset();
}

bool TestOutputWav::open(const QString& wantedPath, QString* note)
{
    m_dataBytes = 0;
    if (!m_out.open(wantedPath, note))
        return false;
    // 44 zero bytes reserve room for the header that finish() writes once the data size is known.
    m_out.file().write(QByteArray(44, '\0'));
    return true;
}

void TestOutputWav::write(const float* samples, int count)
{
    if (!m_out.isOpen() || count <= 0)
        return;
    // Each sample takes two bytes.
    m_scratch.resize(qsizetype(count) * 2);
    char* p = m_scratch.data();
    for (int i = 0; i < count; ++i) {
        const float s = std::clamp(samples[i], -1.0f, 1.0f);
        // Samples are clamped before scaling. For example, 0.5 becomes lround(16383.5) = 16384,
        // written low byte first.
        qToLittleEndian<qint16>(static_cast<qint16>(std::lround(s * 32767.0f)), p + 2 * i);
    }
    m_dataBytes += m_out.file().write(m_scratch);
}

void TestOutputWav::finish()
{
    if (!m_out.isOpen())
        return;
    // The RIFF size field holds data bytes + 36 in 32 bits, so the data count is capped at
    // 0xffffffff - 36 and that sum cannot wrap.
    const auto size = static_cast<quint32>(std::min<qint64>(m_dataBytes, 0xffffffffLL - 36));
    m_out.file().seek(0);
    m_out.file().write(pcmWavHeader(size));
    m_out.close();
}

quint32 oggCrc(const QByteArray& page)
{
    // The table is built once on the first call: entry i is byte i run through eight MSB-first
    // shift and polynomial steps.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    quint32 crc = 0;
    // Each byte is folded in at the top of the register, starting from 0, with no final inversion.
    for (const char c : page)
        crc = (crc << 8) ^ table[((crc >> 24) ^ static_cast<quint8>(c)) & 0xff];
    return crc;
}

bool OggOpusDump::open(const QString& wantedPath, int preSkip, QString* note)
{
    // Counters are reset so a reused dump starts a new stream at page 0 and granule 0.
    m_pageSeq = 0;
    m_granule = 0;
    m_packets = 0;
    m_held.clear();
    if (!m_out.open(wantedPath, note))
        return false;
    QByteArray head("OpusHead");
    head.append(char(1));                 // version
    head.append(char(1));                 // one channel
    char field[4];
    // Pre-skip is the count of samples a decoder discards at the start. A negative argument is
    // written as 0.
    qToLittleEndian<quint16>(static_cast<quint16>(std::max(0, preSkip)), field);
    head.append(field, 2);
    qToLittleEndian<quint32>(48000, field);
    head.append(field, 4);
    head.append(2, '\0');                 // output gain
    head.append(char(0));                 // channel mapping family 0
    // Flag 0x02 marks the first page of the stream. Header pages carry granule 0.
    writePage(head, 0x02, 0);
    QByteArray tags("OpusTags");
    const QByteArray vendor("torvak voice");
    qToLittleEndian<quint32>(static_cast<quint32>(vendor.size()), field);
    tags.append(field, 4);
    tags.append(vendor);
    // A zero comment count ends the tags packet.
    tags.append(4, '\0');                 // no comments
    writePage(tags, 0x00, 0);
    return true;
}

void OggOpusDump::writePacket(const QByteArray& opus, int samples)
{
    if (!m_out.isOpen() || opus.isEmpty())
        return;
    // The previous packet is written only when a new one arrives, so the newest one is always held
    // back for the end-of-stream flag. The granule is the running sample total, including the
    // packet on that page: three 1920-sample packets give 1920, 3840 and 5760.
    if (!m_held.isEmpty()) {
        m_granule += m_heldSamples;
        writePage(m_held, 0x00, m_granule);
    }
    m_held = opus;
    m_heldSamples = samples;
    ++m_packets;
}

void OggOpusDump::finish()
{
    if (!m_out.isOpen())
        return;
    if (!m_held.isEmpty()) {
        m_granule += m_heldSamples;
        // Flag 0x04 marks the last page of the stream.
        writePage(m_held, 0x04, m_granule);
        m_held.clear();
    }
    m_out.close();
}

void OggOpusDump::writePage(const QByteArray& packet, quint8 flags, qint64 granule)
{
    // Lacing: 255-byte segments and a final shorter one (possibly empty).
    QByteArray lacing;
    qsizetype left = packet.size();
    // For example, a 600-byte packet laces as 255, 255, 90. Exactly 255 bytes gives 255, 0, where
    // the zero segment ends the packet.
    while (left >= 255) {
        lacing.append(char(255));
        left -= 255;
    }
    lacing.append(static_cast<char>(left));
    QByteArray page("OggS");
    page.append(char(0));
    page.append(static_cast<char>(flags));
    char field[8];
    qToLittleEndian<qint64>(granule, field);
    page.append(field, 8);
    qToLittleEndian<quint32>(m_serial, field);
    page.append(field, 4);
    // Every page, header pages included, takes the next sequence number.
    qToLittleEndian<quint32>(m_pageSeq++, field);
    page.append(field, 4);
    // The checksum is computed over the whole page with these four bytes at zero, then stored at
    // offset 22, right after the 4+1+1+8+4+4 bytes before it.
    page.append(4, '\0'); // checksum, filled below
    page.append(static_cast<char>(lacing.size()));
    page.append(lacing);
    page.append(packet);
    qToLittleEndian<quint32>(oggCrc(page), page.data() + 22);
    m_out.file().write(page);
}

} // namespace kq::voice
