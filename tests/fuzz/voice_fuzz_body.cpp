// SPDX-License-Identifier: MIT
#include "voice_fuzz_body.h"

#include "voice/voice_engine.h"
#include "voice/voice_packet.h"

#include <opus.h>

#include <array>
#include <cmath>
#include <cstring>

namespace kq::fuzz {

namespace {

// A playback device the body pulls from itself; there is no microphone.
class PulledDevice final : public platform::AudioDevice
{
public:
    // The engine's playback callback is parked in a slot the body owns, so the body can pull audio
    // itself whenever it chooses.
    explicit PulledDevice(platform::AudioCallback callback, platform::AudioCallback* slot) : m_slot(slot)
    {
        *m_slot = std::move(callback);
    }
    ~PulledDevice() override { close(); }
    bool start() override { return true; }
    // Clearing the slot makes the body's playback check fail after close, so no block is pulled
    // from a closed device.
    void close() override { *m_slot = nullptr; }
    std::string name() const override { return {}; }

private:
    platform::AudioCallback* m_slot;
};

// Capture devices are refused with nullptr; every playback device writes its callback into the
// same single slot.
class PulledAudio final : public platform::AudioSystem
{
public:
    explicit PulledAudio(platform::AudioCallback* slot) : m_slot(slot) {}
    std::vector<std::string> deviceNames(bool) override { return {}; }
    std::unique_ptr<platform::AudioDevice> openDevice(bool capture, const std::string&, const platform::AudioDeviceFormat&,
                                                      platform::AudioCallback callback) override
    {
        if (capture)
            return nullptr;
        return std::make_unique<PulledDevice>(std::move(callback), m_slot);
    }

private:
    platform::AudioCallback* m_slot;
};

// A cursor over the input. byte() yields 0 past the end, and bytes() clamps to what remains: with
// size 10 and pos 8, bytes(6) returns 2 bytes.
struct Reader
{
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool more() const { return pos < size; }
    std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
    QByteArray bytes(std::size_t n)
    {
        n = std::min(n, size - pos);
        QByteArray out(reinterpret_cast<const char*>(data + pos), static_cast<qsizetype>(n));
        pos += n;
        return out;
    }
};

} // namespace

bool feedVoiceInput(const std::uint8_t* data, std::size_t size)
{
    // Filled when the engine opens its playback device.
    platform::AudioCallback playback;
    qint64 now = 0;
    voice::VoiceEngineOptions options;
    options.openAudio = [&playback] { return std::make_unique<PulledAudio>(&playback); };
    // The engine's clock reads now, so time moves only when advance steps it.
    options.clock = [&now] { return now; };
    options.switches = voice::VoiceTestSwitches{};
    // With ownWorker off, the body drives the worker itself through runWorkerOnce.
    options.ownWorker = false;
    // The key reader reports every key as not held.
    options.openKeys = [] { return voice::KeyReader([](int) { return false; }); };
    options.log = [](const QString&) {};
    voice::VoiceEngine engine(std::move(options));
    voice::VoiceConfig config;
    // With capture off, no microphone device is asked for, which PulledAudio would refuse anyway.
    config.capture = false;
    QString error;
    // A failed start counts as a broken invariant.
    if (!engine.start(config, [](const QByteArray&) {}, error))
        return false;

    std::array<float, voice::kPeriodSamples> block{};
    bool ok = true;
    // Steps in 5 ms ticks, running the worker once per tick. On every 10 ms mark it pulls a block
    // and checks each sample is finite and within -1..1, and it checks the FIFOs of slots 0 and 1
    // against kPlayCapSamples. From now = 0, advance(20) runs the worker at 0, 5, 10 and 15 and
    // pulls at 0 and 10; a failure ends the loop early.
    const auto advance = [&](int ms) {
        for (int step = 0; step < ms && ok; step += 5, now += 5) {
            engine.runWorkerOnce();
            if (now % 10 == 0 && playback) {
                playback(block.data(), static_cast<int>(block.size()));
                for (const float s : block)
                    ok = ok && std::isfinite(s) && s >= -1.0f && s <= 1.0f;
            }
            for (int slot = 0; slot < 2; ++slot) {
                ok = ok && engine.playFifoSize(slot) <= voice::kPlayCapSamples &&
                     engine.slotStats(slot).maxFifo <= voice::kPlayCapSamples;
            }
        }
    };

    Reader in{data, size};
    while (in.more() && ok) {
        // The opcode byte, taken modulo 5, picks one of five actions.
        switch (in.byte() % 5) {
        case 0: // a raw datagram
            // The length byte is doubled, so a raw datagram runs up to 510 bytes.
            engine.pushPacket(in.bytes(std::size_t(in.byte()) * 2));
            break;
        case 1: { // a well-formed header around whatever follows
            const int sender = in.byte();
            const auto seq = static_cast<std::uint16_t>(in.byte() << 8 | in.byte());
            // The payload length byte allows up to 255 bytes of payload.
            engine.pushPacket(voice::buildVoicePacket(sender, seq, in.bytes(in.byte())));
            break;
        }
        case 2:
            // The wait runs from 5 to 320 ms in 5 ms steps: byte 7 gives 5 * 8 = 40 ms.
            advance(5 * (1 + in.byte() % 64));
            break;
        case 3: {
            double gain = 0;
            // Up to 8 bytes form the double's bit pattern, so NaN and infinities reach
            // setProximityGain; any bytes the input lacks stay zero.
            const QByteArray raw = in.bytes(sizeof gain);
            std::memcpy(&gain, raw.constData(), std::min<std::size_t>(sizeof gain, std::size_t(raw.size())));
            engine.setProximityGain(gain);
            break;
        }
        default:
            // The volume takes any value from 0 to 255.
            config.outputVolume = in.byte();
            engine.setConfig(config);
            break;
        }
    }
    // The closing 400 ms lets queued packets play out under the same checks.
    advance(400);
    engine.stop();
    return ok;
}

// Encodes 24 mono frames of a 1 kHz tone at half amplitude, each 1920 samples at 48 kHz (40 ms),
// at 12 kbit/s with in-band FEC, then wraps them in the body's own opcodes.
std::vector<QByteArray> voiceSeeds()
{
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(12000));
    opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(1));
    opus_encoder_ctl(encoder, OPUS_SET_PACKET_LOSS_PERC(10));
    std::vector<QByteArray> frames;
    std::array<float, 1920> pcm{};
    std::array<unsigned char, 400> out{};
    long n = 0;
    for (int f = 0; f < 24; ++f) {
        for (float& s : pcm)
            s = float(0.5 * std::sin(2 * 3.14159265358979 * 1000.0 * double(n++) / 48000.0));
        const int bytes = opus_encode_float(encoder, pcm.data(), 1920, out.data(), 400);
        // A failed encode, which returns a negative count, leaves an empty frame.
        frames.emplace_back(reinterpret_cast<const char*>(out.data()), bytes > 0 ? bytes : 0);
    }
    opus_encoder_destroy(encoder);

    // Builds opcode 1, the well-formed header case: sender, sequence high byte then low byte, a
    // length byte, and the payload cut to 255 bytes.
    const auto packetOp = [](int sender, int seq, const QByteArray& opus) {
        QByteArray op;
        op.append(char(1));
        op.append(char(sender));
        op.append(char((seq >> 8) & 0xff));
        op.append(char(seq & 0xff));
        op.append(char(std::min<qsizetype>(opus.size(), 255)));
        op.append(opus.left(255));
        return op;
    };
    // Builds opcode 2 with byte ms/5 - 1, which inverts advance's 5 * (1 + b): wait(40) writes 7
    // and waits 40 ms.
    const auto wait = [](int ms) { return QByteArray(1, char(2)) + QByteArray(1, char(ms / 5 - 1)); };

    std::vector<QByteArray> seeds;
    QByteArray inOrder, shuffled, wrapped, twoTalkers;
    for (int i = 0; i < 24; ++i) {
        // One packet every 40 ms, matching the frame length.
        inOrder += packetOp(0, 100 + i, frames[std::size_t(i)]) + wait(40);
        // i ^ 1 swaps neighbours (0 with 1, 2 with 3); when i is 6, j is 7 and that frame is
        // dropped.
        const int j = i ^ 1; // pairs swapped
        if (j != 7)          // and one lost
            shuffled += packetOp(1, 500 + j, frames[std::size_t(j)]) + wait(40);
        // The sequence starts at 65530 and is masked to 16 bits, so it reaches 0 at i = 6.
        wrapped += packetOp(0, (65530 + i) & 0xffff, frames[std::size_t(i)]) + wait(40);
        // The two senders alternate, each counting its own sequence 10, 11, ...; at 20 ms per
        // packet each sender still sends once every 40 ms.
        twoTalkers += packetOp(i % 2, 10 + i / 2, frames[std::size_t(i)]) + wait(20);
    }
    seeds.push_back(inOrder);
    seeds.push_back(shuffled);
    seeds.push_back(wrapped);
    seeds.push_back(twoTalkers);
    // Raw junk and volume and proximity changes between packets.
    QByteArray mixed = packetOp(0, 1, frames[0]) + packetOp(0, 2, frames[1]);
    mixed += QByteArray::fromHex("0003560100");
    mixed += QByteArray(1, char(3)) + QByteArray("\x00\x00\x00\x00\x00\x00\xf8\x7f", 8); // NaN
    // Opcode 4 falls to the default case and sets the output volume to 200.
    mixed += QByteArray(1, char(4)) + QByteArray(1, char(200));
    // 320 ms is the longest wait a single opcode can express.
    mixed += wait(320);
    seeds.push_back(mixed);
    return seeds;
}

} // namespace kq::fuzz
