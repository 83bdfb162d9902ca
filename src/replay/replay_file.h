// SPDX-License-Identifier: MIT
// The replay file (".kqr"): magic "KQRP", a big-endian version, a JSON header, then the frame
// records and the state hashes, each compressed. Writer and reader share this file so that both
// sides of the format stay in step.
//
//   0      4  "KQRP"
//   4      4  version (1 the first match of a recording, 2 a later match of a set)
//   8      4  H, then H bytes of compact JSON header
//   12+H   4  F, then F bytes of compressed frames
//   16+H+F 4  S, then S bytes of compressed hashes
//
// A compressed blob is the uncompressed length (4 bytes, big-endian) and a zlib stream; an
// empty input is four zero bytes. A length of 0xFFFFFFFF stands for an absent array.
//
// Every length read from a file is checked against the bytes that are left before anything is
// allocated for it, and a claimed uncompressed size is capped: a file may come from anywhere.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class QIODevice;

namespace kq {

inline constexpr int kFrameRecordBytes = 28;
inline constexpr int kHashRecordBytes = 16;
inline constexpr int kMarkBytes = 56;
inline constexpr char kReplayMagic[] = "KQRP";
/// A header is a few hundred bytes; anything near this size is not one of ours.
inline constexpr qint64 kMaxReplayHeaderBytes = 64 * 1024;
/// About nine hours of frames at 60 a second: more is not a match.
inline constexpr qint64 kMaxReplayFrameBytes = qint64(kFrameRecordBytes) * (1 << 21);
inline constexpr qint64 kMaxReplayHashBytes = qint64(kHashRecordBytes) * (1 << 21);

/// The end record that closes a recording: 0xFFFFFFFF and 24 zero bytes.
QByteArray endRecord();
bool isEndRecord(const char* record);

/// Compresses at level 9 behind the 4-byte big-endian length; an empty input gives 4 zeros.
QByteArray compressBlob(const QByteArray& data);
/// Decompresses a blob whose claimed length is at most maxBytes and whose zlib stream gives
/// exactly that many bytes; false otherwise (nothing larger than the cap is ever allocated).
bool decompressBlob(const QByteArray& blob, qint64 maxBytes, QByteArray& out);

/// The whole file for a version, a header and the uncompressed frames and hashes.
QByteArray encodeReplay(quint32 version, const QJsonObject& header, const QByteArray& frames,
                        const QByteArray& hashes);

struct ReplayContent
{
    quint32 version = 0;
    QJsonObject header;
    QByteArray frames; ///< uncompressed frame records (with blobs wanted)
    QByteArray hashes; ///< uncompressed state-hash records (with blobs wanted)
};

/// Reads a replay from a device. With withBlobs false only the magic, version and header are
/// read (the replay list). True only when every check holds: magic, version 1 or 2, an intact
/// stream, a non-empty JSON object header, and with blobs: both blobs intact, the frames a
/// non-empty multiple of 28 bytes.
bool readReplay(QIODevice& device, bool withBlobs, ReplayContent& out);
/// The same from a file.
bool readReplay(const QString& path, bool withBlobs, ReplayContent& out);
/// The same from bytes in memory (the replay tool's checks and the fuzz target).
bool readReplayBytes(const QByteArray& bytes, bool withBlobs, ReplayContent& out);

} // namespace kq
