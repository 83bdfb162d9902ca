// SPDX-License-Identifier: MIT
#include "replay_file.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QtEndian>

#include <zlib.h>

namespace kq {

namespace {
// This length word marks an absent array, and readArray turns it into an empty one.
constexpr quint32 kAbsent = 0xFFFFFFFFU;

void appendBigEndian(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToBigEndian<quint32>(value, bytes);
    out.append(bytes, 4);
}

bool readBigEndian(QIODevice& device, quint32& value)
{
    char bytes[4];
    // A short read at the end of the data gives false and leaves value untouched.
    if (device.read(bytes, 4) != 4)
        return false;
    value = qFromBigEndian<quint32>(bytes);
    return true;
}

/// Reads a length-prefixed array; its length must fit in what is left of the device and under
/// the cap. An absent array reads as empty.
bool readArray(QIODevice& device, qint64 cap, QByteArray& out)
{
    quint32 length = 0;
    if (!readBigEndian(device, length))
        return false;
    out.clear();
    if (length == kAbsent)
        return true;
    // The length is checked against the remaining bytes and the cap before read is called, so a
    // forged length never allocates more than the data holds.
    const qint64 left = device.size() - device.pos();
    if (qint64(length) > cap || qint64(length) > left)
        return false;
    out = device.read(length);
    return out.size() == qint64(length);
}
} // namespace

QByteArray endRecord()
{
    QByteArray record(kFrameRecordBytes, '\0');
    // The first four bytes are 0xFF and the other 24 are zero. isEndRecord tests only those four,
    // which read the same in either byte order.
    record[0] = record[1] = record[2] = record[3] = char(0xFF);
    return record;
}

bool isEndRecord(const char* record)
{
    return qFromLittleEndian<quint32>(record) == 0xFFFFFFFFU;
}

QByteArray compressBlob(const QByteArray& data)
{
    QByteArray out;
    // The prefix is the uncompressed length, which decompressBlob uses to size its buffer. An
    // empty input stops here as four zero bytes.
    appendBigEndian(out, quint32(data.size()));
    if (data.isEmpty())
        return out;
    uLongf bound = compressBound(uLong(data.size()));
    // The buffer first grows to zlib's worst case, then shrinks to the size compress2 reports. On
    // a zlib failure the result is an empty array, which decompressBlob reads as absent.
    out.resize(4 + qsizetype(bound));
    if (compress2(reinterpret_cast<Bytef*>(out.data() + 4), &bound, reinterpret_cast<const Bytef*>(data.constData()),
                  uLong(data.size()), 9) != Z_OK)
        return {};
    out.resize(4 + qsizetype(bound));
    return out;
}

bool decompressBlob(const QByteArray& blob, qint64 maxBytes, QByteArray& out)
{
    out.clear();
    if (blob.isEmpty())
        return true; // an absent array
    if (blob.size() < 4)
        return false;
    const quint32 claimed = qFromBigEndian<quint32>(blob.constData());
    if (claimed == 0)
        return true;
    // The cap is checked before the buffer below is allocated.
    if (qint64(claimed) > maxBytes)
        return false;
    QByteArray data(qsizetype(claimed), Qt::Uninitialized);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(blob.constData() + 4));
    stream.avail_in = uInt(blob.size() - 4);
    stream.next_out = reinterpret_cast<Bytef*>(data.data());
    stream.avail_out = uInt(claimed);
    // A single Z_FINISH call inflates into a buffer of exactly the claimed size. A longer stream
    // runs out of room before Z_STREAM_END, and a shorter one leaves total_out short; either case
    // fails the check below.
    const int result = inflate(&stream, Z_FINISH);
    const uLong produced = stream.total_out;
    // zlib's state is released before the result is judged, so every path after inflateInit frees
    // it.
    inflateEnd(&stream);
    // The stream must end exactly where the claimed length does.
    if (result != Z_STREAM_END || produced != claimed)
        return false;
    out = std::move(data);
    return true;
}

QByteArray encodeReplay(quint32 version, const QJsonObject& header, const QByteArray& frames,
                        const QByteArray& hashes)
{
    // Each length is written just before its bytes, in the order of the layout table, so readArray
    // can check it before reading.
    QByteArray out(kReplayMagic, 4);
    appendBigEndian(out, version);
    const QByteArray json = QJsonDocument(header).toJson(QJsonDocument::Compact);
    appendBigEndian(out, quint32(json.size()));
    out += json;
    const QByteArray f = compressBlob(frames);
    appendBigEndian(out, quint32(f.size()));
    out += f;
    const QByteArray s = compressBlob(hashes);
    appendBigEndian(out, quint32(s.size()));
    out += s;
    return out;
}

bool readReplay(QIODevice& device, bool withBlobs, ReplayContent& out)
{
    // The reset clears values from any earlier use of out.
    out = ReplayContent{};
    char magic[4];
    if (device.read(magic, 4) != 4 || QByteArray(magic, 4) != QByteArray(kReplayMagic, 4))
        return false;
    if (!readBigEndian(device, out.version) || (out.version != 1 && out.version != 2))
        return false;
    QByteArray json;
    if (!readArray(device, kMaxReplayHeaderBytes, json))
        return false;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    out.header = document.object();
    // A header that is an empty object is refused like a broken one.
    if (out.header.isEmpty())
        return false;
    // Without blobs, reading stops right after the header; the compressed arrays are never
    // touched.
    if (!withBlobs)
        return true;
    // The compressed forms are smaller than what they claim except for tiny inputs; the cap on
    // the compressed length is the uncompressed cap plus zlib's worst case.
    QByteArray frames, hashes;
    // For frames, 28 × 2^21 = 58720256, plus 58720 plus 64, allows 58779040 compressed bytes.
    if (!readArray(device, kMaxReplayFrameBytes + kMaxReplayFrameBytes / 1000 + 64, frames) ||
        !readArray(device, kMaxReplayHashBytes + kMaxReplayHashBytes / 1000 + 64, hashes))
        return false;
    if (!decompressBlob(frames, kMaxReplayFrameBytes, out.frames) ||
        !decompressBlob(hashes, kMaxReplayHashBytes, out.hashes))
        return false;
    // The frames must hold at least one record and only whole 28-byte records.
    return !out.frames.isEmpty() && out.frames.size() % kFrameRecordBytes == 0;
}

bool readReplay(const QString& path, bool withBlobs, ReplayContent& out)
{
    QFile file(path);
    // The device overload never runs when the open fails, so out is cleared here as it would have
    // been there.
    if (!file.open(QIODevice::ReadOnly)) {
        out = ReplayContent{};
        return false;
    }
    return readReplay(file, withBlobs, out);
}

bool readReplayBytes(const QByteArray& bytes, bool withBlobs, ReplayContent& out)
{
    QBuffer buffer;
    buffer.setData(bytes);
    // The buffer gives readReplay a device with a known size, so the length checks against the
    // remaining bytes work as they do for a file.
    buffer.open(QIODevice::ReadOnly);
    return readReplay(buffer, withBlobs, out);
}

} // namespace kq
