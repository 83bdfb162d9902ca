// SPDX-License-Identifier: MIT
#include "test_wav.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace kq::voice {

namespace {
// Converted input beyond ten minutes is refused: a tiny rate in a short file must not turn into
// gigabytes of samples.
constexpr qint64 kMaxConvertedSamples = qint64(kEngineRate) * 600;

// Little-endian reads. Callers keep at plus the field width inside the array: the chunk loop
// checks at + 8 and each chunk's size first.
quint32 u32At(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}
quint16 u16At(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}
TestWav refused(const QString& why)
{
    TestWav w;
    w.error = why;
    return w;
}
} // namespace

TestWav parseTestWav(const QByteArray& bytes)
{
    // Twelve bytes cover "RIFF", its size field and "WAVE". The RIFF size field itself is never
    // read.
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return refused(QStringLiteral("not a RIFF/WAVE file"));
    int format = -1, channels = -1, bits = -1;
    qint64 rate = -1;
    QByteArray data;
    bool haveData = false;
    qsizetype at = 12;
    // Chunks start at offset 12. Each has a 4-byte id, a 32-bit length and a body padded to an
    // even length.
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = u32At(bytes, at + 4);
        const qsizetype body = at + 8;
        // The comparison is made in 64-bit unsigned, so a huge declared size cannot overflow. Any
        // body that passes lies wholly inside the file.
        if (static_cast<quint64>(size) > static_cast<quint64>(bytes.size() - body))
            return refused(QStringLiteral("chunk \"%1\" runs past the end of the file").arg(QString::fromLatin1(id.toHex())));
        // A later "fmt " chunk overwrites an earlier one, while only the first "data" chunk is
        // kept.
        if (id == "fmt ") {
            if (size < 16)
                return refused(QStringLiteral("\"fmt \" chunk too short"));
            format = u16At(bytes, body);
            channels = u16At(bytes, body + 2);
            rate = u32At(bytes, body + 4);
            bits = u16At(bytes, body + 14);
        } else if (id == "data" && !haveData) {
            data = bytes.mid(body, size);
            haveData = true;
        }
        // An odd size skips one pad byte: a 5-byte chunk at 12 puts the next one at 12 + 8 + 5 + 1
        // = 26. Past the last chunk, at can exceed the size, which ends the loop.
        at = body + size + (size & 1);
    }
    if (format < 0)
        return refused(QStringLiteral("no \"fmt \" chunk"));
    if (!haveData)
        return refused(QStringLiteral("no \"data\" chunk"));
    if (format != 1 || bits != 16)
        return refused(QStringLiteral("not 16-bit PCM (format %1, %2 bits)").arg(format).arg(bits));
    if (channels <= 0)
        return refused(QStringLiteral("no channels"));
    if (rate <= 0)
        return refused(QStringLiteral("sample rate 0"));
    // Trailing bytes that don't fill a whole frame are dropped: 10 bytes of stereo give 2 frames.
    const qsizetype frames = data.size() / (2 * channels);
    if (frames == 0)
        return refused(QStringLiteral("no samples"));
    // This compares the length after conversion. For example, 1000 frames at 8000 Hz become 1000 ×
    // 48000 / 8000 = 6000 samples.
    if (frames * kEngineRate / rate > kMaxConvertedSamples)
        return refused(QStringLiteral("longer than ten minutes at 48 kHz"));

    std::vector<float> mono(static_cast<std::size_t>(frames));
    for (qsizetype f = 0; f < frames; ++f) {
        int sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += static_cast<qint16>(u16At(data, (f * channels + c) * 2));
        // Channels are averaged, then divided by 32768, so -32768 maps to exactly -1.0.
        mono[static_cast<std::size_t>(f)] = static_cast<float>(sum) / static_cast<float>(channels) / 32768.0f;
    }
    TestWav out;
    out.samples = rate == kEngineRate ? std::move(mono) : resampleLinear(mono, static_cast<int>(rate), kEngineRate);
    if (out.samples.empty())
        return refused(QStringLiteral("no samples"));
    return out;
}

std::vector<float> resampleLinear(const std::vector<float>& input, int fromRate, int toRate)
{
    if (input.empty() || fromRate <= 0 || toRate <= 0)
        return {};
    if (fromRate == toRate)
        return input;
    const double step = static_cast<double>(fromRate) / toRate;
    // The output stops where its position would pass the last input index. For example, 5 inputs
    // from 24000 to 48000 give step 0.5 and floor(4 / 0.5) + 1 = 9 outputs.
    const auto count = static_cast<std::size_t>(std::floor(static_cast<double>(input.size() - 1) / step)) + 1;
    std::vector<float> out(count);
    for (std::size_t j = 0; j < count; ++j) {
        const double x = static_cast<double>(j) * step;
        const auto i = static_cast<std::size_t>(x);
        const double frac = x - static_cast<double>(i);
        // Both indices are clamped to the last sample, so no read goes past the end.
        const float a = input[std::min(i, input.size() - 1)];
        const float b = input[std::min(i + 1, input.size() - 1)];
        // Linear blend: at x = 1.5 the output lies halfway between input[1] and input[2].
        out[j] = static_cast<float>(a + (b - a) * frac);
    }
    return out;
}

QByteArray pcmWavHeader(quint32 dataBytes, int rate, int channels)
{
    QByteArray h(44, '\0');
    char* p = h.data();
    const auto put32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, p + at); };
    const auto put16 = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, p + at); };
    std::copy_n("RIFF", 4, p);
    // The RIFF size counts everything after its own first 8 bytes: 36 header bytes plus the data.
    put32(4, dataBytes + 36);
    std::copy_n("WAVEfmt ", 8, p + 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, static_cast<quint16>(channels));
    put32(24, static_cast<quint32>(rate));
    // Byte rate is rate × channels × 2, so 48000 Hz mono gives 96000.
    put32(28, static_cast<quint32>(rate * channels * 2));
    put16(32, static_cast<quint16>(channels * 2));
    put16(34, 16);
    std::copy_n("data", 4, p + 36);
    put32(40, dataBytes);
    return h;
}

} // namespace kq::voice
