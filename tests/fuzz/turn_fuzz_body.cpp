// SPDX-License-Identifier: MIT
#include "turn_fuzz_body.h"

#include "net/peer/stun_codec.h"

#include <QByteArray>

namespace kq::fuzz {

namespace {

// Input that does not parse as ChannelData passes. Parsed input must hold its payload inside the
// datagram, and rebuilding it must read back to the same channel and payload, with a length that
// is a multiple of 4.
bool channelDataHolds(QByteArrayView datagram)
{
    const std::optional<stun::ChannelData> data = stun::parseChannelData(datagram);
    if (!data)
        return true;
    const char* begin = datagram.data();
    // The payload must be a view starting right after the 4-byte header and must not run past the
    // datagram's end.
    if (data->payload.data() != begin + 4 || data->payload.size() > datagram.size() - 4)
        return false;
    const QByteArray again = stun::buildChannelData(data->channel, data->payload);
    const std::optional<stun::ChannelData> back = stun::parseChannelData(again);
    // A 4-byte header with a 5-byte payload makes 9 bytes, so the rebuild must come out padded to
    // a length such as 12.
    return back && back->channel == data->channel && back->payload.toByteArray() == data->payload.toByteArray() && again.size() % 4 == 0;
}

// Unparsed input passes. For a parsed message, every decoder the client uses is run for its crash
// coverage only, then the attributes must survive being rewritten and parsed again.
bool stunHolds(QByteArrayView datagram)
{
    const std::optional<stun::Message> message = stun::parseMessage(datagram);
    if (!message)
        return true;
    // What the client reads from an answer.
    (void)stun::messageClass(message->type);
    (void)stun::messageMethod(message->type);
    (void)stun::decodeError(message->attribute(stun::ErrorCode).value_or(QByteArray()));
    (void)stun::decodeXorAddress(message->attribute(stun::XorRelayedAddress).value_or(QByteArray()));
    (void)stun::verifyMessageIntegrity(datagram, "fuzz-key");
    (void)stun::verifyFingerprint(datagram);

    // The attributes written again read back the same.
    QByteArray attributes;
    // The attributes are re-encoded in their parsed order.
    for (const stun::Attribute& a : message->attributes)
        stun::appendAttribute(attributes, a.type, a.value);
    if (attributes.size() > 0xFFFF)
        return true; // an unpadded last attribute at the very limit: padding no longer fits

    // The header's length field is 16 bits; the check above keeps this cast from cutting the
    // length.
    QByteArray rebuilt = stun::header(message->type, static_cast<quint16>(attributes.size()), message->transactionId);
    rebuilt.append(attributes);
    const std::optional<stun::Message> back = stun::parseMessage(rebuilt);
    if (!back || back->type != message->type || back->transactionId != message->transactionId ||
        back->attributes.size() != message->attributes.size())
        return false;
    // The attributes are compared pairwise, so their order must match as well as their types and
    // values.
    for (qsizetype i = 0; i < back->attributes.size(); ++i) {
        if (back->attributes[i].type != message->attributes[i].type ||
            back->attributes[i].value != message->attributes[i].value)
            return false;
    }
    return true;
}

} // namespace

bool feedTurnDatagram(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView datagram(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The classification decides which parser's properties are checked.
    switch (stun::classify(datagram)) {
    case stun::DatagramKind::ChannelData:
        return channelDataHolds(datagram);
    case stun::DatagramKind::Stun:
        return stunHolds(datagram);
    case stun::DatagramKind::Other:
        // Neither parser may take what the classification refused.
        return !stun::parseChannelData(datagram) && !stun::parseMessage(datagram);
    }
    // Reached only if classify returns a value outside the three handled kinds.
    return true;
}

} // namespace kq::fuzz
