// SPDX-License-Identifier: MIT
// The voice packet on the wire: "V", version 1, the talker's sender bit, a 16-bit big-endian
// sequence number and one Opus packet of 40 ms.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace kq::voice {

inline constexpr std::uint8_t kPacketMagic = 0x56; // 'V'
inline constexpr std::uint8_t kPacketVersion = 0x01;
inline constexpr int kPacketHeaderBytes = 5;
inline constexpr int kMaxOpusBytes = 400;
inline constexpr int kMaxPacketBytes = kPacketHeaderBytes + kMaxOpusBytes;

struct VoicePacket
{
    int senderBit = 0;       ///< 0 or 1
    std::uint16_t sequence = 0;
    QByteArray opus;         ///< the Opus packet, 1..400 bytes
};

/// The packet's bytes; the sender bit is taken & 1.
QByteArray buildVoicePacket(int senderBit, std::uint16_t sequence, const QByteArray& opus);
QByteArray buildVoicePacket(int senderBit, std::uint16_t sequence, const unsigned char* opus, int size);

/// Whether bytes pass the door of the engine: longer than the header, no longer than the
/// format allows, and starting with "V" and version 1.
bool acceptableVoicePacket(const QByteArray& bytes);

/// The fields of an acceptable packet; nullopt otherwise.
std::optional<VoicePacket> parseVoicePacket(const QByteArray& bytes);

/// The running number of a 16-bit sequence number h given the highest running number seen so far
/// (-1 before the first): maxSeq + (h - maxSeq) taken as a signed 16-bit difference.
qint64 extendSequence(qint64 maxSeq, std::uint16_t h);

} // namespace kq::voice
