// SPDX-License-Identifier: MIT
#include "stun_codec.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QtEndian>
#include <array>

namespace kq::stun {

namespace {

// Reads a big-endian 16-bit value at a byte offset. The caller must first make sure that at + 2
// bytes lie inside the view.
quint16 readU16(QByteArrayView bytes, qsizetype at)
{
    return qFromBigEndian<quint16>(bytes.data() + at);
}

// Reads a big-endian 32-bit value. Like readU16, the caller checks that at + 4 bytes fit.
quint32 readU32(QByteArrayView bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.data() + at);
}

// Overwrites two bytes in place. The message builders and checks use it to patch the header's
// length field at offset 2.
void putU16(QByteArray& bytes, qsizetype at, quint16 value)
{
    qToBigEndian<quint16>(value, bytes.data() + at);
}

void appendU16(QByteArray& bytes, quint16 value)
{
    char raw[2];
    qToBigEndian<quint16>(value, raw);
    bytes.append(raw, 2);
}

void appendU32(QByteArray& bytes, quint32 value)
{
    char raw[4];
    qToBigEndian<quint32>(value, raw);
    bytes.append(raw, 4);
}

// Rounds up to a multiple of 4. For example, 5 becomes 8, 4 stays 4, and 0 stays 0.
qsizetype padded(qsizetype length)
{
    return (length + 3) & ~qsizetype(3);
}

// Builds the table for byte-at-a-time CRC-32. Each entry is the CRC state after eight shift steps
// with the reflected polynomial.
constexpr std::array<quint32, 256> makeCrcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[i] = c;
    }
    return table;
}

// Because it is constexpr, the table is computed at compile time.
constexpr std::array<quint32, 256> kCrcTable = makeCrcTable();

/// The offset of the first attribute of a type inside the message's attribute area, or -1.
qsizetype findAttribute(QByteArrayView message, quint16 type, qsizetype* valueLength)
{
    // Returns -1 when no whole header is present, before any field is read.
    if (message.size() < kHeaderSize)
        return -1;
    // The end of the walk is clipped to the bytes actually present, so a length field that claims
    // too much only shortens the walk.
    const qsizetype end = std::min<qsizetype>(message.size(), kHeaderSize + readU16(message, 2));
    qsizetype at = kHeaderSize;
    while (at + 4 <= end) {
        const quint16 attributeType = readU16(message, at);
        const qsizetype length = readU16(message, at + 2);
        // A truncated attribute ends the search with -1. Later attributes are never looked at.
        if (at + 4 + length > end)
            return -1;
        if (attributeType == type) {
            *valueLength = length;
            // The offset counts from the message's first byte, not from the attribute area. This
            // is why the verifiers can use message.first(at) directly.
            return at;
        }
        at += 4 + padded(length);
    }
    return -1;
}

} // namespace

MessageClass messageClass(quint16 type)
{
    // Only bits 4 and 8 decide the class. For example, 0x0101 & 0x0110 is 0x0100, which gives
    // Success.
    switch (type & 0x0110) {
    case 0x0000:
        return MessageClass::Request;
    case 0x0010:
        return MessageClass::Indication;
    case 0x0100:
        return MessageClass::Success;
    default:
        return MessageClass::Error;
    }
}

quint16 messageMethod(quint16 type)
{
    // Gathers the method bits around the two class bits. For example, 0x0113 keeps 0x3 from the
    // low nibble and has no higher bits, so the method is 3 (Allocate).
    return static_cast<quint16>((type & 0x000F) | ((type & 0x00E0) >> 1) | ((type & 0x3E00) >> 2));
}

quint16 messageType(quint16 method, MessageClass cls)
{
    // Spreads the method bits apart to leave bits 4 and 8 free. Methods below 0x10 come out
    // unchanged, so messageType(0x0009, Error) is 0x0009 | 0x0110, which is 0x0119.
    quint16 type = static_cast<quint16>((method & 0x000F) | ((method & 0x0070) << 1) | ((method & 0x0F80) << 2));
    switch (cls) {
    case MessageClass::Request:
        break;
    case MessageClass::Indication:
        type |= 0x0010;
        break;
    case MessageClass::Success:
        type |= 0x0100;
        break;
    case MessageClass::Error:
        type |= 0x0110;
        break;
    }
    return type;
}

void appendAttribute(QByteArray& attributes, quint16 type, QByteArrayView value)
{
    appendU16(attributes, type);
    appendU16(attributes, static_cast<quint16>(value.size()));
    attributes.append(value.data(), value.size());
    // A 5-byte value is followed by 3 zero bytes, so the whole attribute takes 4 + 5 + 3 = 12
    // bytes. The length field still says 5.
    attributes.append(padded(value.size()) - value.size(), '\0');
}

QByteArray u32Value(quint32 value)
{
    QByteArray bytes;
    appendU32(bytes, value);
    return bytes;
}

QByteArray udpTransportValue()
{
    return QByteArray("\x11\0\0\0", 4);
}

QByteArray channelNumberValue(quint16 channel)
{
    QByteArray bytes;
    appendU16(bytes, channel);
    appendU16(bytes, 0);
    return bytes;
}

QByteArray xorAddressValue(quint32 ipv4, quint16 port)
{
    QByteArray bytes;
    bytes.append('\0');
    bytes.append('\x01');
    // The port is XORed with the high half of the cookie. For example, port 3478 (0x0D96) becomes
    // 0x2C84.
    appendU16(bytes, static_cast<quint16>(port ^ (kMagicCookie >> 16)));
    appendU32(bytes, ipv4 ^ kMagicCookie);
    return bytes;
}

QByteArray errorCodeValue(int code, QByteArrayView reason)
{
    QByteArray bytes(2, '\0');
    // The hundreds digit goes into the low three bits of the third byte and the remainder into the
    // fourth. For example, 438 becomes 4 and 38.
    bytes.append(static_cast<char>((code / 100) & 0x07));
    bytes.append(static_cast<char>(code % 100));
    bytes.append(reason.data(), reason.size());
    return bytes;
}

QByteArray header(quint16 type, quint16 length, QByteArrayView transactionId)
{
    QByteArray bytes;
    bytes.reserve(kHeaderSize);
    appendU16(bytes, type);
    appendU16(bytes, length);
    appendU32(bytes, kMagicCookie);
    // A longer id is cut to 12 bytes. The next line fills a shorter one with zero bytes up to the
    // 20-byte header.
    bytes.append(transactionId.data(), std::min<qsizetype>(transactionId.size(), kTransactionIdSize));
    bytes.append(kHeaderSize - bytes.size(), '\0');
    return bytes;
}

QByteArray longTermKey(QByteArrayView username, QByteArrayView realm, QByteArrayView password)
{
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(username);
    md5.addData(":");
    md5.addData(realm);
    md5.addData(":");
    md5.addData(password);
    // The 16-byte MD5 digest itself, not a hex string, is the HMAC key.
    return md5.result();
}

quint32 crc32(QByteArrayView bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes)
        crc = kCrcTable[(crc ^ static_cast<quint8>(c)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void appendMessageIntegrity(QByteArray& message, QByteArrayView key)
{
    // The length must already count the 24-byte attribute before the HMAC runs. For example, 8
    // bytes of attributes give 28 - 20 + 4 + 20 = 32.
    putU16(message, 2, static_cast<quint16>(message.size() - kHeaderSize + 4 + kIntegritySize));
    // The HMAC covers the header with that patched length and every attribute so far, but not the
    // MESSAGE-INTEGRITY attribute itself.
    const QByteArray mac = QMessageAuthenticationCode::hash(message, key.toByteArray(), QCryptographicHash::Sha1);
    appendAttribute(message, MessageIntegrity, mac);
}

void appendFingerprint(QByteArray& message)
{
    // The length counts the 8 bytes of FINGERPRINT, and the CRC then covers this patched header
    // too.
    putU16(message, 2, static_cast<quint16>(message.size() - kHeaderSize + 8));
    appendAttribute(message, Fingerprint, u32Value(crc32(message) ^ kFingerprintXor));
}

QByteArray buildRequest(quint16 method, QByteArrayView transactionId, QByteArrayView attributes,
                        const Credentials& credentials)
{
    // The method is used as the type because a request has both class bits clear. The length
    // starts at 0 and the appenders below patch it.
    QByteArray message = header(method, 0, transactionId);
    message.reserve(kHeaderSize + attributes.size() + 160);
    message.append(attributes.data(), attributes.size());
    // With an empty key the request carries only its own attributes and FINGERPRINT. The first
    // Allocate is sent this way.
    if (!credentials.key.isEmpty()) {
        appendAttribute(message, Username, credentials.username);
        appendAttribute(message, Realm, credentials.realm);
        appendAttribute(message, Nonce, credentials.nonce);
        appendMessageIntegrity(message, credentials.key);
    }
    // FINGERPRINT comes last and rewrites the length again to include itself. The integrity check
    // therefore recomputes the length it covered instead of trusting the header.
    appendFingerprint(message);
    return message;
}

std::optional<QByteArray> Message::attribute(quint16 attributeType) const
{
    for (const Attribute& a : attributes) {
        if (a.type == attributeType)
            return a.value;
    }
    return std::nullopt;
}

std::optional<Message> parseMessage(QByteArrayView datagram)
{
    // The cookie check happens before any attribute is read, so a datagram without it is rejected.
    if (datagram.size() < kHeaderSize || readU32(datagram, 4) != kMagicCookie)
        return std::nullopt;
    // Unlike findAttribute, a length field that claims more than the datagram holds rejects the
    // whole message.
    const qsizetype end = kHeaderSize + readU16(datagram, 2);
    if (end > datagram.size())
        return std::nullopt;
    Message message;
    message.type = readU16(datagram, 0);
    message.transactionId = datagram.sliced(8, kTransactionIdSize).toByteArray();
    qsizetype at = kHeaderSize;
    while (at + 4 <= end) {
        const quint16 type = readU16(datagram, at);
        const qsizetype length = readU16(datagram, at + 2);
        // A truncated attribute ends the walk but keeps the attributes already read.
        if (at + 4 + length > end)
            break;
        message.attributes.append(Attribute{type, datagram.sliced(at + 4, length).toByteArray()});
        at += 4 + padded(length);
    }
    return message;
}

std::optional<Address> decodeXorAddress(QByteArrayView value)
{
    // Byte 1 is the address family, and only IPv4 (1) is accepted.
    if (value.size() < 8 || static_cast<quint8>(value[1]) != 0x01)
        return std::nullopt;
    return Address{readU32(value, 4) ^ kMagicCookie, static_cast<quint16>(readU16(value, 2) ^ (kMagicCookie >> 16))};
}

Error decodeError(QByteArrayView value)
{
    // A short value gives code 0 and an empty reason. Otherwise bytes 2 and 3 give, for example, 4
    // × 100 + 38 = 438.
    if (value.size() < 4)
        return {};
    return Error{(static_cast<quint8>(value[2]) & 0x07) * 100 + static_cast<quint8>(value[3]),
                 value.sliced(4).toByteArray()};
}

bool verifyMessageIntegrity(QByteArrayView message, QByteArrayView key)
{
    qsizetype length = 0;
    const qsizetype at = findAttribute(message, MessageIntegrity, &length);
    if (at < 0 || length != kIntegritySize)
        return false;
    QByteArray covered = message.first(at).toByteArray();
    // The copy's length is set to end right after MESSAGE-INTEGRITY, exactly as the sender had it
    // when computing the HMAC, so a FINGERPRINT that follows has no effect.
    putU16(covered, 2, static_cast<quint16>(at - kHeaderSize + 4 + kIntegritySize));
    const QByteArray mac = QMessageAuthenticationCode::hash(covered, key.toByteArray(), QCryptographicHash::Sha1);
    return mac == message.sliced(at + 4, kIntegritySize);
}

bool verifyFingerprint(QByteArrayView message)
{
    qsizetype length = 0;
    const qsizetype at = findAttribute(message, Fingerprint, &length);
    // The attribute must end exactly where the length field ends, which makes it the last
    // attribute.
    if (at < 0 || length != 4 || at + 8 != kHeaderSize + readU16(message, 2))
        return false;
    return (crc32(message.first(at)) ^ kFingerprintXor) == readU32(message, at + 4);
}

DatagramKind classify(QByteArrayView datagram)
{
    // ChannelData is tested first. A STUN message's first byte has its top two bits clear, so it
    // is always below 0x40.
    if (datagram.size() > 3 && static_cast<quint8>(datagram[0]) >= 0x40)
        return DatagramKind::ChannelData;
    if (datagram.size() >= kHeaderSize && readU32(datagram, 4) == kMagicCookie)
        return DatagramKind::Stun;
    return DatagramKind::Other;
}

std::optional<ChannelData> parseChannelData(QByteArrayView datagram)
{
    if (classify(datagram) != DatagramKind::ChannelData)
        return std::nullopt;
    const qsizetype length = readU16(datagram, 2);
    // The length excludes padding, so a payload whose padding bytes are missing is still accepted.
    if (4 + length > datagram.size())
        return std::nullopt;
    return ChannelData{readU16(datagram, 0), datagram.sliced(4, length)};
}

QByteArray buildChannelData(quint16 channel, QByteArrayView payload)
{
    // The 16-bit length field cannot describe a larger payload, so an empty buffer is returned
    // instead.
    if (payload.size() > 0xFFFF)
        return {};
    QByteArray message;
    // 7 bytes cover the 4-byte header plus at most 3 bytes of padding.
    message.reserve(payload.size() + 7);
    appendU16(message, channel);
    appendU16(message, static_cast<quint16>(payload.size()));
    message.append(payload.data(), payload.size());
    message.append(padded(payload.size()) - payload.size(), '\0');
    return message;
}

} // namespace kq::stun
