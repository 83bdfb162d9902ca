// SPDX-License-Identifier: MIT
// The STUN/TURN codec: the sample messages of RFC 5769 (integrity, fingerprint, XOR addresses),
// the requests the relay client builds, answers and their attributes, and ChannelData.
#include "net/peer/stun_codec.h"

#include <QTest>

using namespace kq;

namespace {

QByteArray hex(const QByteArray& text)
{
    return QByteArray::fromHex(text); // spaces are skipped
}

// RFC 5769 2.1: request with a short-term password (the USERNAME is padded with spaces).
const QByteArray kSampleRequest = hex(
    "00 01 00 58 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae"
    "80 22 00 10 53 54 55 4e 20 74 65 73 74 20 63 6c 69 65 6e 74"
    "00 24 00 04 6e 00 01 ff"
    "80 29 00 08 93 2f f9 b1 51 26 3b 36"
    "00 06 00 09 65 76 74 6a 3a 68 36 76 59 20 20 20"
    "00 08 00 14 9a ea a7 0c bf d8 cb 56 78 1e f2 b5 b2 d3 f2 49 c1 b5 71 a2"
    "80 28 00 04 e5 7a 3b cf");
// 2.2: IPv4 response, XOR-MAPPED-ADDRESS 192.0.2.1:32853.
const QByteArray kSampleIpv4Response = hex(
    "01 01 00 3c 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae"
    "80 22 00 0b 74 65 73 74 20 76 65 63 74 6f 72 20"
    "00 20 00 08 00 01 a1 47 e1 12 a6 43"
    "00 08 00 14 2b 91 f5 99 fd 9e 90 c3 8c 74 89 f9 2a f9 ba 53 f0 6b e7 d7"
    "80 28 00 04 c0 7d 4c 96");
// 2.3: IPv6 response, XOR-MAPPED-ADDRESS [2001:db8:1234:5678:11:2233:4455:6677]:32853.
const QByteArray kSampleIpv6Response = hex(
    "01 01 00 48 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae"
    "80 22 00 0b 74 65 73 74 20 76 65 63 74 6f 72 20"
    "00 20 00 14 00 02 a1 47 01 13 a9 fa a5 d3 f1 79 bc 25 f4 b5 be d2 b9 d9"
    "00 08 00 14 a3 82 95 4e 4b e6 7b f1 17 84 c9 7c 82 92 c2 75 bf e3 ed 41"
    "80 28 00 04 c8 fb 0b 4c");
// 2.4: request with long-term credentials (no FINGERPRINT).
const QByteArray kSampleLongTermRequest = hex(
    "00 01 00 60 21 12 a4 42 78 ad 34 33 c6 ad 72 c0 29 da 41 2e"
    "00 06 00 12 e3 83 9e e3 83 88 e3 83 aa e3 83 83 e3 82 af e3 82 b9 00 00"
    "00 15 00 1c 66 2f 2f 34 39 39 6b 39 35 34 64 36 4f 4c 33 34 6f 4c 39 46 53 54 76 79 36 34 73 41"
    "00 14 00 0b 65 78 61 6d 70 6c 65 2e 6f 72 67 00"
    "00 08 00 14 f6 70 24 65 6d d6 4a 3e 02 b8 e0 71 2e 85 c9 a2 8c a8 96 66");

// Short-term credentials use the password itself as the MESSAGE-INTEGRITY key; the data rows below
// pass it unchanged.
const QByteArray kShortTermPassword = "VOgYmcXo6WrTqBz/QlBxDz";
// The long-term sample's user name (six katakana) and its password after SASLprep.
const QByteArray kLongTermUser = QString::fromUtf8("\u30DE\u30C8\u30EA\u30C3\u30AF\u30B9").toUtf8();
const QByteArray kLongTermPassword = "TheMatrIX";

// Returns the byte offset of the first attribute of the given type, or -1; it walks the attribute
// headers after the fixed header, reading each big-endian type and length, and stops once fewer
// than four bytes remain.
qsizetype offsetOf(const QByteArray& message, quint16 attributeType)
{
    qsizetype at = stun::kHeaderSize;
    while (at + 4 <= message.size()) {
        const quint16 type = static_cast<quint16>((static_cast<quint8>(message[at]) << 8) | static_cast<quint8>(message[at + 1]));
        const int length = (static_cast<quint8>(message[at + 2]) << 8) | static_cast<quint8>(message[at + 3]);
        if (type == attributeType)
            return at;
        // Values are padded to a multiple of four: a length of 5 gives (5 + 3) & ~3 = 8, so the
        // walk moves 4 + 8 = 12 bytes.
        at += 4 + ((length + 3) & ~3);
    }
    return -1;
}

} // namespace

class TestStunCodec : public QObject
{
    Q_OBJECT

private slots:
    // ---- RFC 5769 ----------------------------------------------------------------------
    void sampleVectors_data()
    {
        QTest::addColumn<QByteArray>("message");
        // The key that signs each sample: the short-term password as it is, or for the long-term
        // sample the key derived from user, realm and password.
        QTest::addColumn<QByteArray>("key");
        // The long-term sample ends with MESSAGE-INTEGRITY, so its fingerprint check must come out
        // false.
        QTest::addColumn<bool>("hasFingerprint");
        QTest::newRow("2.1 request") << kSampleRequest << kShortTermPassword << true;
        QTest::newRow("2.2 IPv4 response") << kSampleIpv4Response << kShortTermPassword << true;
        QTest::newRow("2.3 IPv6 response") << kSampleIpv6Response << kShortTermPassword << true;
        QTest::newRow("2.4 long-term request")
            << kSampleLongTermRequest << stun::longTermKey(kLongTermUser, "example.org", kLongTermPassword) << false;
    }
    void sampleVectors()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, key);
        QFETCH(bool, hasFingerprint);

        // Integrity and fingerprint are recognised ...
        QVERIFY(stun::verifyMessageIntegrity(message, key));
        QCOMPARE(stun::verifyFingerprint(message), hasFingerprint);
        // One extra byte of key must already change the HMAC and fail the check.
        QVERIFY(!stun::verifyMessageIntegrity(message, key + "x"));

        // ... and written byte for byte: the message up to MESSAGE-INTEGRITY, completed again.
        const qsizetype integrityAt = offsetOf(message, stun::MessageIntegrity);
        // A result above zero means the attribute was found after the header.
        QVERIFY(integrityAt > 0);
        QByteArray rebuilt = message.first(integrityAt);
        stun::appendMessageIntegrity(rebuilt, key);
        if (hasFingerprint)
            stun::appendFingerprint(rebuilt);
        QCOMPARE(rebuilt.toHex(' '), message.toHex(' '));

        // A flipped bit anywhere before the fingerprint breaks it.
        if (hasFingerprint) {
            QByteArray damaged = message;
            // Byte 24 is the first value byte of the first attribute, just past the 20-byte header
            // and a 4-byte attribute header.
            damaged[24] = static_cast<char>(damaged[24] ^ 0x01);
            QVERIFY(!stun::verifyFingerprint(damaged));
            // The same flip breaks the HMAC too, which covers every byte before MESSAGE-INTEGRITY.
            QVERIFY(!stun::verifyMessageIntegrity(damaged, key));
        }
    }

    void sampleAttributes()
    {
        // parseMessage splits the header into type and transaction ID and lists the attributes in
        // wire order.
        const std::optional<stun::Message> request = stun::parseMessage(kSampleRequest);
        QVERIFY(request);
        QCOMPARE(request->type, quint16(stun::Binding));
        QCOMPARE(stun::messageClass(request->type), stun::MessageClass::Request);
        QCOMPARE(request->transactionId, hex("b7 e7 a7 01 bc 34 d6 86 fa 87 df ae"));
        // Every attribute of the sample is listed, the integrity and fingerprint ones included.
        QCOMPARE(request->attributes.size(), 6);
        QCOMPARE(request->attribute(0x8022), QByteArray("STUN test client"));
        // The value keeps its declared length, so the padding spaces after it are not part of it.
        QCOMPARE(request->attribute(stun::Username), QByteArray("evtj:h6vY"));

        const std::optional<stun::Message> v4 = stun::parseMessage(kSampleIpv4Response);
        QVERIFY(v4);
        QCOMPARE(stun::messageClass(v4->type), stun::MessageClass::Success);
        QCOMPARE(stun::messageMethod(v4->type), quint16(stun::Binding));
        QCOMPARE(v4->attribute(0x8022), QByteArray("test vector"));
        // The attribute is dereferenced unchecked, so the sample must contain it.
        const std::optional<stun::Address> mapped = stun::decodeXorAddress(*v4->attribute(stun::XorMappedAddress));
        QVERIFY(mapped);
        QCOMPARE(mapped->ipv4, 0xC0000201u); // 192.0.2.1
        QCOMPARE(mapped->port, quint16(32853));
        // Encoding the decoded address back yields the sample's eight value bytes, so decode and
        // encode agree.
        QCOMPARE(stun::xorAddressValue(0xC0000201u, 32853), hex("00 01 a1 47 e1 12 a6 43"));

        // The client is IPv4 only: an IPv6 address is no address for it.
        const std::optional<stun::Message> v6 = stun::parseMessage(kSampleIpv6Response);
        QVERIFY(v6);
        // The IPv6 family is refused outright by decodeXorAddress.
        QVERIFY(!stun::decodeXorAddress(*v6->attribute(stun::XorMappedAddress)));

        const std::optional<stun::Message> longTerm = stun::parseMessage(kSampleLongTermRequest);
        QVERIFY(longTerm);
        // Compared as raw UTF-8 bytes; no normalisation is applied on reading.
        QCOMPARE(longTerm->attribute(stun::Username), kLongTermUser);
        QCOMPARE(longTerm->attribute(stun::Nonce), QByteArray("f//499k954d6OL34oL9FSTvy64sA"));
        QCOMPARE(longTerm->attribute(stun::Realm), QByteArray("example.org"));
    }

    // ---- requests the client builds -----------------------------------------------------
    void requestLayout()
    {
        // A fixed transaction ID makes the whole request predictable except its CRC.
        const QByteArray id = hex("01 02 03 04 05 06 07 08 09 0a 0b 0c");
        QByteArray attributes;
        // Attributes appended in this order must keep this order in the built request.
        stun::appendAttribute(attributes, stun::RequestedTransport, stun::udpTransportValue());
        stun::appendAttribute(attributes, stun::Lifetime, stun::u32Value(600));

        // Without a key: the attributes and FINGERPRINT only.
        const QByteArray plain = stun::buildRequest(stun::Allocate, id, attributes, {});
        // Expected are the header, both attributes and the FINGERPRINT type and length; its four
        // CRC bytes are copied from the result because verifyFingerprint checks them below.
        QCOMPARE(plain.toHex(' '), hex("00 03 00 18 21 12 a4 42 01 02 03 04 05 06 07 08 09 0a 0b 0c"
                                       "00 19 00 04 11 00 00 00 00 0d 00 04 00 00 02 58"
                                       "80 28 00 04")
                                           .append(plain.right(4))
                                           .toHex(' '));
        QVERIFY(stun::verifyFingerprint(plain));
        QCOMPARE(offsetOf(plain, stun::MessageIntegrity), qsizetype(-1));

        // With a key: USERNAME, REALM, NONCE, MESSAGE-INTEGRITY, FINGERPRINT, in that order.
        const QByteArray key = stun::longTermKey("user", "realm", "pass");
        // Credentials are user, realm, nonce and the ready key, here derived by longTermKey from
        // the same user and realm with a password.
        const QByteArray signed_ = stun::buildRequest(stun::Allocate, id, attributes, {"user", "realm", "nonce-1", key});
        const std::optional<stun::Message> parsed = stun::parseMessage(signed_);
        QVERIFY(parsed);
        QList<quint16> order;
        for (const stun::Attribute& a : parsed->attributes)
            order.append(a.type);
        // The caller's attributes come first, then the credentials, then the two trailing checks.
        QCOMPARE(order, (QList<quint16>{stun::RequestedTransport, stun::Lifetime, stun::Username, stun::Realm,
                                        stun::Nonce, stun::MessageIntegrity, stun::Fingerprint}));
        QCOMPARE(parsed->attribute(stun::Nonce), QByteArray("nonce-1"));
        QVERIFY(stun::verifyMessageIntegrity(signed_, key));
        QVERIFY(!stun::verifyMessageIntegrity(signed_, stun::longTermKey("user", "realm", "wrong")));
        QVERIFY(stun::verifyFingerprint(signed_));
        // Every attribute is padded, so the whole message stays a multiple of four bytes.
        QCOMPARE(signed_.size() % 4, 0);
        // The header's big-endian length field counts everything after the 20-byte header.
        QCOMPARE(signed_.size() - stun::kHeaderSize, qsizetype((static_cast<quint8>(signed_[2]) << 8) | static_cast<quint8>(signed_[3])));
    }

    void attributeValues()
    {
        // The channel number fills the first two value bytes; the last two are zero.
        QCOMPARE(stun::channelNumberValue(0x4000), hex("40 00 00 00"));
        QCOMPARE(stun::udpTransportValue(), hex("11 00 00 00"));
        // Values are big-endian: 600 is 0x0258.
        QCOMPARE(stun::u32Value(600), hex("00 00 02 58"));
        // 127.0.0.1:50000 XOR the cookie.
        QCOMPARE(stun::xorAddressValue(0x7F000001, 50000), hex("00 01 e2 42 5e 12 a4 43"));
        const std::optional<stun::Address> back = stun::decodeXorAddress(hex("00 01 e2 42 5e 12 a4 43"));
        QVERIFY(back);
        QCOMPARE(back->ipv4, 0x7F000001u);
        QCOMPARE(back->port, quint16(50000));
        // Seven bytes are one short of an IPv4 XOR address value, so decoding refuses them.
        QVERIFY(!stun::decodeXorAddress(hex("00 01 e2 42 5e 12 a4")));
        // The well-known CRC-32 check value for this input, confirming crc32 is the usual CRC-32.
        QCOMPARE(stun::crc32("123456789"), 0xCBF43926u);

        QByteArray padded;
        stun::appendAttribute(padded, stun::Realm, "abcde");
        // Five value bytes are followed by three zero bytes so the next attribute starts on a
        // four-byte boundary, while the length field still says 5.
        QCOMPARE(padded, hex("00 14 00 05 61 62 63 64 65 00 00 00"));
    }

    void messageTypes_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("cls");
        QTest::addColumn<int>("type");
        // The rows show how the class sits in the type: a request adds nothing to the method, a
        // success adds 0x0100, an error 0x0110 and an indication 0x0010.
        QTest::newRow("allocate request") << int(stun::Allocate) << int(stun::MessageClass::Request) << 0x0003;
        QTest::newRow("allocate success") << int(stun::Allocate) << int(stun::MessageClass::Success) << 0x0103;
        QTest::newRow("allocate error") << int(stun::Allocate) << int(stun::MessageClass::Error) << 0x0113;
        QTest::newRow("refresh error") << int(stun::Refresh) << int(stun::MessageClass::Error) << 0x0114;
        QTest::newRow("channel bind success") << int(stun::ChannelBind) << int(stun::MessageClass::Success) << 0x0109;
        QTest::newRow("data indication") << 0x0007 << int(stun::MessageClass::Indication) << 0x0017;
    }
    void messageTypes()
    {
        QFETCH(int, method);
        QFETCH(int, cls);
        QFETCH(int, type);
        // Building a type and splitting it again must round-trip both ways.
        QCOMPARE(stun::messageType(static_cast<quint16>(method), static_cast<stun::MessageClass>(cls)), quint16(type));
        QCOMPARE(stun::messageMethod(static_cast<quint16>(type)), quint16(method));
        QCOMPARE(stun::messageClass(static_cast<quint16>(type)), static_cast<stun::MessageClass>(cls));
    }

    // ---- reading answers -----------------------------------------------------------------
    void parseLimits_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<int>("attributes");
        // The rest of a header after type and length: the magic cookie and a transaction ID; each
        // row puts type and length in front.
        const QByteArray head = "21 12 a4 42 00 00 00 00 00 00 00 00 00 00 00 00";
        // A header with length 0 is a complete message without attributes.
        QTest::newRow("header only") << hex("01 13 00 00 " + head) << true << 0;
        // Nineteen bytes are too few for the header.
        QTest::newRow("19 bytes") << hex("01 13 00 00 " + head).chopped(1) << false << 0;
        // Only the cookie differs from head, and that alone refuses the datagram.
        QTest::newRow("wrong cookie") << hex("01 13 00 00 21 12 a4 43 00 00 00 00 00 00 00 00 00 00 00 00") << false << 0;
        // A declared length that runs past the datagram refuses the whole message.
        QTest::newRow("length past the end") << hex("01 13 00 08 " + head + "00 09 00 04") << false << 0;
        // The second attribute claims more bytes than remain inside the declared length; the walk
        // stops there, yet the first attribute is kept and the message parses.
        QTest::newRow("truncated attribute stops the walk")
            << hex("01 13 00 0c " + head + "00 15 00 01 61 00 00 00 00 14 00 09") << true << 1;
        // Only the declared length is read; bytes beyond it are not looked at.
        QTest::newRow("bytes after the length are ignored")
            << hex("01 13 00 08 " + head + "00 15 00 01 61 00 00 00 ff ff ff ff") << true << 1;
        // The last attribute may lack its padding when the declared length ends there too.
        QTest::newRow("unpadded last attribute")
            << hex("01 13 00 05 " + head + "00 15 00 01 61") << true << 1;
    }
    void parseLimits()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, parses);
        QFETCH(int, attributes);
        const std::optional<stun::Message> message = stun::parseMessage(datagram);
        QCOMPARE(message.has_value(), parses);
        if (message)
            QCOMPARE(message->attributes.size(), attributes);
    }

    void errorCodes_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("reason");
        // errorCodeValue builds the values that the decoder is then checked against.
        QTest::newRow("401") << stun::errorCodeValue(401, "Unauthorized") << 401 << QByteArray("Unauthorized");
        QTest::newRow("438") << stun::errorCodeValue(438, "Stale Nonce") << 438 << QByteArray("Stale Nonce");
        // Built by hand: the third byte is the hundreds digit and the fourth the rest, 4 * 100 +
        // 0x56 = 486, followed by the reason text.
        QTest::newRow("486") << hex("00 00 04 56") + "Allocation Quota Reached" << 486
                             << QByteArray("Allocation Quota Reached");
        QTest::newRow("UTF-8 reason") << stun::errorCodeValue(403, "Verboten \xc3\xa4") << 403 << QByteArray("Verboten \xc3\xa4");
        // Just the four code bytes give code 500 and an empty reason.
        QTest::newRow("no reason") << hex("00 00 05 00") << 500 << QByteArray();
        // Three bytes cannot hold a code, so decodeError yields code 0 and an empty reason instead
        // of failing.
        QTest::newRow("too short") << hex("00 00 04") << 0 << QByteArray();
    }
    void errorCodes()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, code);
        QFETCH(QByteArray, reason);
        const stun::Error error = stun::decodeError(value);
        QCOMPARE(error.code, code);
        QCOMPARE(error.reason, reason);
    }

    // ---- ChannelData ---------------------------------------------------------------------
    void channelData_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QByteArray>("payload"); // empty with channel -1: not ChannelData
        // Payload padded to four bytes; the length field counts only the five real ones.
        QTest::newRow("padded") << hex("40 00 00 05 68 65 6c 6c 6f 00 00 00") << int(stun::DatagramKind::ChannelData)
                                << 0x4000 << QByteArray("hello");
        // Padding is not required on reading.
        QTest::newRow("unpadded") << hex("40 01 00 02 68 69") << int(stun::DatagramKind::ChannelData) << 0x4001
                                  << QByteArray("hi");
        QTest::newRow("empty payload") << hex("40 00 00 00") << int(stun::DatagramKind::ChannelData) << 0x4000 << QByteArray();
        // Classified as ChannelData by its first byte, but parsing refuses a length that runs past
        // the datagram.
        QTest::newRow("length past the end") << hex("40 00 00 09 68 65 6c 6c 6f 00 00 00")
                                             << int(stun::DatagramKind::ChannelData) << -1 << QByteArray();
        // Too short for the four-byte header, so not ChannelData at all.
        QTest::newRow("three bytes") << hex("40 00 00") << int(stun::DatagramKind::Other) << -1 << QByteArray();
        // A first byte of 0xFF still counts as ChannelData, and parsing accepts it.
        QTest::newRow("high first byte") << hex("ff ff 00 01 61") << int(stun::DatagramKind::ChannelData) << 0xFFFF
                                         << QByteArray("a");
        // A STUN message is told apart by classify and yields no ChannelData.
        QTest::newRow("STUN") << kSampleIpv4Response << int(stun::DatagramKind::Stun) << -1 << QByteArray();
        // A first byte just below 0x40 that is no STUN message is neither kind.
        QTest::newRow("junk") << hex("3f 00 00 01 61") << int(stun::DatagramKind::Other) << -1 << QByteArray();
    }
    void channelData()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(int, kind);
        QFETCH(int, channel);
        QFETCH(QByteArray, payload);
        QCOMPARE(int(stun::classify(datagram)), kind);
        const std::optional<stun::ChannelData> data = stun::parseChannelData(datagram);
        QCOMPARE(data.has_value(), channel >= 0);
        if (data) {
            QCOMPARE(int(data->channel), channel);
            QCOMPARE(data->payload.toByteArray(), payload);
        }
    }

    void channelDataBuilt()
    {
        // Sizes 0 to 5 cover every padding amount, and 1200 a full-sized payload.
        for (int size : {0, 1, 2, 3, 4, 5, 1200}) {
            const QByteArray payload(size, 'x');
            const QByteArray message = stun::buildChannelData(0x4000, payload);
            QCOMPARE(message.size() % 4, 0);
            // Four header bytes plus at most three padding bytes make 7; the 16 more allow for
            // allocator rounding, so a second growth of the buffer would exceed the bound.
            QVERIFY(message.capacity() <= payload.size() + 7 + 16); // one buffer, reserved up front
            const std::optional<stun::ChannelData> back = stun::parseChannelData(message);
            QVERIFY(back);
            QCOMPARE(back->channel, quint16(0x4000));
            QCOMPARE(back->payload.toByteArray(), payload);
        }
        // 0x10000 bytes do not fit the 16-bit length field, so the build returns an empty array.
        QVERIFY(stun::buildChannelData(0x4000, QByteArray(0x10000, 'x')).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStunCodec)
#include "tst_stun_codec.moc"
