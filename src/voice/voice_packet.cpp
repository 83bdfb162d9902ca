// SPDX-License-Identifier: MIT
#include "voice_packet.h"

namespace kq::voice {

QByteArray buildVoicePacket(int senderBit, std::uint16_t sequence, const unsigned char* opus, int size)
{
    QByteArray out;
    out.reserve(kPacketHeaderBytes + size);
    out.append(static_cast<char>(kPacketMagic));
    out.append(static_cast<char>(kPacketVersion));
    out.append(static_cast<char>(senderBit & 1));
    // Big-endian: sequence 0x1234 goes out as 0x12 then 0x34.
    out.append(static_cast<char>(sequence >> 8));
    out.append(static_cast<char>(sequence & 0xff));
    out.append(reinterpret_cast<const char*>(opus), size);
    return out;
}

QByteArray buildVoicePacket(int senderBit, std::uint16_t sequence, const QByteArray& opus)
{
    return buildVoicePacket(senderBit, sequence, reinterpret_cast<const unsigned char*>(opus.constData()),
                            static_cast<int>(opus.size()));
}

bool acceptableVoicePacket(const QByteArray& bytes)
{
    // Strictly longer than the 5-byte header, so at least one Opus byte follows; at most 405 bytes
    // in all.
    return bytes.size() > kPacketHeaderBytes && bytes.size() <= kMaxPacketBytes &&
           static_cast<std::uint8_t>(bytes[0]) == kPacketMagic && static_cast<std::uint8_t>(bytes[1]) == kPacketVersion;
}

std::optional<VoicePacket> parseVoicePacket(const QByteArray& bytes)
{
    if (!acceptableVoicePacket(bytes))
        return std::nullopt;
    VoicePacket p;
    // Masked like the builder, so any byte here yields 0 or 1.
    p.senderBit = static_cast<std::uint8_t>(bytes[2]) & 1;
    p.sequence = static_cast<std::uint16_t>((static_cast<std::uint8_t>(bytes[3]) << 8) | static_cast<std::uint8_t>(bytes[4]));
    p.opus = bytes.mid(kPacketHeaderBytes);
    return p;
}

qint64 extendSequence(qint64 maxSeq, std::uint16_t h)
{
    // Before any packet the running number is just h.
    if (maxSeq < 0)
        return h;
    // The wrapped 16-bit difference read as signed gives the step: maxSeq 65535 and h 2 give 3, so
    // 65538; a late h 65534 after 65538 gives −4, so 65534. Steps beyond 32767 either way flip
    // sign.
    const auto diff = static_cast<std::int16_t>(static_cast<std::uint16_t>(h - static_cast<std::uint16_t>(maxSeq & 0xffff)));
    return maxSeq + diff;
}

} // namespace kq::voice
