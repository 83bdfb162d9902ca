// SPDX-License-Identifier: MIT
// One remote talker's jitter map, start rules, decoding with FEC and concealment, and the limits
// that keep outside packets from growing it.
#include "opus_frames.h"
#include "tone_analysis.h"
#include "voice/talker_slot.h"

#include <QTest>
#include <vector>

using namespace kq::voice;
using namespace kq::voice::test;

namespace {

// Encodes 40 frames of the 1 kHz sine once, on first use, and shares them across all tests.
const std::vector<QByteArray>& tone()
{
    static const std::vector<QByteArray> frames = encodeFrames(40, [](long n) { return sineAt(n); });
    return frames;
}

QByteArray frame(qint64 seq)
{
    // Sequence numbers map onto the 40 frames cyclically: 65533 takes frame 65533 % 40 = 13.
    return tone()[std::size_t(seq % 40)];
}

// Takes samples out of the FIFO as playback would.
int drain(TalkerSlot& slot, int count)
{
    // Mixes into a zeroed buffer at gain 1; the return value is how many samples the slot
    // supplied.
    std::vector<float> out(std::size_t(count), 0.0f);
    return slot.mixInto(out.data(), count, 1.0f);
}

} // namespace

class TestTalkerSlot : public QObject
{
    Q_OBJECT

private slots:
    // One packet is not enough to start and nothing is mixed before the start; a second
    // consecutive packet starts playback.
    void twoPacketsStartPlaying()
    {
        TalkerSlot slot;
        QVERIFY(slot.createDecoder());
        QVERIFY(slot.receive(10, frame(10), 0));
        slot.service(0, 0);
        QVERIFY(!slot.started());
        QCOMPARE(drain(slot, 480), 0);
        QVERIFY(slot.receive(11, frame(11), 20));
        slot.service(20, 20);
        QVERIFY(slot.started());
        QCOMPARE(slot.stats().decoded, 2);
        // Both packets are decoded into the FIFO, the map is empty again and 12 is expected next.
        QCOMPARE(slot.fifoSize(), 2 * kFrameSamples);
        QCOMPARE(slot.nextSeq(), 12);
        QCOMPARE(slot.mapSize(), 0);
    }

    // With the lone packet received at 1000 ms, a service at 1119 ms is too early and one at 1120
    // ms, 120 ms later, starts playback.
    void onePacketStartsAfter120Ms()
    {
        TalkerSlot slot;
        QVERIFY(slot.createDecoder());
        slot.receive(5, frame(5), 1000);
        slot.service(1119, 1000);
        QVERIFY(!slot.started());
        slot.service(1120, 1000);
        QVERIFY(slot.started());
        QCOMPARE(slot.fifoSize(), kFrameSamples);
    }

    void latePacketsAreDropped()
    {
        TalkerSlot slot;
        QVERIFY(slot.createDecoder());
        slot.receive(10, frame(10), 0);
        slot.receive(11, frame(11), 0);
        slot.service(0, 0);
        // With 12 expected, anything below it, including a repeat of 11, is refused and counted
        // late; 12 itself is taken.
        QVERIFY(!slot.receive(9, frame(9), 10));
        QVERIFY(!slot.receive(11, frame(11), 10));
        QCOMPARE(slot.stats().late, 2);
        QVERIFY(slot.receive(12, frame(12), 10));
    }

    void sequenceWrapKeepsOrder()
    {
        TalkerSlot slot;
        QVERIFY(slot.createDecoder());
        qint64 t = 0;
        // The 16-bit numbers cross the wrap; each is received, decoded and drained in turn.
        for (int h : {65533, 65534, 65535, 0, 1, 2}) {
            QVERIFY(slot.receive(std::uint16_t(h), frame(h), t));
            slot.service(t, t);
            drain(slot, kFrameSamples);
            t += 40;
        }
        // The slot keeps an unwrapped running number, so 2 after the wrap becomes 65536 + 2.
        QCOMPARE(slot.maxSeq(), qint64(65536 + 2));
        QCOMPARE(slot.stats().decoded, 6);
        QCOMPARE(slot.stats().late, 0);
        // 65535 again is now long gone.
        QVERIFY(!slot.receive(65535, frame(0), t));
    }

    void gapIsFilledFromTheNextPacketsFec()
    {
        TalkerSlot slot;
        QVERIFY(slot.createDecoder());
        for (qint64 seq : {10, 11, 13})
            slot.receive(std::uint16_t(seq), frame(seq), 0);
        slot.service(0, 0);
        // 10 and 11 are decoded; 13 waits in the map behind the missing 12.
        QCOMPARE(slot.stats().decoded, 2);
        // 40 ms or more still buffered: 12 gets more time.
        drain(slot, kFrameSamples);
        // After one frame is drained enough is still buffered, so 12 is neither recovered nor
        // concealed yet.
        slot.service(10, 0);
        QCOMPARE(slot.stats().fecDecoded, 0);
        QCOMPARE(slot.nextSeq(), 12);
        // Below 40 ms: 12 comes from 13's FEC data, then 13 itself.
        drain(slot, 1);
        slot.service(20, 0);
        QCOMPARE(slot.stats().fecDecoded, 1);
        QCOMPARE(slot.stats().concealed, 0);
        QCOMPARE(slot.stats().decoded, 3);
        QCOMPARE(slot.nextSeq(), 14);
        // 12 arriving now is late.
        QVERIFY(!slot.receive(12, frame(12), 30));
    }

    void gapWithoutSuccessorIsConcealed()
    {
        TalkerSlot slot;
        QVERIFY(slot.createDecoder());
        for (qint64 seq : {10, 11, 14})
            slot.receive(std::uint16_t(seq), frame(seq), 0);
        slot.service(0, 0);
        drain(slot, 2 * kFrameSamples);
        slot.service(10, 0);
        // Draining both frames empties the FIFO, so 12 is filled at once, and by concealment
        // because 13 is missing.
        QCOMPARE(slot.stats().concealed, 1); // 12: no 13 to take FEC data from
        QCOMPARE(slot.stats().fecDecoded, 0); // 13 waits while 40 ms are buffered
        drain(slot, 1);
        slot.service(20, 0);
        QCOMPARE(slot.stats().fecDecoded, 1); // 13: from 14
        QCOMPARE(slot.stats().decoded, 3);
    }

    void waitsWhileNothingFollows()
    {
        TalkerSlot slot;
        QVERIFY(slot.createDecoder());
        slot.receive(10, frame(10), 0);
        slot.receive(11, frame(11), 0);
        slot.service(0, 0);
        drain(slot, 2 * kFrameSamples);
        // With nothing after 11, the slot neither conceals nor recovers, yet stays started.
        slot.service(50, 40);
        QCOMPARE(slot.stats().concealed + slot.stats().fecDecoded, 0);
        QVERIFY(slot.started());
        QCOMPARE(drain(slot, 480), 0);
        // Draining the empty FIFO counts one underrun and mixes nothing.
        QCOMPARE(slot.stats().underruns, 1);
    }

    void spurtEndsAfterSilence()
    {
        TalkerSlot slot;
        QVERIFY(slot.createDecoder());
        slot.receive(10, frame(10), 0);
        slot.receive(11, frame(11), 0);
        slot.service(0, 0);
        drain(slot, 2 * kFrameSamples);
        // With the last packet at 0 ms, the spurt still runs at 200 ms and ends at 201 ms.
        slot.service(200, 0);
        QVERIFY(slot.started());
        slot.service(201, 0);
        QVERIFY(!slot.started());
        // The next spurt buffers again, from wherever it begins.
        slot.receive(30, frame(30), 500);
        slot.service(500, 500);
        QVERIFY(!slot.started());
        slot.receive(31, frame(31), 540);
        slot.service(540, 540);
        QVERIFY(slot.started());
        QCOMPARE(slot.nextSeq(), 32);
        // The new spurt needs its two packets again, and the count of spurts reaches 2.
        QCOMPARE(slot.stats().spurts, 2);
    }

    void duplicateReplacesOlderCopy()
    {
        TalkerSlot slot;
        QVERIFY(slot.createDecoder());
        slot.receive(10, QByteArray("old"), 0);
        slot.receive(10, frame(10), 5);
        // The second copy of 10 replaces the "old" payload, leaving one entry, which decodes
        // without error.
        QCOMPARE(slot.mapSize(), 1);
        // The lone packet is far enough past 120 ms to start playing.
        slot.service(200, 5);
        QCOMPARE(slot.stats().decodeErrors, 0);
        QCOMPARE(slot.stats().decoded, 1);
    }

    void packetsFarAheadAreRefused()
    {
        TalkerSlot slot;
        QVERIFY(slot.createDecoder());
        slot.receive(10, frame(10), 0);
        slot.receive(11, frame(11), 0);
        slot.service(0, 0);
        QCOMPARE(slot.nextSeq(), 12);
        // With 12 expected, the window accepts up to 12 + kJitterWindowPackets and refuses one
        // further, as well as 30000.
        QVERIFY(slot.receive(std::uint16_t(12 + kJitterWindowPackets), frame(0), 1));
        QVERIFY(!slot.receive(std::uint16_t(13 + kJitterWindowPackets), frame(0), 1));
        QVERIFY(!slot.receive(30000, frame(0), 1));
        QCOMPARE(slot.stats().tooFarAhead, 2);
        // Refused packets do not drag the running number along.
        QCOMPARE(slot.maxSeq(), qint64(12 + kJitterWindowPackets));
        QVERIFY(slot.receive(12, frame(12), 2));
    }

    void mapIsCapped()
    {
        // Without a decoder nothing ever leaves the map: the cap is all that bounds it.
        TalkerSlot slot;
        // Arrival time in ms equals the sequence number.
        for (int seq = 0; seq < 1000; ++seq)
            slot.receive(std::uint16_t(seq), frame(seq), seq);
        slot.service(2000, 1000);
        QCOMPARE(slot.mapSize(), kJitterMapCap);
        // Every packet beyond the cap is refused and counted once: 1000 - kJitterMapCap.
        QCOMPARE(slot.stats().mapFull, 1000 - kJitterMapCap);
        QVERIFY(!slot.started());
    }

    void decodeErrorsAreConcealed_data()
    {
        // Malformed Opus payloads that the decoder cannot turn into a frame.
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("code 3 without its count byte") << QByteArray("\x03", 1);
        QTest::newRow("60 ms frame, longer than the buffer") << QByteArray("\x18\x00\x00", 3);
        QTest::newRow("random bytes") << QByteArray::fromHex("ffffffffffffffffffffff");
    }
    void decodeErrorsAreConcealed()
    {
        QFETCH(QByteArray, payload);
        TalkerSlot slot;
        QVERIFY(slot.createDecoder());
        slot.receive(10, payload, 0);
        slot.receive(11, frame(11), 0);
        slot.service(0, 0);
        // Each of the two packets counts as decoded or as an error, every error is replaced by
        // concealment, and the FIFO stays within the target plus one frame.
        QCOMPARE(slot.stats().decodeErrors + slot.stats().decoded, 2);
        QVERIFY(slot.stats().decodeErrors >= 1);
        QCOMPARE(slot.stats().concealed, slot.stats().decodeErrors);
        QVERIFY(slot.fifoSize() > 0);
        QVERIFY(slot.fifoSize() <= kPlayTargetSamples + kFrameSamples);
    }

    void fifoNeverPassesItsCap()
    {
        TalkerSlot slot;
        QVERIFY(slot.createDecoder());
        // Sixty packets all ready at once: repeated servicing must stop decoding at the FIFO
        // target, so nothing is dropped and the peak stays within target plus a frame.
        for (int seq = 0; seq < 60; ++seq)
            slot.receive(std::uint16_t(seq), frame(seq), 0);
        for (int i = 0; i < 100; ++i)
            slot.service(i, 0);
        QVERIFY(slot.fifoSize() <= kPlayCapSamples);
        QVERIFY(slot.stats().maxFifo <= kPlayTargetSamples + kFrameSamples);
        QCOMPARE(slot.stats().fifoDropped, 0);
    }

    void decodedToneIsTheTone()
    {
        TalkerSlot slot;
        QVERIFY(slot.createDecoder());
        std::vector<float> out;
        // One packet in, one service and one frame out per 40 ms step, collected into a single
        // output.
        for (int seq = 0; seq < 20; ++seq) {
            slot.receive(std::uint16_t(seq), frame(seq), seq * 40);
            slot.service(seq * 40, seq * 40);
            std::vector<float> block(kFrameSamples, 0.0f);
            slot.mixInto(block.data(), kFrameSamples, 1.0f);
            out.insert(out.end(), block.begin(), block.end());
        }
        // The first 8 frames are skipped; the next 9600 samples (200 ms at 48 kHz) must cross zero
        // at about 1 kHz and hold over 90 % of their power there.
        const int from = 8 * kFrameSamples;
        QVERIFY(std::abs(zeroCrossingFrequency(out.data() + from, 9600) - 1000.0) < 10.0);
        QVERIFY(toneShare(out.data() + from, 9600, 1000.0) > 0.9);
    }
};

QTEST_GUILESS_MAIN(TestTalkerSlot)
#include "tst_talker_slot.moc"
