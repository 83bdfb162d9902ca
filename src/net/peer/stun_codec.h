// SPDX-License-Identifier: MIT
// STUN messages (RFC 5389) and TURN ChannelData (RFC 5766) as the relay client writes and reads
// them: the header, attributes, XOR addresses, MESSAGE-INTEGRITY with the long-term key,
// FINGERPRINT and the ChannelData framing. IPv4 only. Pure functions over bytes, Qt Core only,
// so the parsers can be fuzzed on their own.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>
#include <optional>

namespace kq::stun {

inline constexpr quint32 kMagicCookie = 0x2112A442;
inline constexpr qsizetype kHeaderSize = 20;
inline constexpr qsizetype kTransactionIdSize = 12;
inline constexpr qsizetype kIntegritySize = 20;
/// The value RFC 5389 XORs into the CRC-32 of FINGERPRINT.
inline constexpr quint32 kFingerprintXor = 0x5354554E;

/// Methods; a request's message type equals its method.
enum Method : quint16 {
    Binding = 0x0001,
    Allocate = 0x0003,
    Refresh = 0x0004,
    CreatePermission = 0x0008,
    ChannelBind = 0x0009,
};

enum AttributeType : quint16 {
    Username = 0x0006,
    MessageIntegrity = 0x0008,
    ErrorCode = 0x0009,
    ChannelNumber = 0x000C,
    Lifetime = 0x000D,
    XorPeerAddress = 0x0012,
    Realm = 0x0014,
    Nonce = 0x0015,
    XorRelayedAddress = 0x0016,
    RequestedTransport = 0x0019,
    XorMappedAddress = 0x0020,
    Fingerprint = 0x8028,
};

enum class MessageClass { Request, Indication, Success, Error };

/// The class bits of a message type (C1 at bit 8, C0 at bit 4).
MessageClass messageClass(quint16 type);
/// The method bits of a message type.
quint16 messageMethod(quint16 type);
/// The message type of a method in a class (answers of a test server).
quint16 messageType(quint16 method, MessageClass cls);

// ---- writing -------------------------------------------------------------------------------

/// Appends one attribute: type, length of the value, value, zero bytes up to a multiple of 4.
void appendAttribute(QByteArray& attributes, quint16 type, QByteArrayView value);
/// A 32-bit value, big-endian (LIFETIME).
QByteArray u32Value(quint32 value);
/// REQUESTED-TRANSPORT for UDP: 0x11 and three zero bytes.
QByteArray udpTransportValue();
/// CHANNEL-NUMBER: the channel, then two zero bytes.
QByteArray channelNumberValue(quint16 channel);
/// An XOR address (8 bytes): 0, family 1, port XOR 0x2112, address XOR the magic cookie.
QByteArray xorAddressValue(quint32 ipv4, quint16 port);
/// ERROR-CODE: two zero bytes, the class digit, the number, the reason phrase.
QByteArray errorCodeValue(int code, QByteArrayView reason);

/// The 20-byte header with the given length field.
QByteArray header(quint16 type, quint16 length, QByteArrayView transactionId);
/// The long-term key: MD5 of username ":" realm ":" password.
QByteArray longTermKey(QByteArrayView username, QByteArrayView realm, QByteArrayView password);
/// CRC-32 with the reflected polynomial 0xEDB88320, initial value all ones, final complement.
quint32 crc32(QByteArrayView bytes);

/// Appends MESSAGE-INTEGRITY to a message (header and attributes): the length field first counts
/// the 24 bytes of the attribute, then HMAC-SHA1 with the key runs over everything before it.
void appendMessageIntegrity(QByteArray& message, QByteArrayView key);
/// Appends FINGERPRINT: the length field first counts its 8 bytes, then the CRC-32 of everything
/// before it, XOR kFingerprintXor.
void appendFingerprint(QByteArray& message);

/// The credentials a request carries once the server has challenged the client.
struct Credentials
{
    QByteArrayView username;
    QByteArrayView realm;
    QByteArrayView nonce;
    QByteArrayView key; ///< the long-term key; empty: no credentials
};

/// A whole request: the attributes, then USERNAME, REALM, NONCE and MESSAGE-INTEGRITY when the
/// key is set, and FINGERPRINT last.
QByteArray buildRequest(quint16 method, QByteArrayView transactionId, QByteArrayView attributes,
                        const Credentials& credentials);

// ---- reading -------------------------------------------------------------------------------

struct Attribute
{
    quint16 type = 0;
    QByteArray value;
};

struct Message
{
    quint16 type = 0;
    QByteArray transactionId;
    QList<Attribute> attributes; ///< in order, without padding

    /// The value of the first attribute of a type.
    std::optional<QByteArray> attribute(quint16 attributeType) const;
};

/// A STUN message: at least a header with the magic cookie and a length field that fits in the
/// datagram. The attribute walk advances by padded lengths and stops at a truncated attribute;
/// bytes after the length field's end are ignored. Nullopt when the header does not hold.
std::optional<Message> parseMessage(QByteArrayView datagram);

struct Address
{
    quint32 ipv4 = 0;
    quint16 port = 0;
};

/// An XOR address value of at least 8 bytes with family IPv4; nullopt otherwise.
std::optional<Address> decodeXorAddress(QByteArrayView value);

struct Error
{
    int code = 0;      ///< class digit × 100 + number
    QByteArray reason; ///< the UTF-8 reason phrase
};

/// An ERROR-CODE value; a value shorter than 4 bytes gives code 0 and no reason.
Error decodeError(QByteArrayView value);

/// Whether MESSAGE-INTEGRITY is present and matches the key (checks of test servers and of
/// recorded messages; the client itself does not need it).
bool verifyMessageIntegrity(QByteArrayView message, QByteArrayView key);
/// Whether the last attribute is a FINGERPRINT that matches.
bool verifyFingerprint(QByteArrayView message);

// ---- ChannelData ---------------------------------------------------------------------------

/// What a datagram from the TURN server is by its first bytes.
enum class DatagramKind { ChannelData, Stun, Other };
/// ChannelData: longer than 3 bytes with a first byte of 0x40 or above. STUN: at least a header
/// with the magic cookie. Anything else is Other.
DatagramKind classify(QByteArrayView datagram);

struct ChannelData
{
    quint16 channel = 0;
    QByteArrayView payload; ///< a view into the datagram
};

/// A ChannelData message whose payload length fits in the datagram; nullopt otherwise.
std::optional<ChannelData> parseChannelData(QByteArrayView datagram);

/// Channel number, payload length, payload, zero bytes up to a multiple of 4: one buffer,
/// reserved for the payload and 7 bytes. Empty when the payload does not fit a length field.
QByteArray buildChannelData(quint16 channel, QByteArrayView payload);

} // namespace kq::stun
